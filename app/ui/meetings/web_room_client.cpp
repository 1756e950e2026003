// The library app_room: the real room client, LiveKit's own browser client in a page of ours in Qt
// WebEngine (real WebRTC, microphone, camera and screen capture), driven over a web channel. Loaded on
// the first join, so neither the module nor the start-up loads the browser engine.
#include "services/meetings/room_client.h"
#include "services/meetings/web_rtc_stack.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOpenGLContext>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWidget>

#include <qcoro/qcorosignal.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr auto pageLimit = 30s;
// Bounds the whole wait for one command's reply, not each wake-up within it.
constexpr auto commandLimit = 30s;
// The page to load, the origin that may capture media and the one address navigation may go to, so
// all three change together.
const QUrl pageUrl(QStringLiteral("qrc:///room/room.html"));

// Reads one participant from the page's JSON. Missing fields become empty strings or false, and a
// source name not listed here becomes other, so an unfamiliar track is kept rather than lost.
RoomParticipant participantOf(const QJsonObject &object)
{
    RoomParticipant participant{object.value(QLatin1String("identity")).toString(), object.value(QLatin1String("name")).toString(), {}};
    for (const QJsonValue &value : object.value(QLatin1String("tracks")).toArray()) {
        const QJsonObject track = value.toObject();
        const QString source = track.value(QLatin1String("source")).toString();
        participant.tracks.append({track.value(QLatin1String("sid")).toString(),
                                   source == QLatin1String("camera")         ? RoomTrack::Source::camera
                                   : source == QLatin1String("screen_share") ? RoomTrack::Source::screenShare
                                   : source == QLatin1String("microphone")   ? RoomTrack::Source::microphone
                                                                             : RoomTrack::Source::other,
                                   track.value(QLatin1String("video")).toBool(), track.value(QLatin1String("subscribed")).toBool()});
    }
    return participant;
}

// The page's end of the channel, registered as "host".
class RoomBridge final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Set by the page's first call and not reset; loaded() and disconnect() read it to tell
    // whether anybody is listening to commands.
    bool isReady = false;

Q_SIGNALS:
    // Reaches the page as a signal of the channel object. Signals are not stored, so a command
    // sent before the page has connected is lost; callers wait for loaded() first.
    void command(const QString &json);
    void readied();
    // Goes to every command still waiting, and each picks out its own reply by id.
    void replied(const QJsonObject &reply);
    void evented(const QJsonObject &event);
    void framed(const QString &sid, const QImage &frame);

public Q_SLOTS:
    void ready()
    {
        // Set before the signal, so that whoever is resumed by it already sees the flag.
        isReady = true;
        Q_EMIT readied();
    }
    // Text that is not a JSON object gives an empty one, whose id reads as 0. Command ids start at
    // 1, so such a reply answers nothing.
    void reply(const QString &json) { Q_EMIT replied(QJsonDocument::fromJson(json.toUtf8()).object()); }
    void event(const QString &json) { Q_EMIT evented(QJsonDocument::fromJson(json.toUtf8()).object()); }
    void frame(const QString &sid, const QString &dataUrl)
    {
        // Decoded on a worker, one frame per track at a time: a frame that comes while the last one is
        // still being decoded is dropped rather than queued.
        if (_decoding.contains(sid))
            return;
        // Touched on the bridge's own thread only: added here, removed in the queued call below.
        // The worker itself never uses the set, so it needs no lock.
        _decoding.insert(sid);
        const QPointer<RoomBridge> self = this;
        QThreadPool::globalInstance()->start([self, sid, dataUrl] {
            // The picture is the base64 text after the comma of a data URL: in "data:,QUJD" the
            // comma is at 5 and decoding starts at 6. Without a comma the picture stays null.
            const qsizetype comma = dataUrl.indexOf(QLatin1Char(','));
            QImage picture;
            if (comma > 0)
                (void)picture.loadFromData(QByteArray::fromBase64(dataUrl.mid(comma + 1).toLatin1()));
            // Posted to the application object, which outlives the bridge, and run in its thread;
            // only there is it checked whether the bridge still exists.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, sid, picture] {
                if (!self)
                    return;
                // Removed even when the decoding failed; otherwise one bad frame would block all
                // later ones of that track.
                self->_decoding.remove(sid);
                if (!picture.isNull())
                    Q_EMIT self->framed(sid, picture);
            }, Qt::QueuedConnection);
        });
    }

private:
    QSet<QString> _decoding;
};

