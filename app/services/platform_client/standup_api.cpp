#include "services/platform_client/standup_api.h"

#include "core/json_text.h"
#include "services/platform_client/api_paths.h"

using apipath::query;
using apipath::seg;

namespace {

QString standupPath(const QString &standup) { return QStringLiteral("/api/standups/") + seg(standup); }
QString teamPath(const QString &team) { return QStringLiteral("/api/teams/") + seg(team); }
QString taskPath(const QString &task) { return QStringLiteral("/api/team-tasks/") + seg(task); }

QString subjectPath(const QString &kind, const QString &id)
{
    return kind == QLatin1String("task") ? taskPath(id) : standupPath(id);
}

QCoro::Task<Json> post(const QString &path, Json body = Json::object())
{
    return ApiTransport::_post(path, std::move(body));
}

QCoro::Task<Json> remove(const QString &path) { return ApiTransport::_delete(path); }

} // namespace

QCoro::Task<QList<Json>> StandupApi::standupTeams()
{
    const QString path = QStringLiteral("/api/standups");
    const Json reply = co_await ApiTransport::_getMap(path);
    QList<Json> teams;
    for (const Json &team : json::array(reply, "teams"))
        if (team.is_object())
            teams.append(team);
    co_return teams;
}

QCoro::Task<Json> StandupApi::standupCalendar(QDateTime from, QDateTime to, QString team)
{
    QString path = QStringLiteral("/api/standups/calendar?from=") + query(apipath::utcText(from))
        + QStringLiteral("&to=") + query(apipath::utcText(to));
    if (!team.isEmpty())
        path += QStringLiteral("&team=") + query(team);
    Json reply = co_await ApiTransport::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> StandupApi::standup(QString standup)
{
    const QString path = standupPath(standup);
    Json reply = co_await ApiTransport::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> StandupApi::standupTranscript(QString standup, qint64 after)
{
    const QString path = standupPath(standup) + QStringLiteral("/transcript?after=") + QString::number(after);
    Json reply = co_await ApiTransport::_getMap(path);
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
    Json reply = co_await ApiTransport::_getMap(path);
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
    Json reply = co_await ApiTransport::_getMap(path);
    co_return reply;
}

QCoro::Task<void> StandupApi::patchTeamTask(QString task, Json fields)
{
    const QString path = taskPath(task);
    co_await ApiTransport::_patch(path, std::move(fields));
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
    co_return ApiTransport::_asMap(reply);
}

QCoro::Task<Json> StandupApi::yulviRoom(QString kind, QString id)
{
    const QString path = subjectPath(kind, id) + QStringLiteral("/yulvi-room");
    const Json reply = co_await post(path);
    co_return ApiTransport::_asMap(reply);
}

QCoro::Task<QByteArray> StandupApi::standupTrackAudio(QString standup, QString track, TrackAudioOptions options)
{
    QString path = standupPath(standup) + QStringLiteral("/tracks/") + seg(track) + QStringLiteral("/audio?format=")
        + query(options.format);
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
