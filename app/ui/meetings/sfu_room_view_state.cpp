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
    return QStringLiteral("участников: %1").arg(_room.peers().size() + 1);
}

QString SfuRoomViewState::videoBy() const
{
    return _room.video() ? json::scalarText(*_room.video(), "by") : QString();
}

std::optional<RoomTrack> SfuRoomViewState::videoOf(const RoomParticipant &participant)
{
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
    if (_videoBusy)
        co_return;
    QPointer<SfuRoomViewState> self = this;
    const bool start = !_room.video().has_value();
    _videoBusy = true;
    notifyChanged();
    try {
        if (_host.onVideo) {
            auto calling = _host.onVideo(start);
            co_await std::move(calling);
        } else if (_host.project) {
            auto calling = start ? ConferenceApi::startConferenceVideo(_host.project->id, _room.conferenceId())
                                 : ConferenceApi::stopConferenceVideo(_host.project->id, _room.conferenceId());
            co_await std::move(calling);
        }
    } catch (...) {
        if (self)
            Q_EMIT failed(QStringLiteral("Видеозапись не включилась: ") + shownFailureText());
    }
    if (!self)
        co_return;
    _videoBusy = false;
    notifyChanged();
}

QCoro::Task<void> SfuRoomViewState::toggleYulvi()
{
    if (_yulviBusy)
        co_return;
    QPointer<SfuRoomViewState> self = this;
    const bool invite = !_room.yulviHere();
    _yulviBusy = true;
    notifyChanged();
    try {
        if (_host.onYulvi) {
            auto calling = _host.onYulvi(invite);
            co_await std::move(calling);
        } else if (_host.project) {
            auto calling = invite ? ConferenceApi::inviteYulvi(_host.project->id, _room.conferenceId())
                                  : ConferenceApi::dismissYulvi(_host.project->id, _room.conferenceId());
            co_await std::move(calling);
        }
    } catch (...) {
        if (self)
            Q_EMIT failed(QStringLiteral("Юльви не пришла: ") + shownFailureText());
    }
    if (!self)
        co_return;
    _yulviBusy = false;
    notifyChanged();
}
