/*
 * Declares the standup and team-task calls as static coroutine-style methods, so no object is
 * needed. Arguments are taken by value because a coroutine keeps such parameters in its own frame,
 * while a reference could dangle once the caller moves on during a wait. Large JSON arguments can
 * be moved in.
 */
#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The defaults ask for the track as "ogg" with no bounds; each bound is sent only if set, and a
// set 0 differs from an absent one.
struct TrackAudioOptions {
    QString format = QStringLiteral("ogg");
    std::optional<double> start; // seconds into the track
    // Also in seconds; both bounds are sent with two decimals.
    std::optional<double> end;
};

// Standups with their boards, calendar, transcripts and tracks; team tasks; questions to Yulvi.
struct StandupApi : EndpointForms {
    static QCoro::Task<QList<Json>> standupTeams();
    // An empty `team` leaves the team out of the query.
    static QCoro::Task<Json> standupCalendar(QDateTime from, QDateTime to, QString team);
    static QCoro::Task<Json> standup(QString standup);
    static QCoro::Task<Json> standupTranscript(QString standup, qint64 after);
    static QCoro::Task<QByteArray> standupTrackAudio(QString standup, QString track, TrackAudioOptions options = {});
    static QCoro::Task<Json> startStandupVideo(QString standup);
    static QCoro::Task<Json> stopStandupVideo(QString standup);
    static QCoro::Task<Json> inviteStandupYulvi(QString standup);
    static QCoro::Task<Json> dismissStandupYulvi(QString standup);
    static QCoro::Task<Json> leaveStandup(QString standup);
    static QCoro::Task<Json> endStandup(QString standup);
    static QCoro::Task<Json> cancelStandup(QString standup);

    static QCoro::Task<Json> standupBoard(QString team);
    static QCoro::Task<Json> scheduleStandup(QString team, Json standup);
    // Gives the id of the standup, not the object.
    static QCoro::Task<QString> standupNow(QString team);
    static QCoro::Task<Json> createTeamTask(QString team, Json task);
    static QCoro::Task<Json> teamTask(QString task);
    static QCoro::Task<void> patchTeamTask(QString task, Json fields);
    static QCoro::Task<Json> deleteTeamTask(QString task);
    // The kind "task" addresses a team task, any other kind a standup.
    static QCoro::Task<Json> askYulvi(QString kind, QString id, QString question, Json history);
    static QCoro::Task<Json> yulviRoom(QString kind, QString id);
};
