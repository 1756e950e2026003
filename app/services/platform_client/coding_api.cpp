#include "services/platform_client/coding_api.h"

#include "services/platform_client/endpoint_forms.h"


QCoro::Task<Json> CodingApi::skipCodingCheck(QString project)
{
    return _getMap(EndpointForms::_project(project) + QStringLiteral("/skip-coding"));
}

QCoro::Task<Json> CodingApi::skipCoding(QString project)
{
    return _postMap(EndpointForms::_project(project) + QStringLiteral("/skip-coding"));
}

QCoro::Task<Json> CodingApi::codingFlow(QString project)
{
    return _getMap(EndpointForms::_project(project) + QStringLiteral("/coding/flow"));
}

QCoro::Task<Json> CodingApi::codingCommand(QString project, QString name, QString epic)
{
    const QString path = EndpointForms::_project(project) + QStringLiteral("/coding/command?name=") + EndpointForms::_q(name)
        + QStringLiteral("&epic=") + EndpointForms::_q(epic);
    return _getMap(path);
}

QCoro::Task<Json> CodingApi::submitEpicReview(QString project, QString epic, Json review)
{
    const QString path = EndpointForms::_project(project) + QStringLiteral("/coding/epics/") + EndpointForms::_seg(epic) + QStringLiteral("/review");
    return _postMap(path, std::move(review));
}
