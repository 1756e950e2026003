/*
 * Stands in for the WebRTC stack in tests: calls that do media or connection work are noted as
 * lines of text in one process-wide script and answered with made-up ids. A test calls useFakeRtc
 * first, which empties the script and installs the stack factory, then sets failures or a delay,
 * drives the service and reads the noted calls back. Listeners are kept in the script by
 * connection id, so remoteTrack can play the far side. The stack object holds no state of its own,
 * so several stacks share the same counters and records.
 */
#pragma once

#include "services/meetings/conference_service.h"
#include "services/meetings/web_rtc_stack.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>

namespace testenv {

// What the scripted stack did and is told to do, shared by every stack the service makes.
struct FakeRtcScript {
    // "media", "display", "add <stream> <track>", "stop <track>", "enable <track> on|off", "dispose <stream>",
    // "connect <conn> <stun…>", "track <conn> <track> <stream>", "offer <conn>", "answer <conn>",
    // "remote <conn> <type> <sdp>", "candidate <conn> <candidate> <mid> <index>", "replace <conn> <track>",
    // "close <conn>", "grab <track>".
    QStringList calls;
    // Non-empty text here, or in the two fields below, makes the matching request throw RtcFailure
    // with that text. The call is noted before the throw, so a failed attempt still shows in
    // calls.
    QString mediaFailure;
    QString displayFailure;
    QString grabFailure;
    // Makes each connection wait this long, so frames for one peer overlap.
    int connectDelayMs = 0;
    // One counter serves camera and screen alike: a camera followed by a screen gives cam1 and
    // screen2, not screen1.
    int streams = 0;
    int connections = 0;
    // Keyed by connection id. An entry exists from the end of createConnection until
    // closeConnection.
    QHash<QString, RtcConnectionListener> listeners;
    // Tracks per connection as the fake's senders carry them.
    QHash<QString, QStringList> senders;

