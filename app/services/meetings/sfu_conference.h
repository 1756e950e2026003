#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "core/start_gate.h"
#include "services/meetings/room_client.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class LazyLibrary;

// The program's one meeting room on the platform's conference server: joining a room leaves the
// previous one, so the user is in at most one room at a time.
class SfuConference : public Notifier {
    Q_OBJECT
public:
    // The platform's fixed identity of the assistant Yulvi.
    static inline const QString yulviIdentity = QStringLiteral("00000000-0000-4000-8000-00000000115a");

    static SfuConference &instance();

    // Makes the room object of one join; the default loads the library app_room on a worker. Tests put
    // in their own and put the default back with nullptr.
    using RoomFactory = std::function<QCoro::Task<std::unique_ptr<RoomClient>>()>;
    static void setRoomFactory(RoomFactory factory);

    QCoro::Task<bool> join(QString projectId, QString conferenceId, QString token, QString url, bool withVideo = true);
    QCoro::Task<void> leave();
    // Leaves only while `conferenceId` is the open room, so a screen never ends another screen's meeting.
    QCoro::Task<void> leaveOwn(QString conferenceId);
    QCoro::Task<void> toggleMic();
    QCoro::Task<void> toggleCamera();
    QCoro::Task<void> toggleScreenShare();
    // PNG bytes of the participant's video, or none with `error` set.
    QCoro::Task<std::optional<QByteArray>> captureFrom(QString identity);

    bool active() const { return !_conferenceId.isEmpty() && _room; }
    RoomClient *room() const { return _room.get(); }
    std::optional<RoomParticipant> me() const;
    QList<RoomParticipant> peers() const;
    std::optional<RoomParticipant> peer(const QString &identity) const;
    bool yulviHere() const;

    QString conferenceId() const { return _conferenceId; }
    QString project() const { return _project; }
    QString error() const { return _error; }
    // What the room client said (in English) of the last failed join, for the details only; a Russian
    // reason follows the error's own line instead.
    QString errorDetails() const { return _errorDetails; }
    static inline const QString joinFailedText = QStringLiteral("Не удалось войти в комнату");
    bool micOn() const { return _micOn; }
    bool cameraOn() const { return _cameraOn; }
    bool sharing() const { return _sharing; }
    bool recording() const { return _recording; }
    bool needsScreenPermission() const { return _needsScreenPermission; }
    QSet<QString> speakers() const { return _speakers; }
    bool yulviAvailable() const { return _yulviAvailable; }
    void setYulviAvailable(bool available);
    const std::optional<Json> &video() const { return _video; }

    // The "video" map of the room's metadata text; none for anything else.
    static std::optional<Json> videoOf(const QString &metadata);

private:
    SfuConference();
    QCoro::Task<void> _leave();
    void _onEvent(const RoomEvent &event);
    QCoro::Task<void> _toggleDevice(bool SfuConference::*flag, QCoro::Task<void> (RoomClient::*turn)(bool), QString failed);
    static QCoro::Task<void> _dispose(std::unique_ptr<RoomClient> room);

    RoomFactory _factory;
    std::unique_ptr<RoomClient> _room;
    StartGate _joins;
    QString _conferenceId;
    QString _project;
    QString _error;
    QString _errorDetails;
    bool _micOn = true;
    bool _cameraOn = true;
    bool _sharing = false;
    bool _recording = false;
    bool _needsScreenPermission = false;
    QSet<QString> _speakers;
    bool _yulviAvailable = false;
    std::optional<Json> _video;
};
