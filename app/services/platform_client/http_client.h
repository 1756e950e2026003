#pragma once

#include "core/net_caps.h"
#include "services/platform_client/http_headers.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

// One reply that arrived with an HTTP status (any status).
struct HttpResponse {
    int status = 0;
    QByteArray body;
};

// Upload progress from 0.0 to 1.0.
using ProgressCallback = std::function<void(double)>;

// A file sent as one part of a multipart form; its bytes are read off the UI thread when the request is sent.
struct FilePart {
    QString field;    // the form field
    QString path;     // the file on disk
    QString fileName; // the name the server sees
    qint64 length = 0; // the file's length when the part was made
    std::function<void()> prepare; // run on the worker just before the file is read, when given
    QByteArray bytes;              // sent as they are when `path` is empty
};

struct MultipartForm {
    QList<QPair<QString, QString>> fields; // text fields, sent before the files
    QList<FilePart> files;
};

// Counts upload progress: at most one report per 102,400 bytes, and always a last one with 1.0.
class UploadProgress {
public:
    static constexpr qint64 reportStep = 102400;
    explicit UploadProgress(ProgressCallback onProgress);
    void sent(qint64 bytesSent, qint64 total);

private:
    ProgressCallback _onProgress;
    qint64 _reported = 0;
};

// How long a request may go without a moving byte before it fails as a time-out.
enum class Silence {
    Limited,      // the silence limit throughout: nothing else bounds the request
    UntilHeaders, // the limit until the reply's headers arrive, none after: a stream meant to stay open
    None,         // no limit: the platform computes the reply for long (a caller's own limit may bound it)
};

// The program's HTTP client, over one network manager per thread, so connections are reused.
// A request reaches the server once: Qt's own resend after a connection that closed before the reply is
// refused, so only the callers' rules try again. Redirects are followed; a hop to another origin
// (scheme, host, port) carries neither "Authorization" nor the "X-Trelk-" headers.
// A request that fails below HTTP throws NetworkException; a reply with a status never throws here.
class HttpClient {
public:
    static constexpr std::chrono::milliseconds silenceLimit{60000};

    // Sends one request with an optional body; returns the status and the whole body. A body past the
    // cap (declared or as it arrives) ends the request with TooLargeError and is not kept.
    static QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body = {},
                                          Silence silence = Silence::Limited, netcaps::Cap cap = netcaps::Cap::api);
    // POSTs a multipart form (the client sets the content type with its boundary); progress is optional.
    static QCoro::Task<HttpResponse> sendMultipart(QUrl url, HttpHeaders headers, MultipartForm form,
                                                   ProgressCallback onProgress = {},
                                                   Silence silence = Silence::Limited, netcaps::Cap cap = netcaps::Cap::api);
    // GETs into `target`: a status below 400 streams the bytes into it and replaces it when complete;
    // another status is returned without reading the body and leaves the target as it was.
    static QCoro::Task<int> download(QUrl url, HttpHeaders headers, QString target);

    // The network manager of the calling thread, for every HTTP request of the program.
    static QNetworkAccessManager &manager();

    // Its waits; tests shorten them and put them back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds silence = silenceLimit;
    };
    static Limits &limits();
};

// Keeps what a reply of the caller's own network request brings, never past the cap: past its declared
// length or its bytes the reply is aborted and body() throws TooLargeError. Made as soon as the
// request is sent, before the event loop runs; lives no longer than the reply.
class CappedReply {
public:
    CappedReply(QNetworkReply *reply, netcaps::Cap cap);
    ~CappedReply();
    CappedReply(const CappedReply &) = delete;
    CappedReply &operator=(const CappedReply &) = delete;
    // The whole body, once the reply has finished.
    QByteArray body();

private:
    void take();
    QNetworkReply *_reply;
    qint64 _cap;
    QByteArray _held;
    bool _tooLarge = false;
    QMetaObject::Connection _length;
    QMetaObject::Connection _bytes;
};

// A request whose reply is read piece by piece as it arrives, for downloads and logs that must not be held
// in memory whole. The request starts when the stream is made and is dropped with the stream.
class HttpStream {
public:
    // `upload`, when given, is sent as the body as it is read; it must outlive the stream.
    HttpStream(QByteArray method, QUrl url, HttpHeaders headers, QIODevice *upload = nullptr,
               Silence silence = Silence::Limited);
    ~HttpStream();
    HttpStream(const HttpStream &) = delete;
    HttpStream &operator=(const HttpStream &) = delete;

    // Waits for the status and headers; throws NetworkException when no reply with a status arrives.
    QCoro::Task<int> head();
    // The reply's Content-Length; -1 when it gives none.
    qint64 contentLength() const;
    // A header of the reply; empty when absent.
    QByteArray header(const QByteArray &name) const;
    // The next piece of the body, or an empty array once the reply is complete; throws NetworkException
    // when the reply breaks off or falls silent.
    QCoro::Task<QByteArray> next();
    // The rest of the body; past the cap the request ends with TooLargeError.
    QCoro::Task<QByteArray> readAll(netcaps::Cap cap);
    // Ends the request under way; a waiting head() or next() then fails as a network failure.
    void abort();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Ends a stream from outside while its reader waits for the next piece: the reader's wait then fails as a
// network failure, and the request is gone at once rather than at the stream's next piece.
class StreamStop {
public:
    void stop();
    bool stopped() const { return _stopped; }

    // Held by the code that owns the stream, for as long as the stream lives.
    class Watch {
    public:
        Watch(const std::shared_ptr<StreamStop> &stop, HttpStream &stream);
        ~Watch();
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;

    private:
        std::shared_ptr<StreamStop> _stop;
    };

private:
    HttpStream *_stream = nullptr;
    bool _stopped = false;
};
