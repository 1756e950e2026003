/*
 * Turns what the room service holds into the texts, track choice and two switches the room view
 * needs. A change in the room is passed on as a change of this state, so a listener can follow one
 * object. Both switches read the room to decide which way to go, then share one coroutine that
 * holds a busy flag during the call and reports a failure by signal instead of throwing.
 */
#include "ui/meetings/sfu_room_view_state.h"

#include "core/app_error.h"
#include "services/meetings/sfu_conference.h"
#include "services/platform_client/conference_api.h"

#include <QPointer>

SfuRoomViewState::SfuRoomViewState(Host host, SfuConference &room, QObject *parent) : Notifier(parent), _host(std::move(host)), _room(room)
{
    connect(&room, &Notifier::changed, this, &SfuRoomViewState::changed);
}

QString SfuRoomViewState::participantsText() const
{
    // The peers are the others, so one is added for the local participant: alone in the room reads
    // 1, with two peers 3.
    return QStringLiteral("участников: %1").arg(_room.peers().size() + 1);
}

QString SfuRoomViewState::videoBy() const
{
    return _room.video() ? json::scalarText(*_room.video(), "by") : QString();
}

std::optional<RoomTrack> SfuRoomViewState::videoOf(const RoomParticipant &participant)
{
    // Kept as a fallback while the search goes on: a camera listed before a subscribed screen
    // share loses to it, but wins when the share is not subscribed. Empty when no video is
    // subscribed.
    std::optional<RoomTrack> first;
    for (const RoomTrack &track : participant.tracks) {
        if (!track.video || !track.subscribed)
            continue;
        if (track.source == RoomTrack::Source::screenShare)
            return track;
        if (!first)
            first = track;
    }
    return first;
}

QString SfuRoomViewState::labelOf(const RoomParticipant &participant)
{
    return participant.name.isEmpty() ? participant.identity.left(8) : participant.name;
}

QCoro::Task<void> SfuRoomViewState::toggleVideo()
{
    const bool start = !_room.video().has_value();
    const QString project = _host.project ? _host.project->id : QString();
    // The ids are copied at the press, so the call does not depend on the room still being the
    // same.
    const QString conference = _room.conferenceId();
    return _call(&SfuRoomViewState::_videoBusy, start, _host.onVideo,
                 [project, conference](bool on) { return on ? ConferenceApi::startConferenceVideo(project, conference) : ConferenceApi::stopConferenceVideo(project, conference); },
                 QStringLiteral("Видеозапись не включилась: "));
}

QCoro::Task<void> SfuRoomViewState::toggleYulvi()
{
    const bool invite = !_room.yulviHere();
    const QString project = _host.project ? _host.project->id : QString();
    const QString conference = _room.conferenceId();
    return _call(&SfuRoomViewState::_yulviBusy, invite, _host.onYulvi,
                 [project, conference](bool on) { return on ? ConferenceApi::inviteYulvi(project, conference) : ConferenceApi::dismissYulvi(project, conference); },
                 QStringLiteral("Юльви не пришла: "));
}

QCoro::Task<void> SfuRoomViewState::_call(bool SfuRoomViewState::*busy, bool on, Toggle own, std::function<QCoro::Task<Json>(bool)> platform, QString failure)
{
    if (this->*busy)
        co_return;
    // This object may be deleted during the wait; afterwards self is checked before any member is
    // touched.
    QPointer<SfuRoomViewState> self = this;
    this->*busy = true;
    notifyChanged();
    try {
        // The host's own call, else the platform's for a project; nothing without either.
        if (own) {
            auto calling = own(on);
            co_await std::move(calling);
        } else if (_host.project) {
            auto calling = platform(on);
            co_await std::move(calling);
        }
    } catch (...) {
        if (self)
            Q_EMIT failed(failure + shownFailureText());
    }
    // Checked after the catch as well, since a slot of failed may itself delete the state. The
    // flag is cleared on success and failure alike.
    if (!self)
        co_return;
    this->*busy = false;
    notifyChanged();
}
