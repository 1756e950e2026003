#pragma once

#include "services/meetings/web_rtc_stack.h"
#include "core/json.h"
#include "core/notifier.h"
#include "core/start_gate.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class PendingPeer;

// One remote participant of the mesh with its peer connection and the first stream it sent.
class Peer {
public:
    QString id;
    // The stack's connection id; empty until created.
    QString connection;
    std::optional<RtcStream> stream;

    bool hasVideo() const { return stream && stream->firstVideo().has_value(); }
};

// The peer-to-peer mesh conference: one connection to every other participant, set up over the
// project socket's signalling. One instance; the user is in at most one mesh conference at a time.
class ConferenceService : public Notifier {
    Q_OBJECT
public:
    // Public STUN servers of one provider; no TURN server.
    static inline const QStringList stunServers{QStringLiteral("stun:stun.l.google.com:19302"),
                                                QStringLiteral("stun:stun1.l.google.com:19302")};
    // How long and how many signals of a peer not yet announced in the room are kept.
    static constexpr int heldMs = 5000;
    static constexpr int heldMax = 50;

    static ConferenceService &instance();

    // Makes the stack at the first join (kept for the service's life); the default loads the library
    // app_room on a worker. Tests put in their own and the STUN list they want; nullptr puts the default back.
    using StackFactory = std::function<QCoro::Task<std::unique_ptr<WebRtcStack>>()>;
    static void setStackFactory(StackFactory factory, QStringList stun = stunServers);
    static StackFactory libraryFactory();

    // The program has the one instance; a test may make a second participant of its own.
    explicit ConferenceService(StackFactory factory = {}, QStringList stun = stunServers);

    using SignalSender = std::function<void(const Json &message)>;
    void setSendSignal(SignalSender send) { _sendSignal = std::move(send); }

    QCoro::Task<bool> join(QString projectId, QString conferenceId);
    QCoro::Task<void> leave();
    QCoro::Task<void> onSignal(QString type, Json frame);
    QCoro::Task<void> toggleMic();
    QCoro::Task<void> toggleCamera();
    QCoro::Task<void> toggleScreenShare();
    // PNG bytes of one frame of the peer's video; none without video, or with `error` set on failure.
    QCoro::Task<std::optional<QByteArray>> captureFrom(QString peerId);

    bool active() const { return !_conferenceId.isEmpty(); }
    QString conferenceId() const { return _conferenceId; }
    QString project() const { return _project; }
    QString error() const { return _error; }
    bool micOn() const { return _micOn; }
    bool cameraOn() const { return _cameraOn; }
    bool sharing() const { return _sharing; }
    bool needsScreenPermission() const { return _needsScreenPermission; }
    const std::optional<RtcStream> &localStream() const { return _localStream; }
    const std::optional<RtcStream> &cameraStream() const { return _cameraStream; }
    // In the order they were added.
    QList<Peer> peers() const;
    // Signals of peers the room has not announced yet, waiting for it.
    int heldSignals() const { return int(_held.size()); }
    // The stack that draws the streams; none before the first join.
    WebRtcStack *stack() const { return _stack.get(); }

private:
    QString _room() const { return QStringLiteral("conf:") + _conferenceId; }
    void _send(Json message);
    void _signal(const QString &to, Json payload);
    QCoro::Task<WebRtcStack *> _ensureStack();
    QCoro::Task<void> _connect(QString peerId, bool offer);
    QCoro::Task<std::shared_ptr<Peer>> _peer(QString peerId);
    QCoro::Task<std::shared_ptr<Peer>> _newPeer(QString peerId, std::shared_ptr<PendingPeer> pending);
    QCoro::Task<void> _onSignalPayload(QString from, Json payload);
    QCoro::Task<void> _disposePeer(std::shared_ptr<Peer> peer);
    QCoro::Task<void> _stopScreen(RtcStream screen);
    // Marks the peer as announced and hands back what it sent before that.
    QList<Json> _announce(const QString &peerId);
    void _hold(const QString &from, Json payload);
    void _dropStaleHeld();

    struct Held {
        QString from;
        Json payload;
        std::chrono::steady_clock::time_point at;
    };

    QCoro::Task<void> _enableTracks(const std::optional<RtcStream> &stream, QString kind, bool on);

    StackFactory _factory;
    QStringList _stun;
    std::unique_ptr<WebRtcStack> _stack;
    SignalSender _sendSignal;
    // Raised by every join and leave: work of an earlier one gives up when it resumes.
    quint64 _generation = 0;
    QString _conferenceId;
    QString _project;
    QString _error;
    bool _micOn = true;
    bool _cameraOn = true;
    bool _sharing = false;
    bool _needsScreenPermission = false;
    std::optional<RtcStream> _localStream;
    std::optional<RtcStream> _cameraStream;
    // The tracks the screen capture made, stopped when the share ends.
    QStringList _screenTracks;
    QList<std::shared_ptr<Peer>> _peers;
    QHash<QString, std::shared_ptr<PendingPeer>> _pending;
    // The peers the room announced, each with the gate its connection's making checks: a peer that
    // leaves while it is made is dropped, and no offer goes to it.
    QHash<QString, StartGate> _announced;
    StartGate::Mark _announcement(const QString &peerId) const;
    QList<Held> _held;
};
