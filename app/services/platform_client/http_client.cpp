#include "services/platform_client/http_client.h"

#include "core/app_error.h"
#include "core/wake.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/platform_client/download_file.h"
#include "services/platform_client/network_exception.h"
#include "services/platform_client/request_abort.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

// What a request sent under an abort registers with it.
struct RequestAbortState {
    bool aborted = false;
    int nextId = 0;
    QMap<int, std::function<void()>> onAbort;
};

namespace {

std::shared_ptr<RequestAbortState> &currentAbort()
{
    static thread_local std::shared_ptr<RequestAbortState> current;
    return current;
}

NetworkException::Kind kindOf(QNetworkReply::NetworkError error)
{
    using E = QNetworkReply;
    switch (error) {
    case E::RemoteHostClosedError:
    case E::ProxyConnectionClosedError:
    case E::ContentReSendError:
        return NetworkException::Kind::Connection;
    case E::ConnectionRefusedError:
    case E::HostNotFoundError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::UnknownNetworkError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyNotFoundError:
        return NetworkException::Kind::Socket;
    case E::TimeoutError:
    case E::ProxyTimeoutError:
        return NetworkException::Kind::TimeOut;
    case E::SslHandshakeFailedError:
        return NetworkException::Kind::Tls;
    default:
        return NetworkException::Kind::Other;
    }
}

// Words the common error block recognises, in place of the client's own wording where it has them.
QString reasonOf(const QNetworkReply *reply, const QUrl &url)
{
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError:
        return QStringLiteral("Connection closed before full header was received");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Failed host lookup: '%1'").arg(url.host());
    case QNetworkReply::TimeoutError:
        return QStringLiteral("Connection timed out");
    default:
        return reply->errorString();
    }
}

bool belowHttp(QNetworkReply::NetworkError error)
{
    // Qt's codes 1-99 are the network's and 101-199 the proxy's; the others come with an HTTP status
    // (400 is reported as a protocol error) or, without one, are caught by the status check.
    return (error != QNetworkReply::NoError && error < 200) || error == QNetworkReply::ContentReSendError;
}

