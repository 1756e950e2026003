#pragma once

#include "services/meetings/sfu_conference.h"
#include "services/meetings/room_client.h"

#include <QObject>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorosignal.h>

#include <chrono>
#include <memory>

namespace testenv {

// A gate a fake step waits at until the test opens it.
class RoomGate : public QObject {
    Q_OBJECT
public:
    bool open = false;
    void release()
    {
        open = true;
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};

// What the scripted rooms did and are told to do, shared by every room the service makes.
struct FakeRoomScript {
    QStringList calls;              // "connect <url>", "disconnect", "mic on", "camera off", "screen on", "grab <sid>"
    QStringList tokens;             // tokens handed to connect
    QString connectFailure;         // non-empty: connect throws it
    QString micFailure;             // non-empty: the microphone switch throws it
    QString cameraFailure;
    QString screenFailure;
    QString grabFailure;
    std::shared_ptr<RoomGate> connectGate; // connect waits here when set
    bool recording = false;
    QString metadata;
    RoomParticipant local{QStringLiteral("me"), QStringLiteral("Я"), {}};
    QList<RoomParticipant> remotes;
    int rooms = 0;
    int alive = 0;
    std::function<void(const RoomEvent &)> listener;
};

inline FakeRoomScript &roomScript()
{
    static FakeRoomScript script;
    return script;
}

class FakeRoomClient final : public RoomClient {
public:
    FakeRoomClient() : _number(++roomScript().rooms) { ++roomScript().alive; }
    ~FakeRoomClient() override
    {
        --roomScript().alive;
        if (roomScript().listener && _listening)
            roomScript().listener = nullptr;
    }

    void setListener(std::function<void(const RoomEvent &)> listener) override
    {
        _listening = bool(listener);
        roomScript().listener = std::move(listener);
    }
    QCoro::Task<void> connect(QString url, QString token) override
    {
        roomScript().calls << QStringLiteral("connect %1 #%2").arg(url).arg(_number);
        roomScript().tokens << token;
        if (std::shared_ptr<RoomGate> gate = roomScript().connectGate; gate && !gate->open) {
            auto waiting = qCoro(gate.get(), &RoomGate::opened, std::chrono::seconds(30));
            co_await std::move(waiting);
        }
        if (!roomScript().connectFailure.isEmpty())
            throw RoomFailure(roomScript().connectFailure);
    }
    QCoro::Task<void> disconnect() override
    {
        roomScript().calls << QStringLiteral("disconnect #%1").arg(_number);
        // The room's own goodbye, as a real room sends it.
        if (roomScript().listener && _listening)
            roomScript().listener(RoomEvent{RoomEvent::Kind::disconnected, false, {}, {}});
        co_return;
    }
    bool recording() const override { return roomScript().recording; }
    QString metadata() const override { return roomScript().metadata; }
    RoomParticipant local() const override { return roomScript().local; }
    QList<RoomParticipant> remotes() const override { return roomScript().remotes; }
    QCoro::Task<void> setMicrophone(bool on) override { return _switch(QStringLiteral("mic"), on, roomScript().micFailure); }
    QCoro::Task<void> setCamera(bool on) override { return _switch(QStringLiteral("camera"), on, roomScript().cameraFailure); }
    QCoro::Task<void> setScreenShare(bool on) override { return _switch(QStringLiteral("screen"), on, roomScript().screenFailure); }
    QCoro::Task<QByteArray> grabFrame(QString trackSid) override
    {
        roomScript().calls << QStringLiteral("grab ") + trackSid;
        if (!roomScript().grabFailure.isEmpty())
            throw RoomFailure(roomScript().grabFailure);
        co_return QByteArrayLiteral("\x89PNG frame of ") + trackSid.toUtf8();
    }
    QWidget *renderer(const QString &trackSid, bool mirror, QWidget *parent) override
    {
        auto *widget = new QWidget(parent);
        widget->setObjectName(QStringLiteral("renderer"));
        widget->setProperty("sid", trackSid);
        widget->setProperty("mirror", mirror);
        return widget;
    }

private:
    QCoro::Task<void> _switch(QString what, bool on, QString failure)
    {
        roomScript().calls << what + (on ? QStringLiteral(" on") : QStringLiteral(" off"));
        if (!failure.isEmpty())
            throw RoomFailure(failure);
        co_return;
    }

    int _number;
    bool _listening = false;
};

// Every room the service makes is scripted; the script starts empty.
inline void useFakeRooms()
{
    roomScript() = FakeRoomScript{};
    SfuConference::setRoomFactory([]() -> QCoro::Task<std::unique_ptr<RoomClient>> { co_return std::make_unique<FakeRoomClient>(); });
}

// Tells the room's listener of an event, as a room does.
inline void roomEvent(RoomEvent event)
{
    if (roomScript().listener)
        roomScript().listener(event);
}

inline RoomParticipant participant(const QString &identity, const QString &name, QList<RoomTrack> tracks = {})
{
    return {identity, name, std::move(tracks)};
}

} // namespace testenv
