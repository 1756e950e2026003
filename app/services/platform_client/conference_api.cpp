#include "services/platform_client/conference_api.h"

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

namespace {

QString conferencesPath(const QString &project) { return EndpointForms::_project(project) + QStringLiteral("/conferences"); }

QString conferencePath(const QString &project, const QString &conference)
{
    return conferencesPath(project) + QLatin1Char('/') + EndpointForms::_seg(conference);
}

} // namespace

QCoro::Task<QList<Json>> ConferenceApi::conferences(QString project)
{
    const QString path = conferencesPath(project);
    const Json reply = co_await EndpointForms::_getOnce(path);
    co_return EndpointForms::_itemsOf(json::requireObject(reply, "reply"));
}

QCoro::Task<QString> ConferenceApi::createConference(QString project, QString title)
{
    Json body = Json::object();
    body["title"] = json::str(title);
    const QString path = conferencesPath(project);
    const Json reply = co_await EndpointForms::_post(path, std::move(body));
    co_return json::text(reply, "id");
}

QCoro::Task<Json> ConferenceApi::joinConference(QString project, QString conference)
{
    Json body = Json::object();
    body["consent"] = true;
    return _postMap(conferencePath(project, conference) + QStringLiteral("/join"), std::move(body));
}

QCoro::Task<Json> ConferenceApi::leaveConference(QString project, QString conference)
{
    return _roomCall(conferencePath(project, conference), RoomCall::Leave);
}

QCoro::Task<Json> ConferenceApi::endConference(QString project, QString conference)
{
    return _roomCall(conferencePath(project, conference), RoomCall::End);
}

QCoro::Task<Json> ConferenceApi::startConferenceVideo(QString project, QString conference)
{
    return _roomCall(conferencePath(project, conference), RoomCall::StartVideo);
}

QCoro::Task<Json> ConferenceApi::stopConferenceVideo(QString project, QString conference)
{
    return _roomCall(conferencePath(project, conference), RoomCall::StopVideo);
}

QCoro::Task<Json> ConferenceApi::inviteYulvi(QString project, QString conference)
{
    return _roomCall(conferencePath(project, conference), RoomCall::InviteYulvi);
}

QCoro::Task<Json> ConferenceApi::dismissYulvi(QString project, QString conference)
{
    return _roomCall(conferencePath(project, conference), RoomCall::DismissYulvi);
}