// Media only for the page itself, and no navigation away from it.
class RoomPage final : public QWebEnginePage {
public:
    RoomPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
    {
        // Each request is answered at once, either way. A grant needs both the page's own scheme
        // and host and one of the capture features, so anything else, such as geolocation, is
        // denied even to our page.
        connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl &origin, Feature feature) {
            const bool own = origin.scheme() == pageUrl.scheme() && origin.host() == pageUrl.host();
            const bool media = feature == MediaAudioCapture || feature == MediaVideoCapture || feature == MediaAudioVideoCapture
                               || feature == DesktopVideoCapture || feature == DesktopAudioVideoCapture;
            setFeaturePermission(origin, feature, own && media ? PermissionGrantedByUser : PermissionDeniedByUser);
        });
    }

protected:
    // Compares the whole address, so the first load passes while a link or redirect to any other
    // document is refused.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override { return url == pageUrl; }
    // The page's console may hold what the room client says of its connection; it stays in the page.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}
};

// One track's picture, fitted inside the widget; the frames come from the page while it is shown.
class TrackTile final : public QWidget {
public:
    // Subscribes to one track's frames for as long as the widget lives: the constructor turns the
    // page's watching on, the destructor turns it off.
    TrackTile(RoomBridge *bridge, QString sid, bool mirror, QWidget *parent) : QWidget(parent), _bridge(bridge), _sid(std::move(sid)), _mirror(mirror)
    {
        // Tells Qt not to clear the background, so paintEvent has to cover every pixel itself; the
        // black fill there does that.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // One signal carries the frames of all tracks, so each tile drops those of the others.
        // With the tile as context the connection ends together with it.
        connect(bridge, &RoomBridge::framed, this, [this](const QString &sid, const QImage &frame) {
            if (sid != _sid)
                return;
            // Flipped once when the frame arrives, not on each repaint.
            _frame = _mirror ? frame.mirrored(true, false) : frame;
            update();
        });
        // Sent straight over the bridge, without waiting for an answer. The id -1 matches no
        // command of PageLink::run, whose ids count up from 1, so a reply to it cannot be mistaken
        // for another's.
        Q_EMIT bridge->command(QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("id"), -1}, {QStringLiteral("op"), QStringLiteral("watch")}, {QStringLiteral("sid"), _sid}, {QStringLiteral("on"), true}})
                .toJson(QJsonDocument::Compact)));
    }
    ~TrackTile() override
    {
        // The tile belongs to its parent widget and the bridge to the page link, so either may go
        // first; without a bridge there is no page left to tell.
        if (_bridge)
            Q_EMIT _bridge->command(QString::fromUtf8(
                QJsonDocument(QJsonObject{{QStringLiteral("id"), -1}, {QStringLiteral("op"), QStringLiteral("watch")}, {QStringLiteral("sid"), _sid}, {QStringLiteral("on"), false}})
                    .toJson(QJsonDocument::Compact)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (_frame.isNull())
            return;
        // Keeps the proportions and centres the rest: a 1280x720 frame in a 320x240 tile is drawn
        // 320x180 with 30 black pixels above and below.
        const QSize fitted = _frame.size().scaled(size(), Qt::KeepAspectRatio);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), _frame);
    }

private:
    QPointer<RoomBridge> _bridge;
    QString _sid;
    bool _mirror;
    QImage _frame;
};

// One room page with its channel: commands out, their replies back, events and frames from the page.
class PageLink {
public:
    PageLink()
    {
        // A profile made without a storage name is off the record, so the page leaves no cookies
        // or cache on disk.
        _profile = new QWebEngineProfile(&owner);
        bridge = new RoomBridge(&owner);
        _page = new RoomPage(_profile, &owner);
        // The page is not put into a view, so nobody can click in it; with the gesture required,
        // remote sound would not start.
        _page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        auto *channel = new QWebChannel(_page);
        // The bridge is registered and the channel set before the address is, so the page's script
        // finds "host" as soon as it runs.
        channel->registerObject(QStringLiteral("host"), bridge);
        _page->setWebChannel(channel);
        _page->setUrl(pageUrl);
    }
    // The owner would delete its children in the order they were made, the profile first, and Qt
    // WebEngine requires a page to go before its profile. Deleting the page here also takes it off
    // the owner's list, so it is not deleted twice.
    ~PageLink()
    {
        // The page before its profile.
        delete _page;
    }