// A request body that can be read only once. Qt sends a request again by itself when the connection
// closes before any reply byte; with this body it fails instead, so the request reaches the server at
// most once. Every request carries one, an empty one included.
class OnceBody : public QIODevice {
public:
    // Reads `source`, which must outlive the body; or, with none, the given bytes.
    OnceBody(QIODevice *source, QByteArray bytes, QObject *parent)
        : QIODevice(parent)
        , _source(source ? source : &_own)
    {
        if (!source) {
            _own.setData(bytes);
            _own.open(QIODevice::ReadOnly);
        }
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return _source->bytesAvailable() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = _source->read(data, maxSize);
        return count <= 0 ? -1 : count; // -1: the end, as a sequential device says it
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QBuffer _own;
    QIODevice *_source;
};

// A file part that can be sent once: Qt resends a multipart body only when every part rewinds, so a
// part that refuses to rewind once read turns a silent second upload into a failure.
class OnceFilePart : public QBuffer {
public:
    using QBuffer::QBuffer;
    bool reset() override { return pos() == 0 && QBuffer::reset(); }
};

int defaultPort(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// The headers that name the user and this program to the platform.
bool privateHeader(const QString &name)
{
    return name.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0
        || name.startsWith(QLatin1String("X-Trelk-"), Qt::CaseInsensitive);
}

bool isRedirect(const QNetworkReply *reply)
{
    static const QList<int> redirects{301, 302, 303, 307, 308};
    return redirects.contains(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
        && reply->hasRawHeader("Location");
}

// One request with its redirect hops and its silence watch. Its replies and their bodies go later,
// never inside a signal of their own.
class Exchange {
public:
    Exchange(QByteArray method, QUrl url, HttpHeaders headers, Silence silence)
        : method(std::move(method))
        , url(std::move(url))
        , headers(std::move(headers))
        , mode(silence)
        , owner(new QObject)
        , silence(new QTimer(owner))
    {
        this->silence->setSingleShot(true);
        QObject::connect(this->silence, &QTimer::timeout, owner, [this] {
            silent = true;
            reply->abort();
        });
        if ((abortState = RequestAbort::current())) {
            cut = abortState->aborted;
            abortId = ++abortState->nextId;
            abortState->onAbort.insert(abortId, [this] {
                cut = true;
                if (reply && !reply->isFinished())
                    reply->abort();
            });
        }
    }
    ~Exchange()
    {
        if (abortState)
            abortState->onAbort.remove(abortId);
        silence->stop();
        if (reply)
            release(reply);
        owner->deleteLater();
    }
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    // The body: bytes, a device of the caller's (read as it is sent) or a multipart form.
    void send(QByteArray body)
    {
        bytes = std::move(body);
        attach(issue());
    }
    void send(QIODevice *device)
    {
        upload = device;
        attach(issue());
    }
    void send(QHttpMultiPart *form)
    {
        multipart = form;
        multipart->setParent(owner);
        attach(issue());
    }

    int status() const { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
    // The status and headers of the final reply (not of a redirect) are in.
    bool headersIn() const
    {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !isRedirect(reply);
    }
    bool finished() const { return reply->isFinished(); }

    QCoro::Task<void> finish()
    {
        while (!reply->isFinished())
            co_await wake.wait();
        silence->stop();
        throwBelowHttp();
    }

    void throwBelowHttp() const
    {
        if (cut)
            throw NetworkException(NetworkException::Kind::TimeOut, QStringLiteral("Request aborted at its time limit"), url);
        if (!refusal.isEmpty())
            throw NetworkException(NetworkException::Kind::Other, refusal, url);
        if (silent)
            throw NetworkException(NetworkException::Kind::TimeOut,
                                   QStringLiteral("Connection timed out: no data for %1 ms").arg(HttpClient::limits().silence.count()), url);
        if (belowHttp(reply->error()))
            throw NetworkException(kindOf(reply->error()), reasonOf(reply, url), url);
        if (status() <= 0)
            throw NetworkException(NetworkException::Kind::Other, reply->errorString(), url);
    }

    // Connects a caller's handlers to each reply, the first and every hop; `owner` is their context.
    std::function<void(QNetworkReply *)> onReply;

    QByteArray method;
    QUrl url;
    HttpHeaders headers;
    Silence mode;
    QObject *owner;
    QTimer *silence;
    QNetworkReply *reply = nullptr;
    Wake wake; // fires on every change of the reply, so a waiter checks it again
    bool silent = false;
    bool cut = false; // ended by the abort it was sent under

private:
    std::shared_ptr<RequestAbortState> abortState;
    int abortId = 0;

    // Wakes the waiter under the abort the request was sent under, so what the reply resumes stays
    // within it; nothing of this object is touched afterwards.
    void resume()
    {
        const RequestAbort::Scope scope(abortState);
        wake.fire();
    }

    QNetworkReply *issue()
    {
        QNetworkRequest request(url);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name.toUtf8(), value.toUtf8());
        // Every hop comes back here, so that its headers suit its origin.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkAccessManager &network = HttpClient::manager();
        if (multipart) {
            // Qt would drop the progress of a fast upload but its end; UploadProgress thins it out itself.
            request.setAttribute(QNetworkRequest::EmitAllUploadProgressSignalsAttribute, true);
            return network.post(request, multipart);
        }
        // Streamed from the once-only body, never buffered by Qt for a second send.
        if (!upload)
            request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        return network.sendCustomRequest(request, method, new OnceBody(upload, bytes, owner));
    }

    void attach(QNetworkReply *next)
    {
        reply = next;
        const auto changed = [this] { resume(); };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, owner, changed);
        QObject::connect(reply, &QNetworkReply::readyRead, owner, changed);
        QObject::connect(reply, &QNetworkReply::finished, owner, [this] {
            // Qt fails a 307 or 308 whose once-only body it cannot rewind; the hop sends a fresh one.
            const QNetworkReply::NetworkError error = reply->error();
            if (isRedirect(reply) && (error == QNetworkReply::NoError || error == QNetworkReply::ContentReSendError))
                hop(url.resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl()));
            else
                resume();
        });
        if (mode != Silence::None) {
            // Each moved byte restarts the limit; a stream meant to stay open has none once its headers are in.
            const auto moved = [this] {
                if (mode == Silence::UntilHeaders && headersIn())
                    silence->stop();
                else
                    silence->start(HttpClient::limits().silence);
            };
            QObject::connect(reply, &QNetworkReply::downloadProgress, owner, moved);
            QObject::connect(reply, &QNetworkReply::uploadProgress, owner, moved);
            QObject::connect(reply, &QNetworkReply::metaDataChanged, owner, moved);
            silence->start(HttpClient::limits().silence);
        }
        if (onReply)
            onReply(reply);
        if (cut)
            reply->abort();
    }

    void release(QNetworkReply *old)
    {
        QObject::disconnect(old, nullptr, owner, nullptr);
        old->deleteLater(); // deleting an unfinished reply aborts it
    }

    // A redirect comes as a finished reply; the program sends the next hop itself.
    void hop(const QUrl &target)
    {
        const int code = status();
        // As Qt follows them: 307 and 308 keep the method and body, everything else is asked again by GET.
        const bool keepsBody = code == 307 || code == 308;
        if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
            && target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            return refuse(QStringLiteral("Insecure redirect to %1").arg(target.toString()));
        if (--hopsLeft < 0)
            return refuse(QStringLiteral("Too many redirects"));
        if (keepsBody && (upload || multipart))
            return refuse(QStringLiteral("Redirect would send the body again"));
        if (!keepsBody && method != "HEAD") {
            method = QByteArrayLiteral("GET");
            bytes.clear();
            headers.removeIf([](const auto &header) {
                return header.first.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0;
            });
            upload = nullptr;
            multipart = nullptr;
        }
        if (!sameOrigin(url, target))
            headers.removeIf([](const auto &header) { return privateHeader(header.first); });
        url = target;
        release(reply);
        attach(issue());
        resume();
    }

    void refuse(QString reason)
    {
        refusal = std::move(reason);
        resume();
    }

    QByteArray bytes;
    QIODevice *upload = nullptr;
    QHttpMultiPart *multipart = nullptr;
    int hopsLeft = QNetworkRequest().maximumRedirectsAllowed();
    QString refusal;
};

QByteArray quotedName(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    bytes.replace("\r\n", "%0D%0A").replace('\r', "%0D").replace('\n', "%0A").replace('"', "%22");
    return '"' + bytes + '"';
}

} // namespace

