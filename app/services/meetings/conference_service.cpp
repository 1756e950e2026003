/*
 * Runs a camera-and-microphone mesh call: it opens the local media, makes one connection per
 * announced participant and exchanges offers, answers and ICE candidates as JSON frames through a
 * sender set from outside. Incoming frames enter through onSignal, which either announces peers
 * and connects to them or passes a payload on to the peer's connection. Frames that need the same
 * unfinished connection share one PendingPeer. Nearly every step is a coroutine, so both the
 * service and the conference can change during a wait: code that resumes checks a QPointer to the
 * service, and mostly also the generation number, before it touches members.
 */
#include "services/meetings/conference_service.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/worker.h"
#include "platform/lazy_library.h"
#include "services/meetings/screen_capture.h"
#include "services/projects/project_work.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <vector>

// A peer being created: every frame for it waits for the same creation.
class PendingPeer {
public:
    bool done = false;
    // Null until finish runs, and null after it when the creation failed or was given up, so a
    // waiter must test what it gets.
    std::shared_ptr<Peer> result;
    std::vector<std::coroutine_handle<>> waiters;

    // Must be called on every way out of a creation, since a suspended waiter has nothing else to
    // resume it. The list is emptied as it is walked, so no handle is resumed twice.
    void finish(std::shared_ptr<Peer> peer)
    {
        done = true;
        result = std::move(peer);
        // Resumed from the event loop, not inside the creation that ends here.
        for (std::coroutine_handle<> waiter : std::exchange(waiters, {}))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    // Owns the pending entry, so the result outlives its removal from _pending, which happens
    // before the queued resume. When the creation has already ended, await_ready is true and the
    // caller goes on without suspending.
    struct Awaiter {
        std::shared_ptr<PendingPeer> pending;
        bool await_ready() const { return pending->done; }
        void await_suspend(std::coroutine_handle<> waiter) { pending->waiters.push_back(waiter); }
        std::shared_ptr<Peer> await_resume() const { return pending->result; }
    };
};

namespace {

constexpr int meshVideoWidth = 1280;
constexpr int meshVideoHeight = 720;

QCoro::Task<std::unique_ptr<WebRtcStack>> libraryStack()
{
    // Static, so the worker's lambda reaches it without a capture and it does not depend on this
    // coroutine's frame.
    static LazyLibrary library(QStringLiteral("app_room"), QStringLiteral("библиотеку комнат встреч"));
    auto loading = onWorker([] { return library.resolve(webRtcStackEntryName); });
    const LazyLibrary::Entry entry = co_await std::move(loading);
    if (!entry.function)
        throw RtcFailure(entry.failure);
    // The entry point hands over a raw pointer; the unique_ptr in the return takes ownership. Null
    // means the library loaded but could make no stack.
    WebRtcStack *stack = reinterpret_cast<WebRtcStackEntry>(entry.function)();
    if (!stack)
        throw RtcFailure(QStringLiteral("видеосвязь не запустилась"));
    co_return std::unique_ptr<WebRtcStack>(stack);
}

} // namespace

ConferenceService &ConferenceService::instance()
{
    // Allocated and never deleted, so no destructor of the service runs during static teardown at
    // exit.
    static ConferenceService *service = new ConferenceService;
    return *service;
}

ConferenceService::StackFactory ConferenceService::libraryFactory() { return libraryStack; }

// An empty factory falls back to the library's stack, the same rule setStackFactory follows, so
// _factory can be called without a test.
ConferenceService::ConferenceService(StackFactory factory, QStringList stun)
    : _factory(factory ? std::move(factory) : StackFactory(libraryStack)), _stun(std::move(stun))
{
    connect(this, &Notifier::changed, &ProjectWork::instance(), [] { ProjectWork::changedSomewhere(); });
}

// Acts on the shared instance only. Dropping the stack makes the next join build one with the new
// factory. Call it while no conference work is running: several coroutines keep the raw stack
// pointer across their waits.
void ConferenceService::setStackFactory(StackFactory factory, QStringList stun)
{
    ConferenceService &service = instance();
    service._factory = factory ? std::move(factory) : StackFactory(libraryStack);
    service._stun = std::move(stun);
    service._stack.reset();
}

QList<Peer> ConferenceService::peers() const
{
    QList<Peer> all;
    for (const auto &peer : _peers)
        all << *peer;
    return all;
}

// Without a sender set, the message is dropped silently.
void ConferenceService::_send(Json message)
{
    if (_sendSignal)
        _sendSignal(message);
}

// The room comes from the current _conferenceId, not from the one the work began in, so callers
// check the generation after their last wait and before calling this.
void ConferenceService::_signal(const QString &to, Json payload)
{
    _send(Json{{"type", "signal"}, {"room", _room().toStdString()}, {"to", to.toStdString()}, {"payload", std::move(payload)}});
}

QCoro::Task<WebRtcStack *> ConferenceService::_ensureStack()
{
    QPointer<ConferenceService> self = this;
    if (!_stack) {
        auto making = _factory();
        std::unique_ptr<WebRtcStack> made = co_await std::move(making);
        // Throws instead of returning null, so join's single catch covers this case as well and no
        // member is touched once the service is gone.
        if (!self)
            throw RtcFailure(QStringLiteral("видеосвязь закрыта"));
        // Two overlapping joins can both find no stack and each make one. The first to finish is
        // kept, and the other is destroyed with `made`, so pointers already handed out stay valid.
        if (!_stack)
            _stack = std::move(made);
    }
    co_return _stack.get();
}

// True means the media are on and the join frame was passed to _send; peers arrive later through
// onSignal. False covers a failure, with its text in _error, and a join overtaken by a later join
// or leave, which reports nothing.
QCoro::Task<bool> ConferenceService::join(QString projectId, QString conferenceId)
{
    QPointer<ConferenceService> self = this;
    if (active()) {
        auto leaving = leave();
        co_await std::move(leaving);
        if (!self)
            co_return false;
    }
    // This join's ticket. If it takes 5 and a leave during the device prompt raises the counter to
    // 6, the comparisons below fail and the join gives up without changing the newer state.
    const quint64 run = ++_generation;
    _error.clear();
    std::optional<RtcStream> stream;
    WebRtcStack *stack = nullptr;
    try {
        auto making = _ensureStack();
        stack = co_await std::move(making);
        auto opening = stack->userMedia(meshVideoWidth, meshVideoHeight);
        stream = co_await std::move(opening);
    } catch (...) {
        if (!self)
            co_return false;
        if (run == _generation) {
            _error = QStringLiteral("Не удалось включить камеру или микрофон: ") + failureText();
            notifyChanged();
        }
        co_return false;
    }
    if (!self)
        co_return false;
    if (run != _generation) {
        // Left or joined again while the devices came on: this join's media go.
        for (const RtcTrack &track : stream->tracks)
            runDetached(stack->stopTrack(track.id), "mesh track stop");
        runDetached(stack->disposeStream(stream->id), "mesh stream dispose");
        co_return false;
    }
    // Both names hold the same stream until a screen share starts. From then on _localStream is
    // what peers are sent, while _cameraStream keeps the camera to return to.
    _localStream = stream;
    _cameraStream = stream;
    _cameraOn = true;
    _micOn = true;
    _project = projectId;
    _conferenceId = conferenceId;
    // Sent only after the ids and streams are set: _room() is built from _conferenceId, and peers
    // who answer the join need _localStream ready so its tracks can be added to their connections.
    _send(Json{{"type", "join"}, {"room", _room().toStdString()}});
    notifyChanged();
    co_return true;
}

// All state is taken or cleared before the first wait, and a QCoro task starts running at the
// call, so active() is already false when the caller gets the task back. The slow closing then
// works on local copies, which leaves a join begun meanwhile with its own peers and streams.
QCoro::Task<void> ConferenceService::leave()
{
    QPointer<ConferenceService> self = this;
    // Raised even when no conference is active, because a join may still be waiting for its
    // devices and has to notice that it was cancelled.
    ++_generation;
    // Goes out before _conferenceId is cleared, since the room name and active() both depend on
    // it.
    if (active())
        _send(Json{{"type", "leave"}, {"room", _room().toStdString()}});
    const QList<std::shared_ptr<Peer>> peers = std::exchange(_peers, {});
    // Creations still running hold their own reference to their entry, so they still finish it and
    // wake their waiters, with a null peer.
    _pending.clear();
    for (StartGate &gate : _announced)
        gate.stop();
    _announced.clear();
    _held.clear();
    const std::optional<RtcStream> camera = std::exchange(_cameraStream, std::nullopt);
    const std::optional<RtcStream> local = std::exchange(_localStream, std::nullopt);
    _conferenceId.clear();
    const bool wasSharing = std::exchange(_sharing, false);
    notifyChanged();
    for (const auto &peer : peers) {
        auto disposing = bestEffort(_disposePeer(peer), "mesh peer dispose");
        co_await std::move(disposing);
        if (!self)
            co_return;
    }
    WebRtcStack *stack = _stack.get();
    if (!stack)
        co_return;
    if (camera) {
        for (const RtcTrack &track : camera->tracks) {
            auto stopping = bestEffort(stack->stopTrack(track.id), "mesh track stop");
            co_await std::move(stopping);
            if (!self)
                co_return;
        }
        auto disposing = bestEffort(stack->disposeStream(camera->id), "mesh stream dispose");
        co_await std::move(disposing);
        if (!self)
            co_return;
    }
    // The ids are compared because without a separate screen stream this would dispose the
    // camera's stream a second time.
    if (local && wasSharing && (!camera || local->id != camera->id)) {
        auto stopping = bestEffort(_stopScreen(*local), "mesh screen stop");
        co_await std::move(stopping);
    }
}

// Takes the stream by value, as _localStream may be replaced or cleared while this waits. The
// track list is emptied before the first wait, so a second call does not stop the same tracks
// again.
QCoro::Task<void> ConferenceService::_stopScreen(RtcStream screen)
{
    QPointer<ConferenceService> self = this;
    WebRtcStack *stack = _stack.get();
    const QStringList own = std::exchange(_screenTracks, {});
    // Only what the capture made: the microphone it carried keeps running.
    for (const QString &track : own) {
        auto stopping = stack->stopTrack(track);
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    auto disposing = stack->disposeStream(screen.id);
    co_await std::move(disposing);
}

QCoro::Task<void> ConferenceService::_disposePeer(std::shared_ptr<Peer> peer)
{
    if (!peer || peer->connection.isEmpty() || !_stack)
        co_return;
    auto closing = _stack->closeConnection(peer->connection);
    co_await std::move(closing);
}

// Payloads come back in the order they arrived and leave the store, so each is handed out once. A
// repeated announcement keeps the existing gate, so marks already taken from it still answer to a
// later stop.
QList<Json> ConferenceService::_announce(const QString &peerId)
{
    QList<Json> earlier;
    if (peerId.isEmpty())
        return earlier;
    if (!_announced.contains(peerId))
        _announced.insert(peerId, StartGate());
    // Expired payloads go first, so one that has waited the full 5000 ms is not replayed even if
    // its timer has yet to fire.
    _dropStaleHeld();
    for (auto held = _held.begin(); held != _held.end();) {
        if (held->from == peerId) {
            earlier << held->payload;
            held = _held.erase(held);
        } else {
            ++held;
        }
    }
    return earlier;
}

void ConferenceService::_hold(const QString &from, Json payload)
{
    _dropStaleHeld();
    // The limit is shared by all senders: with 50 held, the next one pushes out the oldest,
    // whoever sent it.
    if (_held.size() >= heldMax)
        _held.removeFirst();
    _held.append({from, std::move(payload), std::chrono::steady_clock::now()});
    // Precise: a coarse timer may fire a little early and leave the frame held.
    QTimer::singleShot(heldMs + 50, Qt::PreciseTimer, this, [this] { _dropStaleHeld(); });
}

void ConferenceService::_dropStaleHeld()
{
    // The steady clock keeps ages right when the system time is changed. An entry aged 4999 ms
    // stays and one aged 5000 ms goes, which is why the timer in _hold waits 5050 ms.
    const auto now = std::chrono::steady_clock::now();
    _held.removeIf([now](const Held &held) { return now - held.at >= std::chrono::milliseconds(heldMs); });
}

// Frames for another room, or arriving with no conference active, are ignored. The side told of
// existing peers by conf.peers makes the offers; the side told by conf.peer_joined only prepares a
// connection and waits, so the two do not offer to each other at once.
QCoro::Task<void> ConferenceService::onSignal(QString type, Json frame)
{
    QPointer<ConferenceService> self = this;
    if (!active() || json::asText(json::field(frame, "room")) != _room())
        co_return;
    const quint64 run = _generation;
    const QString from = json::asText(json::field(frame, "from"));
    const Json payload = json::object(frame, "payload");
    if (type == QLatin1String("conf.peers")) {
        QStringList ids;
        for (const Json &entry : json::array(payload, "peers"))
            ids << json::textForm(entry);
        // Every id is announced before the first connection is awaited, so a signal from the last
        // peer is handled at once while the first is still connecting. Appending matters for a
        // repeated id: its second _announce returns nothing, and plain assignment would wipe the
        // payloads found by the first.
        QHash<QString, QList<Json>> earlier;
        for (const QString &id : ids)
            earlier[id] += _announce(id);
        for (const QString &id : ids) {
            auto connecting = _connect(id, true);
            co_await std::move(connecting);
            if (!self || run != _generation)
                co_return;
            // Replayed only after _connect, and taken out of the hash so a repeated id does not
            // replay them.
            for (const Json &held : std::exchange(earlier[id], {}))
                runDetached(_onSignalPayload(id, held), "mesh held signal");
        }
    } else if (type == QLatin1String("conf.peer_joined")) {
        const QList<Json> earlier = _announce(from);
        auto connecting = _connect(from, false);
        co_await std::move(connecting);
        if (!self || run != _generation)
            co_return;
        for (const Json &held : earlier)
            runDetached(_onSignalPayload(from, held), "mesh held signal");
    } else if (type == QLatin1String("conf.peer_left")) {
        // A connection still being made for it sees the stop after its next wait.
        _announced.take(from).stop();
        // Otherwise a peer that returns within the holding time would be given signals meant for
        // its earlier connection.
        _held.removeIf([&from](const Held &held) { return held.from == from; });
        std::shared_ptr<Peer> gone;
        for (qsizetype i = 0; i < _peers.size(); ++i) {
            if (_peers[i]->id == from) {
                // Removed from the list before the wait, so peers() no longer shows it while its
                // connection closes; `gone` keeps the object alive until then.
                gone = _peers.takeAt(i);
                break;
            }
        }
        if (gone) {
            auto disposing = _disposePeer(gone);
            co_await std::move(disposing);
            if (!self)
                co_return;
        }
        notifyChanged();
    } else if (type == QLatin1String("signal")) {
        // Only a peer the room announced gets an answer, and with it our camera and microphone.
        if (!_announced.contains(from)) {
            // A signal without a sender is dropped, since no announcement could ever release it:
            // _announce refuses an empty id.
            if (!from.isEmpty())
                _hold(from, payload);
            co_return;
        }
        auto handling = _onSignalPayload(from, payload);
        co_await std::move(handling);
    }
}

StartGate::Mark ConferenceService::_announcement(const QString &peerId) const
{
    const auto gate = _announced.constFind(peerId);
    return gate == _announced.constEnd() ? StartGate::Mark() : gate->mark();
}

// Does nothing for a peer that is listed or being made, so repeated announcements cause neither a
// second connection nor a second offer. With `offer` false it stops once the connection exists.
QCoro::Task<void> ConferenceService::_connect(QString peerId, bool offer)
{
    QPointer<ConferenceService> self = this;
    if (peerId.isEmpty() || _pending.contains(peerId))
        co_return;
    for (const auto &peer : _peers)
        if (peer->id == peerId)
            co_return;
    const quint64 run = _generation;
    const StartGate::Mark announced = _announcement(peerId);
    auto getting = _peer(peerId);
    const std::shared_ptr<Peer> peer = co_await std::move(getting);
    if (!self || run != _generation || !peer || !offer || !announced.holds())
        co_return;
    auto offering = _stack->createOffer(peer->connection);
    const QString sdp = co_await std::move(offering);
    // Our camera and microphone go only to a peer still in the room.
    if (!self || run != _generation || !announced.holds())
        co_return;
    _signal(peerId, Json{{"sdp", sdp.toStdString()}, {"sdpType", "offer"}});
}

// Gives the listed peer, joins a creation in progress, or starts one. Nothing waits between the
// lookups and the insert into _pending, so two frames for the same id cannot both create. The
// result may be null, and callers check the generation themselves.
QCoro::Task<std::shared_ptr<Peer>> ConferenceService::_peer(QString peerId)
{
    for (const auto &peer : _peers)
        if (peer->id == peerId)
            co_return peer;
    if (const auto pending = _pending.value(peerId)) {
        // A named awaiter: awaited as a temporary, GCC 12's build at times resumed the waiter to a freed
        // result (a crash in about one run in eight of two participants meeting on a loaded machine).
        PendingPeer::Awaiter waiting{pending};
        const std::shared_ptr<Peer> peer = co_await waiting;
        co_return peer;
    }
    auto pending = std::make_shared<PendingPeer>();
    _pending.insert(peerId, pending);
    auto creating = _newPeer(peerId, pending);
    const std::shared_ptr<Peer> peer = co_await std::move(creating);
    co_return peer;
}

// Whatever happens, the steps after the try block run: the peer is listed or its connection
// closed, the pending entry is removed, and the waiters are woken. A failure is rethrown to the
// caller that began the creation, while waiters get null.
QCoro::Task<std::shared_ptr<Peer>> ConferenceService::_newPeer(QString peerId, std::shared_ptr<PendingPeer> pending)
{
    QPointer<ConferenceService> self = this;
    const quint64 run = _generation;
    const StartGate::Mark announced = _announcement(peerId);
    auto peer = std::make_shared<Peer>();
    peer->id = peerId;
    WebRtcStack *stack = _stack.get();
    std::exception_ptr failure;
    QString connection;
    try {
        // The listener goes to the stack, so it holds the peer weakly; callbacks that come after
        // the peer is gone or the conference has changed do nothing.
        const std::weak_ptr<Peer> weak = peer;
        RtcConnectionListener listener;
        listener.candidate = [self, run, weak](const RtcCandidate &candidate) {
            const auto peer = weak.lock();
            if (!self || !peer || run != self->_generation)
                return;
            // Both sdp fields are sent as null when absent, which the receiving side reads as not
            // given.
            Json payload{{"candidate", candidate.candidate.toStdString()}, {"sdpMid", nullptr}, {"sdpMLineIndex", nullptr}};
            if (candidate.sdpMid)
                payload["sdpMid"] = candidate.sdpMid->toStdString();
            if (candidate.sdpMLineIndex)
                payload["sdpMLineIndex"] = *candidate.sdpMLineIndex;
            self->_signal(peer->id, std::move(payload));
        };
        listener.track = [self, run, weak](const QList<RtcStream> &streams) {
            const auto peer = weak.lock();
            if (!self || !peer || run != self->_generation || streams.isEmpty())
                return;
            // Each call stores the first stream of its list in place of the one before.
            peer->stream = streams.first();
            self->notifyChanged();
        };
        auto creating = stack->createConnection(_stun, std::move(listener));
        connection = co_await std::move(creating);
        // Tracks are added before any offer or answer is made, so that the session description
        // covers them. Using _localStream means a peer who arrives during a share gets the screen.
        if (self && run == _generation && announced.holds() && _localStream) {
            const RtcStream local = *_localStream;
            for (const RtcTrack &track : local.tracks) {
                auto adding = stack->addTrack(connection, track.id, local.id);
                co_await std::move(adding);
                // Leaves the loop and not the coroutine, because the pending entry below must
                // still be finished.
                if (!self || run != _generation || !announced.holds())
                    break;
            }
        }
    } catch (...) {
        // Kept and not thrown on at once: leaving here would strand everyone waiting on the
        // pending entry.
        failure = std::current_exception();
    }
    // Left the room while its connection was made: dropped, never a tile.
    const bool current = self && run == _generation && announced.holds() && !failure;
    if (current) {
        peer->connection = connection;
        _peers.append(peer);
    } else if (!connection.isEmpty() && self && _stack.get() == stack) {
        // Left while it was made: the connection goes with it.
        runDetached(stack->closeConnection(connection), "mesh connection close");
    }
    // Compares the entry and not just the id: after a leave and a new join, the same peer may have
    // a newer creation under this key, which must stay.
    if (self && _pending.value(peerId) == pending)
        _pending.remove(peerId);
    pending->finish(current ? peer : nullptr);
    if (failure)
        std::rethrow_exception(failure);
    if (current)
        notifyChanged();
    co_return current ? peer : nullptr;
}

// A payload with both sdp and candidate is treated as sdp, and one with neither is ignored. The
// peer is created if needed, so an offer may arrive before _connect has finished; callers make
// sure the sender is announced first.
QCoro::Task<void> ConferenceService::_onSignalPayload(QString from, Json payload)
{
    QPointer<ConferenceService> self = this;
    const quint64 run = _generation;
    auto getting = _peer(from);
    const std::shared_ptr<Peer> peer = co_await std::move(getting);
    if (!self || run != _generation || !peer)
        co_return;
    if (json::field(payload, "sdp")) {
        const QString type = json::string(payload, "sdpType", QStringLiteral("offer"));
        auto applying = _stack->setRemoteDescription(peer->connection, type, json::asText(json::field(payload, "sdp")));
        co_await std::move(applying);
        // An answer is complete once applied; only an offer needs a reply.
        if (!self || run != _generation || type != QLatin1String("offer"))
            co_return;
        auto answering = _stack->createAnswer(peer->connection);
        const QString sdp = co_await std::move(answering);
        if (!self || run != _generation)
            co_return;
        _signal(from, Json{{"sdp", sdp.toStdString()}, {"sdpType", "answer"}});
    } else if (json::field(payload, "candidate")) {
        RtcCandidate candidate{json::asText(json::field(payload, "candidate")), std::nullopt, std::nullopt};
        if (const Json *mid = json::field(payload, "sdpMid"); mid && mid->is_string())
            candidate.sdpMid = json::toQString(*mid);
        if (const std::optional<double> index = json::numberIfAny(payload, "sdpMLineIndex"))
            candidate.sdpMLineIndex = int(*index);
        auto adding = _stack->addCandidate(peer->connection, candidate);
        co_await std::move(adding);
    }
}

QCoro::Task<void> ConferenceService::toggleMic()
{
    _micOn = !_micOn;
    notifyChanged();
    // During a share _localStream also carries the microphone's track, so this works in both
    // states.
    return _enableTracks(_localStream, QStringLiteral("audio"), _micOn);
}

QCoro::Task<void> ConferenceService::toggleCamera()
{
    _cameraOn = !_cameraOn;
    notifyChanged();
    // Uses the camera's own stream, so switching the camera during a share does not blank the
    // screen.
    return _enableTracks(_cameraStream, QStringLiteral("video"), _cameraOn);
}

// Switches the stream's tracks of one kind; the service going away between them ends the loop.
QCoro::Task<void> ConferenceService::_enableTracks(const std::optional<RtcStream> &stream, QString kind, bool on)
{
    QPointer<ConferenceService> self = this;
    if (!stream || !_stack)
        co_return;
    // Copied before the first wait: `stream` refers to a member that a leave or a share can change
    // while a track is being switched.
    const QList<RtcTrack> tracks = stream->ofKind(kind);
    for (const RtcTrack &track : tracks) {
        if (!self || !_stack)
            co_return;
        auto enabling = _stack->setEnabled(track.id, on);
        co_await std::move(enabling);
    }
}

// Swaps the video sent on each existing connection, without making new offers. Going back, peers
// get the camera before the capture is stopped.
QCoro::Task<void> ConferenceService::toggleScreenShare()
{
    QPointer<ConferenceService> self = this;
    const quint64 run = _generation;
    try {
        WebRtcStack *stack = _stack.get();
        if (!stack || !_cameraStream)
            throw RtcFailure(QStringLiteral("нет конференции"));
        if (_sharing) {
            const std::optional<RtcTrack> camera = _cameraStream->firstVideo();
            // Walks a copy, because peers may join or leave the list during the waits.
            for (const auto &peer : QList(_peers)) {
                auto replacing = stack->replaceVideo(peer->connection, camera ? camera->id : QString());
                co_await std::move(replacing);
                if (!self || run != _generation)
                    co_return;
            }
            if (_localStream && _localStream->id != _cameraStream->id) {
                auto stopping = _stopScreen(*_localStream);
                co_await std::move(stopping);
                if (!self || run != _generation)
                    co_return;
            }
            _localStream = _cameraStream;
            _sharing = false;
        } else {
            auto asking = ScreenCapturePermission::granted();
            const bool granted = co_await std::move(asking);
            if (!self || run != _generation)
                co_return;
            if (!granted) {
                auto again = ScreenCapturePermission::granted();
                co_await std::move(again);
                if (!self)
                    co_return;
                _needsScreenPermission = true;
                _error = QStringLiteral("macOS не даёт приложению записывать экран. Нажмите «Сбросить разрешение», затем снова "
                                        "«Показать экран» — появится системный запрос; разрешите и перезапустите приложение.");
                notifyChanged();
                // Ends here because the common path below would clear the message just set.
                co_return;
            }
            _needsScreenPermission = false;
            auto capturing = stack->displayMedia(meshVideoWidth, meshVideoHeight);
            RtcStream screen = co_await std::move(capturing);
            if (!self)
                co_return;
            // The leave that ran meanwhile did not know of this capture, so its tracks are stopped
            // here; otherwise the screen would go on being captured.
            if (run != _generation) {
                for (const RtcTrack &track : screen.tracks)
                    runDetached(stack->stopTrack(track.id), "mesh track stop");
                co_return;
            }
            // Filled before the microphone is added to the stream, so that ending the share does
            // not stop the microphone.
            _screenTracks.clear();
            for (const RtcTrack &track : screen.tracks)
                _screenTracks << track.id;
            for (const RtcTrack &audio : _cameraStream->ofKind(QStringLiteral("audio"))) {
                auto adding = stack->addToStream(screen.id, audio.id);
                co_await std::move(adding);
                if (!self || run != _generation)
                    co_return;
                screen.tracks << audio;
            }
            // Set before the peers are switched, so a connection that starts adding its tracks
            // during the loop already takes the screen.
            _localStream = screen;
            _sharing = true;
            const std::optional<RtcTrack> shown = screen.firstVideo();
            for (const auto &peer : QList(_peers)) {
                auto replacing = stack->replaceVideo(peer->connection, shown ? shown->id : QString());
                co_await std::move(replacing);
                if (!self || run != _generation)
                    co_return;
            }
        }
        _error.clear();
    } catch (...) {
        if (!self)
            co_return;
        _error = QStringLiteral("Демонстрация экрана не включилась: ") + failureText();
    }
    notifyChanged();
}

QCoro::Task<std::optional<QByteArray>> ConferenceService::captureFrom(QString peerId)
{
    QPointer<ConferenceService> self = this;
    std::optional<RtcTrack> track;
    for (const auto &peer : _peers)
        if (peer->id == peerId && peer->stream)
            track = peer->stream->firstVideo();
    // A peer that is unknown or sends no video gives none without an error; only a failed grab
    // sets one.
    if (!track || !_stack)
        co_return std::nullopt;
    try {
        auto grabbing = _stack->grabFrame(track->id);
        QByteArray bytes = co_await std::move(grabbing);
        co_return bytes;
    } catch (...) {
        if (!self)
            co_return std::nullopt;
        _error = QStringLiteral("Кадр не снялся: ") + failureText();
        notifyChanged();
    }
    co_return std::nullopt;
}