    // Returns at once when the page has already reported, else waits for its ready call. To be
    // awaited before the first command on the link.
    QCoro::Task<void> loaded()
    {
        // The link may be destroyed during the wait. This local pointer survives in the coroutine
        // and is checked before any member is read.
        QPointer<RoomBridge> alive = bridge;
        if (bridge->isReady)
            co_return;
        auto loading = qCoro(bridge, &RoomBridge::readied, pageLimit);
        const auto ready = co_await std::move(loading);
        if (!alive)
            throw RoomFailure(QStringLiteral("комната закрыта"));
        // The flag is read as well as the result, so a page that became ready just as the limit
        // ran out still counts as loaded.
        if (!ready && !bridge->isReady)
            throw RoomFailure(QStringLiteral("страница комнаты не загрузилась"));
    }

    // Sends one command and waits for its reply; its value, or RoomFailure with the page's text.
    QCoro::Task<QString> run(QJsonObject command)
    {
        QPointer<RoomBridge> alive = bridge;
        // Kept in a local, since further commands may raise the counter while this one waits.
        const int id = ++_commands;
        command.insert(QStringLiteral("id"), id);
        Q_EMIT bridge->command(QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
        const auto started = std::chrono::steady_clock::now();
        while (true) {
            // Replies to other commands wake this loop too, so the wait is shortened by the time
            // already spent: if one comes after 10 s, the next wait is 20 s at most. Waiting the
            // full limit each time could go on without end in a busy room.
            const auto left = commandLimit - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            if (left <= 0ms)
                throw RoomFailure(QStringLiteral("комната не ответила"));
            auto waiting = qCoro(alive.data(), &RoomBridge::replied, left);
            const std::optional<QJsonObject> reply = co_await std::move(waiting);
            if (!alive)
                throw RoomFailure(QStringLiteral("комната закрыта"));
            // Nothing came in time, or the reply is another command's. Both go back to the top,
            // where the time left decides between waiting again and giving up.
            if (!reply || reply->value(QLatin1String("id")).toInt() != id)
                continue;
            if (!reply->value(QLatin1String("ok")).toBool())
                throw RoomFailure(reply->value(QLatin1String("error")).toString());
            // The value is text in all cases: a JSON snapshot, an id, a description or a data URL,
            // which the caller takes apart. A missing value gives an empty string.
            co_return reply->value(QLatin1String("value")).toString();
        }
    }

    // Parent of the profile, the bridge and the page, and the context of the clients' event
    // connections, which therefore end with the link.
    QObject owner;
    RoomBridge *bridge = nullptr;

private:
    QWebEngineProfile *_profile = nullptr;
    RoomPage *_page = nullptr;
    // Raised before use, so the first id is 1; 0, read from a reply without an id, and the tiles'
    // -1 stay free.
    int _commands = 0;
};

// Undoes only the base64: the result is still an encoded image file, not pixels. Without a comma
// the search gives -1 and the whole text is decoded.
QByteArray pictureBytes(const QString &dataUrl)
{
    const qsizetype comma = dataUrl.indexOf(QLatin1Char(','));
    return QByteArray::fromBase64(dataUrl.mid(comma + 1).toLatin1());
}

// Keeps a local copy of the room, refreshed from snapshots the page sends with its replies and
// events, so the getters answer at once without asking the page.
class WebRoomClient final : public RoomClient {
public:
    WebRoomClient()
    {
        QObject::connect(_link.bridge, &RoomBridge::evented, &_link.owner, [this](const QJsonObject &event) { _onEvent(event); });
    }

    void setListener(std::function<void(const RoomEvent &)> listener) override { _listener = std::move(listener); }

    QCoro::Task<void> connect(QString url, QString token) override
    {
        // The page has to be listening before the command is sent, or the command would be lost
        // and the join would fail only at the limit.
        auto loading = _link.loaded();
        co_await std::move(loading);
        // The token goes to the page in this one command and nowhere else.
        auto connecting = _run({{QStringLiteral("op"), QStringLiteral("connect")}, {QStringLiteral("url"), url}, {QStringLiteral("token"), token}});
        const QString snapshot = co_await std::move(connecting);
        // Stored before the task finishes, so the caller can read the participants right after
        // awaiting it.
        _apply(QJsonDocument::fromJson(snapshot.toUtf8()).object());
    }

    QCoro::Task<void> disconnect() override
    {
        // A page that never reported has no room to leave, and the command would wait out its
        // whole limit for a reply.
        if (!_link.bridge->isReady)
            co_return;
        auto leaving = _run({{QStringLiteral("op"), QStringLiteral("disconnect")}});
        co_await std::move(leaving);
    }

