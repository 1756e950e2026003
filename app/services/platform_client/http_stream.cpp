/*
 * Reads one HTTP reply piece by piece over an Exchange: the constructor sends the request, then
 * head() and next() sleep on its wake and check the reply again whenever it fires. readAll() adds
 * a cap on top of next(). StreamStop reaches the stream through a bare pointer that Watch sets and
 * clears.
 */
#include "services/platform_client/http_client.h"

#include "services/platform_client/http_exchange.h"

using namespace httpx;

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
        // A short reply may already be complete here; then nothing is thrown, even for a status
        // such as 404.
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
        // Taken afresh on each pass, since a redirect replaces the reply during the wait.
        QNetworkReply *reply = exchange.reply;
        // Checked before the end, so bytes that arrived ahead of a break are handed out first and
        // a later call throws.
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

QCoro::Task<QByteArray> HttpStream::readAll(netcaps::Cap cap)
{
    const qint64 limit = netcaps::capOf(cap);
    // An undeclared length is -1 and passes; the loop's count then decides: with a limit of 100,
    // 80 held plus a piece of 30 throws, exactly 100 does not.
    if (contentLength() > limit) {
        abort();
        throw TooLargeError(limit);
    }
    QByteArray body;
    for (;;) {
        auto reading = next();
        const QByteArray piece = co_await std::move(reading);
        if (piece.isEmpty())
            co_return body;
        if (body.size() + piece.size() > limit) {
            body = QByteArray();
            abort();
            throw TooLargeError(limit);
        }
        body += piece;
    }
}

void StreamStop::stop()
{
    _stopped = true;
    // Cleared before the abort, which may resume the reader and end the stream's life.
    if (HttpStream *stream = std::exchange(_stream, nullptr))
        stream->abort();
}

StreamStop::Watch::Watch(const std::shared_ptr<StreamStop> &stop, HttpStream &stream) : _stop(stop)
{
    if (!_stop)
        return;
    // A stop that came before the stream still ends it.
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
