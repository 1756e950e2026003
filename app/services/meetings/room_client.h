#pragma once

#include "core/app_error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

// One published track of a participant as the room client reports it.
struct RoomTrack {
    enum class Source { camera, screenShare, microphone, other };
    QString sid;
    Source source = Source::other;
    bool video = false;
    // Remote tracks: allowed and received; a local track is always subscribed.
    bool subscribed = false;
};

struct RoomParticipant {
    QString identity;
    QString name;
    QList<RoomTrack> tracks;
};

// What the room tells of itself while connected.
struct RoomEvent {
    enum class Kind { recording, metadata, speakers, disconnected, other };
    Kind kind = Kind::other;
    bool recording = false;
    QString metadata;
    QStringList speakers;
};

// A room client failure; the text is the client's own.
class RoomFailure : public AppError {
public:
    using AppError::AppError;
};

// A real-time room of the platform's conference server, one object per room. Header-only: the real
// client lives in the library app_room (loaded on first use), which sees none of the module's symbols.
// Every task throws RoomFailure on failure.
class RoomClient {
public:
    virtual ~RoomClient() = default;

    // Events arrive on the UI thread from connect on until disconnect.
    virtual void setListener(std::function<void(const RoomEvent &)> listener) = 0;
    virtual QCoro::Task<void> connect(QString url, QString token) = 0;
    virtual QCoro::Task<void> disconnect() = 0;

    virtual bool recording() const = 0;
    virtual QString metadata() const = 0;
    virtual RoomParticipant local() const = 0;
    // In order of arrival.
    virtual QList<RoomParticipant> remotes() const = 0;

    virtual QCoro::Task<void> setMicrophone(bool on) = 0;
    virtual QCoro::Task<void> setCamera(bool on) = 0;
    virtual QCoro::Task<void> setScreenShare(bool on) = 0;
    // One still frame of a track as PNG bytes.
    virtual QCoro::Task<QByteArray> grabFrame(QString trackSid) = 0;

    // A widget that shows the track fitted inside itself (none for a track it does not know); `mirror`
    // false leaves it as received, true mirrors it (the room client mirrors only the local camera).
    virtual QWidget *renderer(const QString &trackSid, bool mirror, QWidget *parent) = 0;
};

using RoomClientEntry = RoomClient *(*)();
inline constexpr char roomClientEntryName[] = "trelk_room_client";
