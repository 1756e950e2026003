#pragma once

#include "core/app_error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

// One track of a media stream: its id in the stack and "audio" or "video".
struct RtcTrack {
    QString id;
    QString kind;
    bool video() const { return kind == QLatin1String("video"); }
};

// A media stream as the stack holds it: local media, a screen capture or a peer's remote stream.
struct RtcStream {
    QString id;
    QList<RtcTrack> tracks;

    QList<RtcTrack> ofKind(const QString &kind) const
    {
        QList<RtcTrack> found;
        for (const RtcTrack &track : tracks)
            if (track.kind == kind)
                found << track;
        return found;
    }
    std::optional<RtcTrack> firstVideo() const
    {
        for (const RtcTrack &track : tracks)
            if (track.video())
                return track;
        return std::nullopt;
    }
};

struct RtcCandidate {
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<int> sdpMLineIndex;
};

// What one peer connection reports: its local ICE candidates and the remote tracks with their streams.
struct RtcConnectionListener {
    std::function<void(const RtcCandidate &)> candidate;
    std::function<void(const QList<RtcStream> &)> track;
};

// A WebRTC stack failure; the text is the stack's own.
class RtcFailure : public AppError {
public:
    using AppError::AppError;
};

// The browser-side WebRTC of the peer-to-peer meetings: user and display media, peer connections,
// senders, remote tracks, renderers and frame grabs. Header-only: the real stack lives in the library
// app_room (loaded on first use), which sees none of the module's symbols. Every task throws RtcFailure.
class WebRtcStack {
public:
    virtual ~WebRtcStack() = default;

    virtual QCoro::Task<RtcStream> userMedia(int width, int height) = 0;
    // Video only.
    virtual QCoro::Task<RtcStream> displayMedia(int width, int height) = 0;
    // The stream then carries the track as well (the track is not copied).
    virtual QCoro::Task<void> addToStream(QString streamId, QString trackId) = 0;
    virtual QCoro::Task<void> stopTrack(QString trackId) = 0;
    virtual QCoro::Task<void> setEnabled(QString trackId, bool enabled) = 0;
    virtual QCoro::Task<void> disposeStream(QString streamId) = 0;

    // A new peer connection with these STUN addresses; returns its id.
    virtual QCoro::Task<QString> createConnection(QStringList stunUrls, RtcConnectionListener listener) = 0;
    virtual QCoro::Task<void> addTrack(QString connectionId, QString trackId, QString streamId) = 0;
    // Creates the description and sets it as the local one; returns its SDP text.
    virtual QCoro::Task<QString> createOffer(QString connectionId) = 0;
    virtual QCoro::Task<QString> createAnswer(QString connectionId) = 0;
    virtual QCoro::Task<void> setRemoteDescription(QString connectionId, QString type, QString sdp) = 0;
    virtual QCoro::Task<void> addCandidate(QString connectionId, RtcCandidate candidate) = 0;
    // Every video sender of the connection sends this track instead (none: sends nothing).
    virtual QCoro::Task<void> replaceVideo(QString connectionId, QString trackId) = 0;
    virtual QCoro::Task<void> closeConnection(QString connectionId) = 0;

    // One frame of a video track as PNG bytes.
    virtual QCoro::Task<QByteArray> grabFrame(QString trackId) = 0;
    // A widget that shows the track fitted inside itself, mirrored when asked.
    virtual QWidget *renderer(const QString &trackId, bool mirror, QWidget *parent) = 0;
};

using WebRtcStackEntry = WebRtcStack *(*)();
inline constexpr char webRtcStackEntryName[] = "trelk_web_rtc_stack";