    bool recording() const override { return _recording; }
    QString metadata() const override { return _metadata; }
    RoomParticipant local() const override { return _local; }
    QList<RoomParticipant> remotes() const override { return _remotes; }

    // The three switches do not wait for the page to load, so they come after connect. Each reply
    // brings a fresh snapshot, and the getters show the new state once the task is done.
    QCoro::Task<void> setMicrophone(bool on) override { return _switch(QStringLiteral("microphone"), on); }
    QCoro::Task<void> setCamera(bool on) override { return _switch(QStringLiteral("camera"), on); }
    QCoro::Task<void> setScreenShare(bool on) override { return _switch(QStringLiteral("screen"), on); }

    QCoro::Task<QByteArray> grabFrame(QString trackSid) override
    {
        auto grabbing = _run({{QStringLiteral("op"), QStringLiteral("grab")}, {QStringLiteral("sid"), trackSid}});
        const QString picture = co_await std::move(grabbing);
        co_return pictureBytes(picture);
    }

    // The tile belongs to the given parent, and may outlive this client: it then keeps its last
    // frame.
    QWidget *renderer(const QString &trackSid, bool mirror, QWidget *parent) override { return new TrackTile(_link.bridge, trackSid, mirror, parent); }

private:
    QCoro::Task<void> _switch(QString op, bool on)
    {
        auto switching = _run({{QStringLiteral("op"), op}, {QStringLiteral("on"), on}});
        const QString snapshot = co_await std::move(switching);
        _apply(QJsonDocument::fromJson(snapshot.toUtf8()).object());
    }

    QCoro::Task<QString> _run(QJsonObject command) { return _link.run(std::move(command)); }

    // Replaces the whole copy, remotes included, so whoever left is gone without a separate
    // removal. An empty object means no snapshot came along and leaves the copy as it was.
    void _apply(const QJsonObject &room)
    {
        if (room.isEmpty())
            return;
        _recording = room.value(QLatin1String("recording")).toBool();
        _metadata = room.value(QLatin1String("metadata")).toString();
        _local = participantOf(room.value(QLatin1String("local")).toObject());
        _remotes.clear();
        for (const QJsonValue &remote : room.value(QLatin1String("remotes")).toArray())
            _remotes.append(participantOf(remote.toObject()));
    }

    void _onEvent(const QJsonObject &event)
    {
        // Before the listener is told, so that the getters it calls already agree with the event.
        _apply(event.value(QLatin1String("room")).toObject());
        const QString kind = event.value(QLatin1String("kind")).toString();
        // A kind not named below is still reported, with the defaults of a new RoomEvent, as the
        // snapshot may have changed with it.
        RoomEvent told;
        if (kind == QLatin1String("recording")) {
            told.kind = RoomEvent::Kind::recording;
            told.recording = event.value(QLatin1String("recording")).toBool();
        } else if (kind == QLatin1String("metadata")) {
            told.kind = RoomEvent::Kind::metadata;
            told.metadata = event.value(QLatin1String("metadata")).toString();
        } else if (kind == QLatin1String("speakers")) {
            told.kind = RoomEvent::Kind::speakers;
            for (const QJsonValue &speaker : event.value(QLatin1String("speakers")).toArray())
                told.speakers.append(speaker.toString());
        } else if (kind == QLatin1String("disconnected")) {
            told.kind = RoomEvent::Kind::disconnected;
        }
        if (_listener)
            _listener(told);
    }

    PageLink _link;
    std::function<void(const RoomEvent &)> _listener;
    bool _recording = false;
    QString _metadata;
    RoomParticipant _local;
    QList<RoomParticipant> _remotes;
};

// Carries only the ids and kinds of the tracks. The media itself stays in the page, and later
// commands refer to it by these ids.
RtcStream streamOf(const QJsonObject &object)
{
    RtcStream stream{object.value(QLatin1String("id")).toString(), {}};
    for (const QJsonValue &value : object.value(QLatin1String("tracks")).toArray()) {
        const QJsonObject track = value.toObject();
        stream.tracks.append({track.value(QLatin1String("id")).toString(), track.value(QLatin1String("kind")).toString()});
    }
    return stream;
}

// The browser's own WebRTC in a room page of its own, for the peer-to-peer meetings.
class WebRtcPageStack final : public WebRtcStack {
public:
    // Owns a page link of its own, so its commands and events do not mix with those of a room
    // client.
    WebRtcPageStack()
    {
        QObject::connect(_link.bridge, &RoomBridge::evented, &_link.owner, [this](const QJsonObject &event) { _onEvent(event); });
    }

