#include "services/platform_client/http_client.h"

#include "core/wake.h"
#include "services/platform_client/network_exception.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

int silenceLimit = HttpClient::silenceLimitMs;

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

// One request's client with its silence watch. Everything is released later, never inside a signal of its own.
class Exchange {
public:
    explicit Exchange(QUrl url, int silenceMs = silenceLimit)
        : url(std::move(url))
        , manager(new QNetworkAccessManager)
        , silence(new QTimer(manager))
        , silenceMs(silenceMs)
    {
        silence->setSingleShot(true);
    }
    ~Exchange()
    {
        silence->stop();
        if (reply)
            reply->disconnect();
        manager->deleteLater();
    }
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    QNetworkRequest request(const HttpHeaders &headers) const
    {
        QNetworkRequest request(url);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name.toUtf8(), value.toUtf8());
        return request;
    }

    // Watches the reply: each moved byte restarts the silence limit; when it runs out the reply is aborted.
    void watch(QNetworkReply *watched)
    {
        reply = watched;
        if (silenceMs <= 0)
            return;
        QObject::connect(silence, &QTimer::timeout, reply, [this] {
            silent = true;
            reply->abort();
        });
        const auto moved = [this] { silence->start(silenceMs); };
        QObject::connect(reply, &QNetworkReply::downloadProgress, silence, moved);
        QObject::connect(reply, &QNetworkReply::uploadProgress, silence, moved);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, silence, moved);
        silence->start(silenceMs);
    }

    QCoro::Task<void> finish()
    {
        if (!reply->isFinished())
            co_await reply;
        silence->stop();
        throwBelowHttp();
    }

    int status() const { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    void throwBelowHttp() const
    {
        if (silent)
            throw NetworkException(NetworkException::Kind::TimeOut,
                                   QStringLiteral("Connection timed out: no data for %1 ms").arg(silenceMs), url);
        if (belowHttp(reply->error()))
            throw NetworkException(kindOf(reply->error()), reasonOf(reply, url), url);
        if (status() <= 0)
            throw NetworkException(NetworkException::Kind::Other, reply->errorString(), url);
    }

    QUrl url;
    QNetworkAccessManager *manager;
    QTimer *silence;
    int silenceMs;
    QNetworkReply *reply = nullptr;
    bool silent = false;
};

// A request body that can be read only once. Qt sends a request again by itself when the connection
// closes before any reply byte; with this body it fails instead, so a write reaches the server at most once.
class OnceBody : public QIODevice {
public:
    OnceBody(QByteArray bytes, QObject *parent)
        : QIODevice(parent)
        , _bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return _bytes.size() - _at + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, qint64(_bytes.size()) - _at);
        if (count <= 0)
            return -1; // the end, as a sequential device says it
        std::memcpy(data, _bytes.constData() + _at, size_t(count));
        _at += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray _bytes;
    qint64 _at = 0;
};

// A file part that can be sent once: Qt resends a multipart body only when every part rewinds, so a
// file that refuses to rewind once read turns a silent second upload into a failure.
class OnceFile : public QFile {
public:
    using QFile::QFile;
    bool reset() override { return pos() == 0 && QFile::reset(); }
};

QByteArray quotedName(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    bytes.replace("\r\n", "%0D%0A").replace('\r', "%0D").replace('\n', "%0A").replace('"', "%22");
    return '"' + bytes + '"';
}

} // namespace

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

void HttpClient::setSilenceLimit(int ms) { silenceLimit = ms; }

QCoro::Task<HttpResponse> HttpClient::send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body,
                                           bool silenceLimited)
{
    Exchange exchange(url, silenceLimited ? silenceLimit : 0);
    QNetworkRequest request = exchange.request(headers);
    if (body.isEmpty() && method != "POST" && method != "PUT" && method != "PATCH") {
        exchange.watch(exchange.manager->sendCustomRequest(request, method));
    } else {
        // Streamed from the once-only body, never buffered by Qt for a second send.
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        exchange.watch(exchange.manager->sendCustomRequest(request, method, new OnceBody(body, exchange.manager)));
    }
    co_await exchange.finish();
    co_return HttpResponse{exchange.status(), exchange.reply->readAll()};
}