    // Assigning a fresh value puts each field back to its default, so a field added later is reset
    // without touching this line.
    void reset() { *this = FakeRtcScript(); }
    // Plain text match, in call order. "track pc1" also picks up "track pc10 ...", so end the
    // prefix with a space where another word follows.
    QStringList callsStarting(const QString &prefix) const
    {
        QStringList found;
        for (const QString &call : calls)
            if (call.startsWith(prefix))
                found << call;
        return found;
    }
};

inline FakeRtcScript &rtcScript()
{
    // A static inside an inline function is one object for the whole program, so test code and the
    // stack see the same script from any source file.
    static FakeRtcScript script;
    return script;
}

// The PNG frame the scripted stack grabs of a track: a picture of its own colour.
inline QByteArray fakeFrame(const QString &track)
{
    QImage picture(320, 180, QImage::Format_RGB32);
    // The remainder is taken on the unsigned hash, so the hue stays within 0 to 359. Equal track
    // names give equal colours, while two different names can still share one.
    picture.fill(QColor::fromHsv(int(qHash(track) % 360), 120, 200));
    QByteArray bytes;
    // The buffer writes straight into bytes, which holds the encoded picture once save returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

class FakeWebRtcStack final : public WebRtcStack {
public:
    QCoro::Task<RtcStream> userMedia(int width, int height) override
    {
        rtcScript().calls << QStringLiteral("media %1x%2").arg(width).arg(height);
        if (!rtcScript().mediaFailure.isEmpty())
            throw RtcFailure(rtcScript().mediaFailure);
        // Numbered after the failure check, so a refused request uses up no number: the first
        // success is still cam1 with mic1 and vid1.
        const int n = ++rtcScript().streams;
        // The "mic" prefix matters beyond looks, because replaceVideo uses it to tell audio from
        // video.
        co_return RtcStream{QStringLiteral("cam%1").arg(n), {{QStringLiteral("mic%1").arg(n), QStringLiteral("audio")}, {QStringLiteral("vid%1").arg(n), QStringLiteral("video")}}};
    }
    // The requested size is neither noted nor used.
    QCoro::Task<RtcStream> displayMedia(int, int) override
    {
        rtcScript().calls << QStringLiteral("display");
        if (!rtcScript().displayFailure.isEmpty())
            throw RtcFailure(rtcScript().displayFailure);
        const int n = ++rtcScript().streams;
        co_return RtcStream{QStringLiteral("screen%1").arg(n), {{QStringLiteral("scr%1").arg(n), QStringLiteral("video")}}};
    }
    QCoro::Task<void> addToStream(QString stream, QString track) override
    {
        rtcScript().calls << QStringLiteral("add %1 %2").arg(stream, track);
        co_return;
    }
    QCoro::Task<void> stopTrack(QString track) override
    {
        rtcScript().calls << QStringLiteral("stop %1").arg(track);
        co_return;
    }
    QCoro::Task<void> setEnabled(QString track, bool on) override
    {
        rtcScript().calls << QStringLiteral("enable %1 %2").arg(track, on ? QStringLiteral("on") : QStringLiteral("off"));
        co_return;
    }
    QCoro::Task<void> disposeStream(QString stream) override
    {
        rtcScript().calls << QStringLiteral("dispose %1").arg(stream);
        co_return;
    }
    QCoro::Task<QString> createConnection(QStringList stun, RtcConnectionListener listener) override
    {
        // The id is taken before the wait, so overlapping calls get distinct ids in the order they
        // were made.
        const QString id = QStringLiteral("pc%1").arg(++rtcScript().connections);
        // With no STUN servers the second part is empty, and trimming leaves "connect pc1" with no
        // trailing space.
        rtcScript().calls << QStringLiteral("connect %1 %2").arg(id, stun.join(QLatin1Char(' '))).trimmed();
        if (rtcScript().connectDelayMs > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(rtcScript().connectDelayMs);
            co_await timer;
        }
        // Registered after the delay, so a remoteTrack sent while the connection is still being
        // made finds no listener and is dropped.
        rtcScript().listeners.insert(id, std::move(listener));
        co_return id;
    }
    QCoro::Task<void> addTrack(QString conn, QString track, QString stream) override
    {
        rtcScript().calls << QStringLiteral("track %1 %2 %3").arg(conn, track, stream);
        rtcScript().senders[conn] << track;
        co_return;
    }
    QCoro::Task<QString> createOffer(QString conn) override
    {
        rtcScript().calls << QStringLiteral("offer %1").arg(conn);
        // The description carries the connection id, so a test can tell whose offer reached the
        // other side: pc1 gives "offer-of-pc1".
        co_return QStringLiteral("offer-of-") + conn;
    }
    QCoro::Task<QString> createAnswer(QString conn) override
    {
        rtcScript().calls << QStringLiteral("answer %1").arg(conn);
        co_return QStringLiteral("answer-of-") + conn;
    }
    QCoro::Task<void> setRemoteDescription(QString conn, QString type, QString sdp) override
    {
        rtcScript().calls << QStringLiteral("remote %1 %2 %3").arg(conn, type, sdp);
        co_return;
    }
    QCoro::Task<void> addCandidate(QString conn, RtcCandidate candidate) override
    {
        // A missing mid or index is written as "-", which keeps the word positions fixed: mid 0
        // without an index ends in "0 -".
        rtcScript().calls << QStringLiteral("candidate %1 %2 %3 %4")
                                 .arg(conn, candidate.candidate, candidate.sdpMid.value_or(QStringLiteral("-")),
                                      candidate.sdpMLineIndex ? QString::number(*candidate.sdpMLineIndex) : QStringLiteral("-"));
        co_return;
    }
    QCoro::Task<void> replaceVideo(QString conn, QString track) override
    {
        rtcScript().calls << QStringLiteral("replace %1 %2").arg(conn, track);
        QStringList &carried = rtcScript().senders[conn];
        // Each entry that is not a microphone becomes the new track: mic1, vid1 replaced with scr2
        // gives mic1, scr2. A connection with no video keeps its list as it was.
        for (QString &sent : carried)
            if (!sent.startsWith(QLatin1String("mic")))
                sent = track;
        co_return;
    }
    QCoro::Task<void> closeConnection(QString conn) override
    {
        rtcScript().calls << QStringLiteral("close %1").arg(conn);
        // The senders entry stays, so a test can still see what a closed connection carried.
        rtcScript().listeners.remove(conn);
        co_return;
    }
    QCoro::Task<QByteArray> grabFrame(QString track) override
    {
        rtcScript().calls << QStringLiteral("grab %1").arg(track);
        if (!rtcScript().grabFailure.isEmpty())
            throw RtcFailure(rtcScript().grabFailure);
        co_return fakeFrame(track);
    }
    QWidget *renderer(const QString &track, bool mirror, QWidget *parent) override
    {
        auto *widget = new QWidget(parent);
        widget->setObjectName(QStringLiteral("renderer"));
        // The track and mirror flag are kept as properties, so a test can find the widget by its
        // object name and check what it was asked to show.
        widget->setProperty("sid", track);
        widget->setProperty("mirror", mirror);
        widget->setStyleSheet(QStringLiteral("background: #406080;"));
        return widget;
    }
};

// The service over a fresh scripted stack, with no STUN servers.
inline void useFakeRtc()
{
    rtcScript().reset();
    ConferenceService::setStackFactory([]() -> QCoro::Task<std::unique_ptr<WebRtcStack>> { co_return std::make_unique<FakeWebRtcStack>(); }, {});
}

// A remote stream arriving on a connection, as the stack reports it.
inline void remoteTrack(const QString &conn, const RtcStream &stream)
{
    // The listener is copied out of the hash, so a callback may close its own connection without
    // destroying the function being run. An unknown or closed id yields a default listener, and
    // the check on track then skips the call.
    if (const auto listener = rtcScript().listeners.value(conn); listener.track)
        listener.track({stream});
}

} // namespace testenv
