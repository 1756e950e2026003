#pragma once

#include "services/meetings/room_client.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class SfuConference;

// What the meeting room's view decides beyond the room service: which controls a host gets, the
// server video and assistant calls with their busy flags, and which track a tile shows.
class SfuRoomViewState : public Notifier {
    Q_OBJECT
public:
    using Toggle = std::function<QCoro::Task<void>(bool)>;
    struct Host {
        std::optional<Project> project;
        QString title;
        std::function<void()> onLeave;
        std::function<void()> onEnd;
        std::function<void(const RoomParticipant &)> onCapture;
        Toggle onYulvi;
        Toggle onVideo;
    };

    SfuRoomViewState(Host host, SfuConference &room, QObject *parent = nullptr);

    const Host &host() const { return _host; }
    SfuConference &room() const { return _room; }
    bool videoBusy() const { return _videoBusy; }
    bool yulviBusy() const { return _yulviBusy; }

    bool showsVideoButton() const { return _host.onVideo || _host.project; }
    bool showsEnd() const { return !_host.project || !_host.project->isClient(); }
    QString participantsText() const;
    QString videoBy() const;

    // Starts the server video recording when there is none, else stops it.
    QCoro::Task<void> toggleVideo();
    // Asks the assistant in when she is not in the room, else sends her away.
    QCoro::Task<void> toggleYulvi();

    // The track a participant's tile shows: a screen share before anything else, then the first video.
    static std::optional<RoomTrack> videoOf(const RoomParticipant &participant);
    // Columns of the tile grid: none while nobody else is in, one for one, two for more.
    static int columnsFor(int peers) { return peers <= 0 ? 0 : peers == 1 ? 1 : 2; }
    // The name on a tile: the name, else the first 8 characters of the identity.
    static QString labelOf(const RoomParticipant &participant);

Q_SIGNALS:
    // A failure for the snack bar.
    void failed(const QString &text);

private:
    QCoro::Task<void> _call(bool SfuRoomViewState::*busy, bool on, Toggle own, std::function<QCoro::Task<Json>(bool)> platform, QString failure);

    Host _host;
    SfuConference &_room;
    bool _videoBusy = false;
    bool _yulviBusy = false;
};