    QCoro::Task<RtcStream> userMedia(int width, int height) override
    {
        return _stream({{QStringLiteral("op"), QStringLiteral("rtc_user_media")}, {QStringLiteral("width"), width}, {QStringLiteral("height"), height}});
    }
    QCoro::Task<RtcStream> displayMedia(int width, int height) override
    {
        return _stream({{QStringLiteral("op"), QStringLiteral("rtc_display_media")}, {QStringLiteral("width"), width}, {QStringLiteral("height"), height}});
    }
    QCoro::Task<void> addToStream(QString streamId, QString trackId) override
    {
        return _do({{QStringLiteral("op"), QStringLiteral("rtc_add_to_stream")}, {QStringLiteral("stream"), streamId}, {QStringLiteral("track"), trackId}});
    }
    QCoro::Task<void> stopTrack(QString trackId) override
    {
        return _do({{QStringLiteral("op"), QStringLiteral("rtc_stop_track")}, {QStringLiteral("track"), trackId}});
    }
    QCoro::Task<void> setEnabled(QString trackId, bool enabled) override
    {
        return _do({{QStringLiteral("op"), QStringLiteral("rtc_enable")}, {QStringLiteral("track"), trackId}, {QStringLiteral("on"), enabled}});
    }
    QCoro::Task<void> disposeStream(QString streamId) override
    {
        return _do({{QStringLiteral("op"), QStringLiteral("rtc_dispose_stream")}, {QStringLiteral("stream"), streamId}});
    }

    // The page names the connection. The listener is filed under that id, which later calls pass
    // back and the page's events carry.
    QCoro::Task<QString> createConnection(QStringList stunUrls, RtcConnectionListener listener) override
    {
        auto loading = _link.loaded();
        co_await std::move(loading);
        auto connecting = _link.run({{QStringLiteral("op"), QStringLiteral("rtc_connect")}, {QStringLiteral("stun"), QJsonArray::fromStringList(stunUrls)}});
        const QString id = co_await std::move(connecting);
        _listeners.insert(id, std::move(listener));
        co_return id;
    }
    QCoro::Task<void> addTrack(QString connectionId, QString trackId, QString streamId) override
    {
        return _do({{QStringLiteral("op"), QStringLiteral("rtc_add_track")}, {QStringLiteral("connection"), connectionId},
                    {QStringLiteral("track"), trackId}, {QStringLiteral("stream"), streamId}});
    }
    QCoro::Task<QString> createOffer(QString connectionId) override
    {
        return _link.run({{QStringLiteral("op"), QStringLiteral("rtc_offer")}, {QStringLiteral("connection"), connectionId}});
    }
    QCoro::Task<QString> createAnswer(QString connectionId) override
    {
        return _link.run({{QStringLiteral("op"), QStringLiteral("rtc_answer")}, {QStringLiteral("connection"), connectionId}});
    }
    QCoro::Task<void> setRemoteDescription(QString connectionId, QString type, QString sdp) override
    {
        return _do({{QStringLiteral("op"), QStringLiteral("rtc_remote")}, {QStringLiteral("connection"), connectionId},
                    {QStringLiteral("type"), type}, {QStringLiteral("sdp"), sdp}});
    }
    QCoro::Task<void> addCandidate(QString connectionId, RtcCandidate candidate) override
    {
        // Absent fields go out as null rather than as "" or 0, because 0 is a real line index: it
        // means the first media section.
        return _do({{QStringLiteral("op"), QStringLiteral("rtc_candidate")}, {QStringLiteral("connection"), connectionId},
                    {QStringLiteral("candidate"), candidate.candidate},
                    {QStringLiteral("sdpMid"), candidate.sdpMid ? QJsonValue(*candidate.sdpMid) : QJsonValue()},
                    {QStringLiteral("sdpMLineIndex"), candidate.sdpMLineIndex ? QJsonValue(*candidate.sdpMLineIndex) : QJsonValue()}});
    }
    QCoro::Task<void> replaceVideo(QString connectionId, QString trackId) override
    {
        return _do({{QStringLiteral("op"), QStringLiteral("rtc_replace_video")}, {QStringLiteral("connection"), connectionId}, {QStringLiteral("track"), trackId}});
    }
    QCoro::Task<void> closeConnection(QString connectionId) override
    {
        // Dropped before the page is told, so events still on their way for this connection find
        // no listener and are ignored.
        _listeners.remove(connectionId);
        return _do({{QStringLiteral("op"), QStringLiteral("rtc_close")}, {QStringLiteral("connection"), connectionId}});
    }

