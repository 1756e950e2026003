#include "services/platform_client/coding_api.h"

#include "services/platform_client/endpoint_forms.h"


QCoro::Task<Json> CodingApi::skipCodingCheck(QString project)
{
    const QString path = EndpointForms::_project(project) + QStringLiteral("/skip-coding");
    Json reply = co_await EndpointForms::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> CodingApi::skipCoding(QString project)
{
    const QString path = EndpointForms::_project(project) + QStringLiteral("/skip-coding");
    Json reply = co_await EndpointForms::_post(path, Json::object());
    co_return EndpointForms::_asMap(reply);
}

QCoro::Task<Json> CodingApi::codingFlow(QString project)
{
    const QString path = EndpointForms::_project(project) + QStringLiteral("/coding/flow");
    Json reply = co_await EndpointForms::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> CodingApi::codingCommand(QString project, QString name, QString epic)
{
    const QString path = EndpointForms::_project(project) + QStringLiteral("/coding/command?name=") + EndpointForms::_q(name)
        + QStringLiteral("&epic=") + EndpointForms::_q(epic);
    Json reply = co_await EndpointForms::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> CodingApi::submitEpicReview(QString project, QString epic, Json review)
{
    const QString path = EndpointForms::_project(project) + QStringLiteral("/coding/epics/") + EndpointForms::_seg(epic) + QStringLiteral("/review");
    Json reply = co_await EndpointForms::_post(path, std::move(review));
    co_return EndpointForms::_asMap(reply);
}
