#pragma once

#include "core/net_caps.h"
#include "core/wake.h"
#include "services/platform_client/http_client.h"
#include "services/platform_client/network_exception.h"
#include "services/platform_client/request_abort.h"

#include <QBuffer>
#include <QHttpMultiPart>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

// The inside of the HTTP client (http_client.cpp, http_stream.cpp): one request with its hops, its
// silence watch and the cap of what it keeps.

// What a request sent under an abort registers with it.
struct RequestAbortState {
    bool aborted = false;
    int nextId = 0;
    QMap<int, std::function<void()>> onAbort;
};

namespace httpx {

inline NetworkException::Kind kindOf(QNetworkReply::NetworkError error)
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
inline QString reasonOf(const QNetworkReply *reply, const QUrl &url)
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

inline bool belowHttp(QNetworkReply::NetworkError error)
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

inline int defaultPort(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

inline bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// The headers that name the user and this program to the platform.
inline bool privateHeader(const QString &name)
{
    return name.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0
        || name.startsWith(QLatin1String("X-Trelk-"), Qt::CaseInsensitive);
}

inline bool isRedirect(const QNetworkReply *reply)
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
        if (tooLarge)
            throw TooLargeError(cap);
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

    // Keeps the final reply's body as it arrives, never past `limit`: past it the request ends.
    void collectUpTo(qint64 limit) { cap = limit; }
    // What was collected, with the rest of the reply; throws TooLargeError past the cap.
    QByteArray collected()
    {
        take();
        if (tooLarge)
            throw TooLargeError(cap);
        return std::exchange(held, {});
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
    bool tooLarge = false;
    qint64 cap = -1; // no collecting: the caller reads the reply itself

private:
    QByteArray held;

    void take()
    {
        if (cap < 0 || tooLarge || !reply || reply->bytesAvailable() <= 0
            || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        if (isRedirect(reply)) {
            (void)reply->skip(reply->bytesAvailable()); // a hop's body is never kept
            return;
        }
        if (held.size() + reply->bytesAvailable() > cap)
            return overflow();
        held += reply->readAll();
    }
    void checkLength()
    {
        if (cap < 0 || tooLarge || !headersIn())
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap)
            overflow();
    }
    // Ends the reply from the event loop, never inside its own signal: its end resumes the waiter,
    // which may let go of this exchange while the signal still runs.
    void overflow()
    {
        tooLarge = true;
        held = QByteArray();
        if (!reply->isFinished())
            QTimer::singleShot(0, reply, &QNetworkReply::abort);
    }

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
        QObject::connect(reply, &QNetworkReply::metaDataChanged, owner, [this] { checkLength(); });
        QObject::connect(reply, &QNetworkReply::readyRead, owner, [this] { take(); });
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

} // namespace httpx
