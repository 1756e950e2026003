/*
 * Maps standups, their rooms and team tasks to platform calls. Small path helpers escape the id
 * and fix the root: "/api/standups/", "/api/teams/" or "/api/team-tasks/". Most methods add a
 * suffix and return the helper's task unchanged, and the room actions share `_roomCall`, differing
 * only in the action they name. `standupTrackAudio` stands apart: it sends its request through
 * HttpClient itself, because its result is raw bytes, not JSON.
 */
#include "services/platform_client/standup_api.h"

#include "core/dates.h"
#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"


namespace {

QString standupPath(const QString &standup) { return QStringLiteral("/api/standups/") + EndpointForms::_seg(standup); }
QString teamPath(const QString &team) { return QStringLiteral("/api/teams/") + EndpointForms::_seg(team); }
QString taskPath(const QString &task) { return QStringLiteral("/api/team-tasks/") + EndpointForms::_seg(task); }

// Lets `askYulvi` and `yulviRoom` serve both kinds of subject with one suffix. The match is exact
// and case-sensitive, so "Task" would be taken as a standup.
QString subjectPath(const QString &kind, const QString &id)
{
    return kind == QLatin1String("task") ? taskPath(id) : standupPath(id);
}

} // namespace

QCoro::Task<QList<Json>> StandupApi::standupTeams()
{
    const QString path = QStringLiteral("/api/standups");
    const Json reply = co_await EndpointForms::_getMap(path);
    // The list is unwrapped from the reply's "teams" field, so callers get the teams without the
    // object around them.
    co_return _objectsAt(reply, "teams");
}

QCoro::Task<Json> StandupApi::standupCalendar(QDateTime from, QDateTime to, QString team)
{
    // Both ends are written as UTC, so the caller's time zone does not shift the range.
    QString path = QStringLiteral("/api/standups/calendar?from=") + _q(dates::isoUtc(from))
        + QStringLiteral("&to=") + _q(dates::isoUtc(to));
    // Without a team the parameter is left out, so the request names no team rather than an empty
    // one.
    if (!team.isEmpty())
        path += QStringLiteral("&team=") + _q(team);
    return _getMap(path);
}

QCoro::Task<Json> StandupApi::standup(QString standup) { return _getMap(standupPath(standup)); }

QCoro::Task<Json> StandupApi::standupTranscript(QString standup, qint64 after)
{
    return _getMap(standupPath(standup) + QStringLiteral("/transcript?after=") + QString::number(after));
}

QCoro::Task<Json> StandupApi::startStandupVideo(QString standup)
{
    return _roomCall(standupPath(standup), RoomCall::StartVideo);
}

QCoro::Task<Json> StandupApi::stopStandupVideo(QString standup)
{
    return _roomCall(standupPath(standup), RoomCall::StopVideo);
}

QCoro::Task<Json> StandupApi::inviteStandupYulvi(QString standup)
{
    return _roomCall(standupPath(standup), RoomCall::InviteYulvi);
}

QCoro::Task<Json> StandupApi::dismissStandupYulvi(QString standup)
{
    return _roomCall(standupPath(standup), RoomCall::DismissYulvi);
}

QCoro::Task<Json> StandupApi::leaveStandup(QString standup) { return _roomCall(standupPath(standup), RoomCall::Leave); }

QCoro::Task<Json> StandupApi::endStandup(QString standup) { return _roomCall(standupPath(standup), RoomCall::End); }

// Cancelling deletes the standup resource itself, whereas `endStandup` and `leaveStandup` are
// actions on its room.
QCoro::Task<Json> StandupApi::cancelStandup(QString standup) { return _delete(standupPath(standup)); }

QCoro::Task<Json> StandupApi::standupBoard(QString team)
{
    return _getMap(teamPath(team) + QStringLiteral("/standup"));
}

QCoro::Task<Json> StandupApi::scheduleStandup(QString team, Json standup)
{
    return _post(teamPath(team) + QStringLiteral("/standups"), std::move(standup));
}

QCoro::Task<QString> StandupApi::standupNow(QString team)
{
    const QString path = teamPath(team) + QStringLiteral("/standups/now");
    auto posting = EndpointForms::_post(path);
    const Json reply = co_await std::move(posting);
    // Only the new standup's id is kept; the caller needs a further `standup` call for the
    // details.
    co_return json::text(reply, "id");
}

QCoro::Task<Json> StandupApi::createTeamTask(QString team, Json task)
{
    return _post(teamPath(team) + QStringLiteral("/tasks"), std::move(task));
}

QCoro::Task<Json> StandupApi::teamTask(QString task) { return _getMap(taskPath(task)); }

QCoro::Task<void> StandupApi::patchTeamTask(QString task, Json fields)
{
    return _patch(taskPath(task), std::move(fields));
}

QCoro::Task<Json> StandupApi::deleteTeamTask(QString task) { return _delete(taskPath(task)); }

QCoro::Task<Json> StandupApi::askYulvi(QString kind, QString id, QString question, Json history)
{
    Json body = Json::object();
    body["question"] = json::str(question);
    // The history is moved into the body as it is, with no check of its shape here.
    body["history"] = std::move(history);
    return _postMap(subjectPath(kind, id) + QStringLiteral("/ask"), std::move(body));
}

QCoro::Task<Json> StandupApi::yulviRoom(QString kind, QString id)
{
    return _postMap(subjectPath(kind, id) + QStringLiteral("/yulvi-room"));
}

QCoro::Task<QByteArray> StandupApi::standupTrackAudio(QString standup, QString track, TrackAudioOptions options)
{
    QString path = standupPath(standup) + QStringLiteral("/tracks/") + _seg(track) + QStringLiteral("/audio?format=")
        + _q(options.format);
    // The test is for presence, not for zero: a start of 0 is sent as "start=0.00", an absent one
    // not at all. Fixed notation with two decimals turns 12.5 into "12.50", never uses an
    // exponent, and has a point as separator in every locale.
    if (options.start)
        path += QStringLiteral("&start=") + QString::number(*options.start, 'f', 2);
    if (options.end)
        path += QStringLiteral("&end=") + QString::number(*options.end, 'f', 2);
    const QUrl url = _u(path);
    // The authorization headers are added by hand, since this request does not pass through the
    // JSON helpers.
    const HttpHeaders headers = _auth();
    QCoro::Task<HttpResponse> sending = HttpClient::send("GET", url, headers);
    const HttpResponse response = co_await std::move(sending);
    // `_body` is called here for the exception it raises, so its result is dropped. A status up to
    // 399 skips it, and the audio bytes are returned without any JSON parsing.
    if (response.status > 399)
        (void)_body(response.status, response.body); // raises the platform's own message
    co_return response.body;
}