RequestAbort::RequestAbort() : _state(std::make_shared<RequestAbortState>()) {}

void RequestAbort::abort()
{
    _state->aborted = true;
    // A request that ends here leaves the map; each is taken out before it is told.
    while (!_state->onAbort.isEmpty())
        _state->onAbort.take(_state->onAbort.firstKey())();
}

std::shared_ptr<RequestAbortState> RequestAbort::current() { return currentAbort(); }

RequestAbort::Scope::Scope(RequestAbort &abort) : _previous(std::exchange(currentAbort(), abort._state)) {}

RequestAbort::Scope::Scope(std::shared_ptr<RequestAbortState> state) : _previous(std::exchange(currentAbort(), std::move(state))) {}

RequestAbort::Scope::~Scope() { currentAbort() = std::move(_previous); }

UploadProgress::UploadProgress(ProgressCallback onProgress)
    : _onProgress(std::move(onProgress))
{
}

void UploadProgress::sent(qint64 bytesSent, qint64 total)
{
    if (!_onProgress || total < 1 || bytesSent <= _reported)
        return;
    if (bytesSent - _reported < reportStep && bytesSent < total)
        return;
    _reported = bytesSent;
    _onProgress(std::clamp(double(bytesSent) / double(total), 0.0, 1.0));
}

HttpClient::Limits &HttpClient::limits()
{
    static Limits all;
    return all;
}

QNetworkAccessManager &HttpClient::manager()
{
    static thread_local QPointer<QNetworkAccessManager> shared;
    if (!shared) {
        shared = new QNetworkAccessManager;
        const QCoreApplication *app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread()) {
            // Early in the application's end, while Qt's network plugins are still there.
            qAddPostRoutine([] { delete shared.data(); });
        } else {
            QObject::connect(QThread::currentThread(), &QThread::finished, shared.data(), &QObject::deleteLater);
        }
    }
    return *shared;
}

QCoro::Task<HttpResponse> HttpClient::send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body,
                                           Silence silence)
{
    Exchange exchange(method, url, headers, silence);
    exchange.send(body);
    co_await exchange.finish();
    co_return HttpResponse{exchange.status(), exchange.reply->readAll()};
}

QCoro::Task<HttpResponse> HttpClient::sendMultipart(QUrl url, HttpHeaders headers, MultipartForm form,
                                                    ProgressCallback onProgress, Silence silence)
{
    Exchange exchange("POST", url, headers, silence);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType, exchange.owner);
    for (const auto &[name, value] : form.fields) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=" + quotedName(name));
        part.setBody(value.toUtf8());
        multipart->append(part);
    }
    for (const FilePart &file : form.files) {
        // The user's file is read off the UI thread before the request starts; FileError when refused.
        const QString path = file.path;
        const std::function<void()> prepare = file.prepare;
        QByteArray bytes = file.bytes;
        if (!path.isEmpty()) {
            auto reading = onWorker([path, prepare] {
                if (prepare)
                    prepare();
                return files::read(path, files::Cap::upload);
            });
            bytes = co_await std::move(reading);
        }
        auto *device = new OnceFilePart(multipart);
        device->setData(bytes);
        if (!device->open(QIODevice::ReadOnly))
            throw FileError::notOpened(file.path);
        QHttpPart part;
        part.setRawHeader("Content-Disposition",
                          "form-data; name=" + quotedName(file.field) + "; filename=" + quotedName(file.fileName));
        part.setRawHeader("Content-Type", "application/octet-stream");
        part.setBodyDevice(device);
        multipart->append(part);
    }
    auto progress = std::make_shared<UploadProgress>(std::move(onProgress));
    exchange.onReply = [&exchange, progress](QNetworkReply *reply) {
        QObject::connect(reply, &QNetworkReply::uploadProgress, exchange.owner,
                         [progress](qint64 sent, qint64 total) { progress->sent(sent, total); });
    };
    exchange.send(multipart);
    co_await exchange.finish();
    co_return HttpResponse{exchange.status(), exchange.reply->readAll()};
}

