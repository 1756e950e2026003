#include "services/platform_client/coding_api.h"

#include "services/platform_client/api_paths.h"

using apipath::query;
using apipath::seg;

QCoro::Task<Json> CodingApi::skipCodingCheck(QString project)
{
    const QString path = apipath::project(project) + QStringLiteral("/skip-coding");
    Json reply = co_await ApiTransport::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> CodingApi::skipCoding(QString project)
{
    const QString path = apipath::project(project) + QStringLiteral("/skip-coding");
    Json reply = co_await ApiTransport::_post(path, Json::object());
    co_return ApiTransport::_asMap(reply);
}

QCoro::Task<Json> CodingApi::codingFlow(QString project)
{
    const QString path = apipath::project(project) + QStringLiteral("/coding/flow");
    Json reply = co_await ApiTransport::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> CodingApi::codingCommand(QString project, QString name, QString epic)
{
    const QString path = apipath::project(project) + QStringLiteral("/coding/command?name=") + query(name)
        + QStringLiteral("&epic=") + query(epic);
    Json reply = co_await ApiTransport::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> CodingApi::submitEpicReview(QString project, QString epic, Json review)
{
    const QString path = apipath::project(project) + QStringLiteral("/coding/epics/") + seg(epic) + QStringLiteral("/review");
    Json reply = co_await ApiTransport::_post(path, std::move(review));
    co_return ApiTransport::_asMap(reply);
}
