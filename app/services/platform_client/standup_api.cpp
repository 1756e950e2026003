#include "services/platform_client/standup_api.h"

#include "core/json_text.h"
#include "services/platform_client/endpoint_forms.h"


namespace {

QString standupPath(const QString &standup) { return QStringLiteral("/api/standups/") + EndpointForms::_seg(standup); }
QString teamPath(const QString &team) { return QStringLiteral("/api/teams/") + EndpointForms::_seg(team); }
QString taskPath(const QString &task) { return QStringLiteral("/api/team-tasks/") + EndpointForms::_seg(task); }

QString subjectPath(const QString &kind, const QString &id)
{
    return kind == QLatin1String("task") ? taskPath(id) : standupPath(id);
}

QCoro::Task<Json> post(const QString &path, Json body = Json::object())
{
    return EndpointForms::_post(path, std::move(body));
}

QCoro::Task<Json> remove(const QString &path) { return EndpointForms::_delete(path); }

} // namespace

QCoro::Task<QList<Json>> StandupApi::standupTeams()
{
    const QString path = QStringLiteral("/api/standups");
    const Json reply = co_await EndpointForms::_getMap(path);
    co_return _objectsAt(reply, "teams");
}

QCoro::Task<Json> StandupApi::standupCalendar(QDateTime from, QDateTime to, QString team)
{
    QString path = QStringLiteral("/api/standups/calendar?from=") + EndpointForms::_q(from.toUTC().toString(Qt::ISODateWithMs))
        + QStringLiteral("&to=") + EndpointForms::_q(to.toUTC().toString(Qt::ISODateWithMs));
    if (!team.isEmpty())
        path += QStringLiteral("&team=") + EndpointForms::_q(team);
    Json reply = co_await EndpointForms::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> StandupApi::standup(QString standup)
{
    const QString path = standupPath(standup);
    Json reply = co_await EndpointForms::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> StandupApi::standupTranscript(QString standup, qint64 after)
{
    const QString path = standupPath(standup) + QStringLiteral("/transcript?after=") + QString::number(after);
    Json reply = co_await EndpointForms::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> StandupApi::startStandupVideo(QString standup)
{
    const QString path = standupPath(standup) + QStringLiteral("/video");
    Json reply = co_await post(path);
    co_return reply;
}

QCoro::Task<Json> StandupApi::stopStandupVideo(QString standup)
{
    const QString path = standupPath(standup) + QStringLiteral("/video");
    Json reply = co_await remove(path);
    co_return reply;
}

QCoro::Task<Json> StandupApi::inviteStandupYulvi(QString standup)
{
    const QString path = standupPath(standup) + QStringLiteral("/yulvi");
    Json reply = co_await post(path);
    co_return reply;
}

QCoro::Task<Json> StandupApi::dismissStandupYulvi(QString standup)
{
    const QString path = standupPath(standup) + QStringLiteral("/yulvi");
    Json reply = co_await remove(path);
    co_return reply;
}

QCoro::Task<Json> StandupApi::leaveStandup(QString standup)
{
    const QString path = standupPath(standup) + QStringLiteral("/leave");
    Json reply = co_await post(path);
    co_return reply;
}

QCoro::Task<Json> StandupApi::endStandup(QString standup)
{
    const QString path = standupPath(standup) + QStringLiteral("/end");
    Json reply = co_await post(path);
    co_return reply;
}

QCoro::Task<Json> StandupApi::cancelStandup(QString standup)
{
    const QString path = standupPath(standup);
    Json reply = co_await remove(path);
    co_return reply;
}

QCoro::Task<Json> StandupApi::standupBoard(QString team)
{
    const QString path = teamPath(team) + QStringLiteral("/standup");
    Json reply = co_await EndpointForms::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> StandupApi::scheduleStandup(QString team, Json standup)
{
    const QString path = teamPath(team) + QStringLiteral("/standups");
    Json reply = co_await post(path, std::move(standup));
    co_return reply;
}

QCoro::Task<QString> StandupApi::standupNow(QString team)
{
    const QString path = teamPath(team) + QStringLiteral("/standups/now");
    const Json reply = co_await post(path);
    co_return json::text(reply, "id");
}

QCoro::Task<Json> StandupApi::createTeamTask(QString team, Json task)
{
    const QString path = teamPath(team) + QStringLiteral("/tasks");
    Json reply = co_await post(path, std::move(task));
    co_return reply;
}

QCoro::Task<Json> StandupApi::teamTask(QString task)
{
    const QString path = taskPath(task);
    Json reply = co_await EndpointForms::_getMap(path);
    co_return reply;
}

QCoro::Task<void> StandupApi::patchTeamTask(QString task, Json fields)
{
    const QString path = taskPath(task);
    co_await EndpointForms::_patch(path, std::move(fields));
}

QCoro::Task<Json> StandupApi::deleteTeamTask(QString task)
{
    const QString path = taskPath(task);
    Json reply = co_await remove(path);
    co_return reply;
}

QCoro::Task<Json> StandupApi::askYulvi(QString kind, QString id, QString question, Json history)
{
    Json body = Json::object();
    body["question"] = json::str(question);
    body["history"] = std::move(history);
    const QString path = subjectPath(kind, id) + QStringLiteral("/ask");
    const Json reply = co_await post(path, std::move(body));
    co_return EndpointForms::_asMap(reply);
}

QCoro::Task<Json> StandupApi::yulviRoom(QString kind, QString id)
{
    const QString path = subjectPath(kind, id) + QStringLiteral("/yulvi-room");
    const Json reply = co_await post(path);
    co_return EndpointForms::_asMap(reply);
}

QCoro::Task<QByteArray> StandupApi::standupTrackAudio(QString standup, QString track, TrackAudioOptions options)
{
    QString path = standupPath(standup) + QStringLiteral("/tracks/") + EndpointForms::_seg(track) + QStringLiteral("/audio?format=")
        + EndpointForms::_q(options.format);
    if (options.start)
        path += QStringLiteral("&start=") + QString::number(*options.start, 'f', 2);
    if (options.end)
        path += QStringLiteral("&end=") + QString::number(*options.end, 'f', 2);
    const QUrl url = _u(path);
    const HttpHeaders headers = _auth();
    const HttpResponse response = co_await HttpClient::send("GET", url, headers);
    if (response.status > 399)
        (void)_body(response.status, response.body); // raises the platform's own message
    co_return response.body;
}
