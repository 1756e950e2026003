#include "services/platform_client/conference_api.h"

#include "core/json_text.h"
#include "services/platform_client/endpoint_forms.h"

namespace {

QString conferencesPath(const QString &project) { return EndpointForms::_project(project) + QStringLiteral("/conferences"); }

QString conferencePath(const QString &project, const QString &conference)
{
    return conferencesPath(project) + QLatin1Char('/') + EndpointForms::_seg(conference);
}

QCoro::Task<Json> post(const QString &path, Json body = Json::object())
{
    return EndpointForms::_post(path, std::move(body));
}

QCoro::Task<Json> remove(const QString &path) { return EndpointForms::_delete(path); }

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
    const Json reply = co_await post(path, std::move(body));
    co_return json::text(reply, "id");
}

QCoro::Task<Json> ConferenceApi::joinConference(QString project, QString conference)
{
    Json body = Json::object();
    body["consent"] = true;
    const QString path = conferencePath(project, conference) + QStringLiteral("/join");
    const Json reply = co_await post(path, std::move(body));
    co_return EndpointForms::_asMap(reply);
}

QCoro::Task<Json> ConferenceApi::leaveConference(QString project, QString conference)
{
    const QString path = conferencePath(project, conference) + QStringLiteral("/leave");
    Json reply = co_await post(path);
    co_return reply;
}

QCoro::Task<Json> ConferenceApi::endConference(QString project, QString conference)
{
    const QString path = conferencePath(project, conference) + QStringLiteral("/end");
    Json reply = co_await post(path);
    co_return reply;
}

QCoro::Task<Json> ConferenceApi::startConferenceVideo(QString project, QString conference)
{
    const QString path = conferencePath(project, conference) + QStringLiteral("/video");
    Json reply = co_await post(path);
    co_return reply;
}

QCoro::Task<Json> ConferenceApi::stopConferenceVideo(QString project, QString conference)
{
    const QString path = conferencePath(project, conference) + QStringLiteral("/video");
    Json reply = co_await remove(path);
    co_return reply;
}

QCoro::Task<Json> ConferenceApi::inviteYulvi(QString project, QString conference)
{
    const QString path = conferencePath(project, conference) + QStringLiteral("/yulvi");
    Json reply = co_await post(path);
    co_return reply;
}

QCoro::Task<Json> ConferenceApi::dismissYulvi(QString project, QString conference)
{
    const QString path = conferencePath(project, conference) + QStringLiteral("/yulvi");
    Json reply = co_await remove(path);
    co_return reply;
}