    QCoro::Task<QByteArray> grabFrame(QString trackId) override
    {
        // Uses the same page command as the room client, so the track id goes in the field "sid".
        auto grabbing = _link.run({{QStringLiteral("op"), QStringLiteral("grab")}, {QStringLiteral("sid"), trackId}});
        const QString picture = co_await std::move(grabbing);
        co_return pictureBytes(picture);
    }
    QWidget *renderer(const QString &trackId, bool mirror, QWidget *parent) override { return new TrackTile(_link.bridge, trackId, mirror, parent); }

private:
    // Waits for the page first, since asking for the camera or the screen may be the very first
    // use of this stack, before any connection exists.
    QCoro::Task<RtcStream> _stream(QJsonObject command)
    {
        auto loading = _link.loaded();
        co_await std::move(loading);
        auto asking = _link.run(std::move(command));
        const QString stream = co_await std::move(asking);
        co_return streamOf(QJsonDocument::fromJson(stream.toUtf8()).object());
    }
    // For commands whose value is of no interest. A refusal by the page or a timeout still reaches
    // the caller as RoomFailure.
    QCoro::Task<void> _do(QJsonObject command)
    {
        auto running = _link.run(std::move(command));
        co_await std::move(running);
    }

    void _onEvent(const QJsonObject &event)
    {
        // Only events marked as peer-to-peer concern this class; the lookup below then drops those
        // of unknown or closed connections.
        if (!event.value(QLatin1String("mesh")).toBool())
            return;
        // A copy: what the listener does may close the connection and drop it from the map.
        const auto found = _listeners.constFind(event.value(QLatin1String("connection")).toString());
        if (found == _listeners.cend())
            return;
        const RtcConnectionListener listener = *found;
        const QString kind = event.value(QLatin1String("kind")).toString();
        // The callbacks are optional: an event whose callback is not set is skipped.
        if (kind == QLatin1String("candidate") && listener.candidate) {
            RtcCandidate candidate{event.value(QLatin1String("candidate")).toString(), std::nullopt, std::nullopt};
            // The types are checked so that null or a missing field stays empty, and is not turned
            // into "" or line index 0.
            if (event.value(QLatin1String("sdpMid")).isString())
                candidate.sdpMid = event.value(QLatin1String("sdpMid")).toString();
            if (event.value(QLatin1String("sdpMLineIndex")).isDouble())
                candidate.sdpMLineIndex = event.value(QLatin1String("sdpMLineIndex")).toInt();
            listener.candidate(candidate);
        } else if (kind == QLatin1String("track") && listener.track) {
            QList<RtcStream> streams;
            for (const QJsonValue &stream : event.value(QLatin1String("streams")).toArray())
                streams << streamOf(stream.toObject());
            listener.track(streams);
        }
    }

    PageLink _link;
    // By connection id, from the reply of createConnection until closeConnection.
    QHash<QString, RtcConnectionListener> _listeners;
};

} // namespace

// Qt's own, exported by Qt GUI.
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

// The browser engine draws through the application's shared GL context, which Qt makes only when
// asked before the application starts; it is made here instead, on the first page, so a start
// without a meeting pays nothing for it. Without GL (offscreen) the engine draws in software.
void makeSharedContext()
{
    // Made once for the process: later calls find the context, including one Qt made itself at the
    // start, and leave it alone.
    if (!qt_gl_global_share_context()) {
        auto *shared = new QOpenGLContext(QCoreApplication::instance());
        shared->create();
        qt_gl_set_global_share_context(shared);
    }
}

} // namespace

// C linkage gives the function a plain name that can be looked up once the library is loaded. The
// context is made first because the client's constructor already creates the page. The caller owns
// the object returned.
extern "C" Q_DECL_EXPORT RoomClient *trelk_room_client()
{
    makeSharedContext();
    return new WebRoomClient;
}

// Each call gives a new stack with its own page, owned by the caller; only the GL context is
// shared.
extern "C" Q_DECL_EXPORT WebRtcStack *trelk_web_rtc_stack()
{
    makeSharedContext();
    return new WebRtcPageStack;
}

#include "web_room_client.moc"