QCoro::Task<int> HttpClient::download(QUrl url, HttpHeaders headers, QString target)
{
    Exchange exchange("GET", url, headers, Silence::Limited);
    auto download = std::make_shared<DownloadFile>(target);
    auto refused = std::make_shared<bool>(false);
    exchange.onReply = [&exchange, download, refused](QNetworkReply *reply) {
        QObject::connect(reply, &QNetworkReply::readyRead, exchange.owner, [reply, download, refused] {
            if (isRedirect(reply))
                return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 400) {
                // The body of a refused download is not read; stop it unless the reply already ended in error.
                if (!*refused && reply->error() == QNetworkReply::NoError)
                    QTimer::singleShot(0, reply, &QNetworkReply::abort);
                *refused = true;
                return;
            }
            if (!download->queue(reply->readAll()))
                reply->abort();
        });
    };
    exchange.send(QByteArray());
    while (!exchange.finished())
        co_await exchange.wake.wait();
    exchange.silence->stop();
    QNetworkReply *reply = exchange.reply;
    const int status = exchange.status();
    if (*refused || (status >= 400 && !exchange.silent && !belowHttp(reply->error())))
        co_return status;
    std::exception_ptr failure;
    try {
        if (download->failed())
            throw FileError::notWritten(target);
        exchange.throwBelowHttp();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto discarding = download->discard();
        co_await std::move(discarding);
        std::rethrow_exception(failure);
    }
    download->queue(reply->readAll());
    auto placing = download->commit();
    co_await std::move(placing);
    co_return status;
}

struct HttpStream::Impl {
    Impl(QByteArray method, QUrl url, HttpHeaders headers, Silence silence)
        : exchange(std::move(method), std::move(url), std::move(headers), silence)
    {
    }
    Exchange exchange;
};

HttpStream::HttpStream(QByteArray method, QUrl url, HttpHeaders headers, QIODevice *upload, Silence silence)
    : d(std::make_unique<Impl>(std::move(method), std::move(url), std::move(headers), silence))
{
    if (upload)
        d->exchange.send(upload);
    else
        d->exchange.send(QByteArray());
}

HttpStream::~HttpStream() = default;

QCoro::Task<int> HttpStream::head()
{
    Exchange &exchange = d->exchange;
    while (!exchange.finished() && !exchange.headersIn())
        co_await exchange.wake.wait();
    if (exchange.finished()) {
        exchange.silence->stop();
        exchange.throwBelowHttp();
    }
    co_return exchange.status();
}

qint64 HttpStream::contentLength() const
{
    const QVariant length = d->exchange.reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

QByteArray HttpStream::header(const QByteArray &name) const { return d->exchange.reply->rawHeader(name); }

void HttpStream::abort()
{
    if (!d->exchange.reply->isFinished())
        d->exchange.reply->abort();
}

QCoro::Task<QByteArray> HttpStream::next()
{
    Exchange &exchange = d->exchange;
    for (;;) {
        QNetworkReply *reply = exchange.reply;
        if (exchange.headersIn() && reply->bytesAvailable() > 0)
            co_return reply->readAll();
        if (exchange.finished()) {
            exchange.silence->stop();
            exchange.throwBelowHttp();
            co_return QByteArray();
        }
        co_await exchange.wake.wait();
    }
}

QCoro::Task<QByteArray> HttpStream::readAll()
{
    QByteArray body;
    for (;;) {
        const QByteArray piece = co_await next();
        if (piece.isEmpty())
            co_return body;
        body += piece;
    }
}

void StreamStop::stop()
{
    _stopped = true;
    if (HttpStream *stream = std::exchange(_stream, nullptr))
        stream->abort();
}

StreamStop::Watch::Watch(const std::shared_ptr<StreamStop> &stop, HttpStream &stream) : _stop(stop)
{
    if (!_stop)
        return;
    if (_stop->_stopped)
        stream.abort();
    else
        _stop->_stream = &stream;
}

StreamStop::Watch::~Watch()
{
    if (_stop)
        _stop->_stream = nullptr;
}