QCoro::Task<HttpResponse> HttpClient::sendMultipart(QUrl url, HttpHeaders headers, MultipartForm form,
                                                    ProgressCallback onProgress)
{
    Exchange exchange(url);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType, exchange.manager);
    for (const auto &[name, value] : form.fields) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=" + quotedName(name));
        part.setBody(value.toUtf8());
        multipart->append(part);
    }
    for (const FilePart &file : form.files) {
        auto *device = new OnceFile(file.path, multipart);
        if (!device->open(QIODevice::ReadOnly))
            throw std::runtime_error(
                QStringLiteral("Не удалось открыть файл для отправки: %1").arg(file.path).toStdString());
        QHttpPart part;
        part.setRawHeader("Content-Disposition",
                          "form-data; name=" + quotedName(file.field) + "; filename=" + quotedName(file.fileName));
        part.setRawHeader("Content-Type", "application/octet-stream");
        part.setBodyDevice(device);
        multipart->append(part);
    }
    exchange.watch(exchange.manager->post(exchange.request(headers), multipart));
    auto progress = std::make_shared<UploadProgress>(std::move(onProgress));
    QObject::connect(exchange.reply, &QNetworkReply::uploadProgress, exchange.silence,
                     [progress](qint64 sent, qint64 total) { progress->sent(sent, total); });
    co_await exchange.finish();
    co_return HttpResponse{exchange.status(), exchange.reply->readAll()};
}

QCoro::Task<int> HttpClient::download(QUrl url, HttpHeaders headers, QString target)
{
    Exchange exchange(url);
    auto file = std::make_shared<QSaveFile>(target);
    auto refused = std::make_shared<bool>(false);
    auto writeFailed = std::make_shared<bool>(false);
    exchange.watch(exchange.manager->get(exchange.request(headers)));
    QNetworkReply *reply = exchange.reply;
    QObject::connect(reply, &QNetworkReply::readyRead, exchange.silence, [reply, file, refused, writeFailed] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 400) {
            // The body of a refused download is not read; stop it unless the reply already ended in error.
            if (!*refused && reply->error() == QNetworkReply::NoError)
                QTimer::singleShot(0, reply, &QNetworkReply::abort);
            *refused = true;
            return;
        }
        if (!file->isOpen() && !file->open(QIODevice::WriteOnly))
            *writeFailed = true;
        if (*writeFailed || file->write(reply->readAll()) < 0) {
            *writeFailed = true;
            reply->abort();
        }
    });
    if (!reply->isFinished())
        co_await reply;
    exchange.silence->stop();
    const int status = exchange.status();
    if (*refused || (status >= 400 && !exchange.silent && !belowHttp(reply->error())))
        co_return status;
    if (*writeFailed)
        throw std::runtime_error(QStringLiteral("Не удалось записать файл: %1").arg(target).toStdString());
    exchange.throwBelowHttp();
    if (!file->isOpen() && !file->open(QIODevice::WriteOnly)) // an empty body still replaces the file
        throw std::runtime_error(QStringLiteral("Не удалось записать файл: %1").arg(target).toStdString());
    if (file->write(reply->readAll()) < 0 || !file->commit())
        throw std::runtime_error(QStringLiteral("Не удалось записать файл: %1").arg(target).toStdString());
    co_return status;
}

struct HttpStream::Impl {
    explicit Impl(QUrl url)
        : exchange(std::move(url))
    {
    }
    Exchange exchange;
    Wake wake; // fires on every change of the reply, so the reader checks it again
};

HttpStream::HttpStream(QByteArray method, QUrl url, HttpHeaders headers, QIODevice *upload)
    : d(std::make_unique<Impl>(std::move(url)))
{
    Exchange &exchange = d->exchange;
    const QNetworkRequest request = exchange.request(headers);
    exchange.watch(upload ? exchange.manager->sendCustomRequest(request, method, upload)
                          : exchange.manager->sendCustomRequest(request, method));
    // The exchange disconnects the reply when the stream goes, so these never reach a stream that is gone.
    Impl *impl = d.get();
    const auto changed = [impl] { impl->wake.fire(); };
    QObject::connect(exchange.reply, &QNetworkReply::metaDataChanged, exchange.manager, changed);
    QObject::connect(exchange.reply, &QNetworkReply::readyRead, exchange.manager, changed);
    QObject::connect(exchange.reply, &QNetworkReply::finished, exchange.manager, changed);
}

HttpStream::~HttpStream() = default;

QCoro::Task<int> HttpStream::head()
{
    QNetworkReply *reply = d->exchange.reply;
    while (!reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_await d->wake.wait();
    if (reply->isFinished()) {
        d->exchange.silence->stop();
        d->exchange.throwBelowHttp();
    }
    co_return d->exchange.status();
}

qint64 HttpStream::contentLength() const
{
    const QVariant length = d->exchange.reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

QCoro::Task<QByteArray> HttpStream::next()
{
    QNetworkReply *reply = d->exchange.reply;
    for (;;) {
        if (reply->bytesAvailable() > 0)
            co_return reply->readAll();
        if (reply->isFinished()) {
            d->exchange.silence->stop();
            d->exchange.throwBelowHttp();
            co_return QByteArray();
        }
        co_await d->wake.wait();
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
