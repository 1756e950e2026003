/*
 * Serves the viewer's pages over HTTP on the loopback address, on a port the system picks. An
 * accepted socket goes to readViewerRequest together with _refusal, which judges the request's
 * head; the finished request then reaches _answer, which awaits the handler. The reply takes one
 * of three ways out: a stream that stays open, a file sent in parts, or a body written at once.
 * Host and key checks depend on the port and secret held here, so start() must succeed before
 * address() is of use. Sockets are held by QPointer across awaits, because a viewer can leave at
 * any moment.
 */
#include "services/prototypes/viewer_http.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files_part.h"
#include "core/net_caps.h"
#include "core/worker.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <chrono>

namespace {

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

// Compares without stopping at the first difference, so the time taken does not tell how many
// leading bytes matched. Differences gather in diff by OR: "ab" against "ac" leaves 'b' ^ 'c' = 1,
// hence false. Only a length mismatch returns early.
bool sameViewerSecret(const QByteArray &given, const QByteArray &secret)
{
    if (given.size() != secret.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return diff == 0;
}

// The first header of that name wins, in any letter case. A missing header and an empty one both
// give an empty value.
QByteArray ViewerRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QString ViewerRequest::queryValue(const QString &name) const { return query.queryItemValue(name, QUrl::FullyDecoded); }

ViewerReply ViewerReply::json(const Json &value, int status)
{
    ViewerReply reply;
    reply.status = status;
    reply.contentType = "application/json; charset=utf-8";
    reply.body = json::dump(value);
    return reply;
}

ViewerReply ViewerReply::empty(int status)
{
    ViewerReply reply;
    reply.status = status;
    return reply;
}

ViewerReply ViewerReply::text(int status, const QString &text)
{
    ViewerReply reply;
    reply.status = status;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = text.toUtf8();
    return reply;
}

ViewerReply ViewerReply::streamTo(ViewerStreams *streams)
{
    ViewerReply reply;
    reply.stream = streams;
    return reply;
}

// The head carries no Content-Length, since the stream has no known end. The ": ok" line is an
// event-stream comment, which the page's reader ignores, and the flush sends it right away.
void ViewerStreams::add(QTcpSocket *socket)
{
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                  "Connection: keep-alive\r\nX-Accel-Buffering: no\r\n\r\n: ok\n\n");
    socket->flush();
    _sockets.append(QPointer<QTcpSocket>(socket));
}

void ViewerStreams::send(const QByteArray &frame)
{
    // Iterates over a copy, because removeAll changes _sockets inside the loop. A deleted socket's
    // pointer reads as null, so removing it sweeps out the other null entries too.
    const QList<QPointer<QTcpSocket>> sockets = _sockets;
    for (const QPointer<QTcpSocket> &socket : sockets) {
        const bool written = socket && socket->state() == QAbstractSocket::ConnectedState && socket->write(frame) == frame.size();
        if (written)
            socket->flush();
        else
            _sockets.removeAll(socket);
    }
}

void ViewerStreams::closeAll()
{
    // The list is emptied before any socket is closed, so whatever runs on a disconnect already
    // finds no streams here.
    const QList<QPointer<QTcpSocket>> sockets = std::exchange(_sockets, {});
    for (const QPointer<QTcpSocket> &socket : sockets)
        if (socket)
            socket->disconnectFromHost();
}

int ViewerStreams::count()
{
    _sockets.removeIf([](const QPointer<QTcpSocket> &socket) { return !socket || socket->state() != QAbstractSocket::ConnectedState; });
    return int(_sockets.size());
}

namespace {

// The length comes separately because a file reply's body holds only its beginning: with a body of
// 200 bytes and a fileSize of 1000 the head must promise 1000.
QByteArray headOf(const ViewerReply &reply, qint64 length)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonOf(reply.status) + "\r\n";
    // A page of the viewer names no address of its own (which holds a key) to what it loads.
    head += "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n";
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto &[key, value] : reply.headers)
        head += key + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    return head;
}

bool connected(const QPointer<QTcpSocket> &socket) { return socket && socket->state() == QAbstractSocket::ConnectedState; }

} // namespace

QByteArray viewerReplyBytes(const ViewerReply &reply) { return headOf(reply, reply.body.size()) + reply.body; }

void writeViewerReply(QTcpSocket *socket, const ViewerReply &reply)
{
    // Head and body apart: a page of megabytes is not copied once more to join them.
    socket->write(headOf(reply, reply.body.size()));
    socket->write(reply.body);
    // Closes only after the queued bytes are written, unlike abort(), which drops them.
    socket->disconnectFromHost();
}

// Sends the head, then the part of the file already in the body, then reads the rest part by part.
// The caller has checked the socket just before; after each co_await here it must be checked
// again.
QCoro::Task<void> ViewerHttp::_sendFile(ViewerReply reply, QPointer<QTcpSocket> socket)
{
    socket->write(headOf(reply, reply.fileSize));
    socket->write(reply.body);
    qint64 sent = reply.body.size();
    while (sent < reply.fileSize) {
        // The next part only once the socket has passed on most of what it holds.
        while (connected(socket) && socket->bytesToWrite() > filePart) {
            // Waits for one bytesWritten signal; no signal within 30 seconds gives an empty result
            // and ends the transfer.
            auto draining = qCoro(socket.data(), &QIODevice::bytesWritten, std::chrono::seconds(30));
            const std::optional<qint64> written = co_await std::move(draining);
            if (!written) {
                if (socket)
                    socket->abort(); // the viewer stopped reading
                co_return;
            }
        }
        if (!connected(socket))
            co_return;
        const QString path = reply.file;
        const qint64 at = sent;
        // The lambda copies the path and offset, so the worker shares nothing with this coroutine.
        auto reading = onWorker([path, at] { return files::readPart(path, at, filePart); });
        std::optional<files::Start> part;
        try {
            part = co_await std::move(reading);
        } catch (...) {
            logSwallowed("a viewer's file");
        }
        if (!connected(socket))
            co_return;
        // The last part is usually shorter: with 250 bytes left and parts of 100, due is 100, 100,
        // then 50. Cutting the read to it keeps a file that grew meanwhile within the promised
        // length.
        const qint64 due = std::min(filePart, reply.fileSize - sent);
        // A file that shrank or went while it was sent: the length already promised cannot be kept.
        if (!part || part->bytes.size() < due) {
            socket->abort();
            co_return;
        }
        socket->write(part->bytes.left(qsizetype(due)));
        sent += due;
    }
    socket->disconnectFromHost();
}

namespace {

QString randomSecret()
{
    // 128 bits from the system's secure source.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString secret;
    // Each word is padded to 8 hex digits, so 0x2a gives "0000002a" and the secret always has 32
    // characters, fit for a URL as it is.
    for (quint32 word : words)
        secret += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return secret;
}

} // namespace

ViewerHttp::ViewerHttp(Handler handler, QStringList guarded, QObject *parent)
    : QObject(parent), _handler(std::move(handler)), _guardedPrefixes(std::move(guarded)), _secret(randomSecret()),
      _frameSecret(randomSecret())
{
}

bool ViewerHttp::start()
{
    if (!_listener) {
        _listener = new QTcpServer(this);
        connect(_listener, &QTcpServer::newConnection, this, &ViewerHttp::_accept);
    }
    // Port 0 lets the system choose a free port, so the address may differ after each start. The
    // listener object is reused after stop(), which keeps newConnection from being connected
    // twice.
    if (!_listener->listen(QHostAddress(QHostAddress::LocalHost), 0))
        return false;
    _port = _listener->serverPort();
    return true;
}

QString ViewerHttp::address() const
{
    return QStringLiteral("http://127.0.0.1:%1/?key=%2").arg(_port).arg(_secret);
}

bool ViewerHttp::isFrameSecret(const QByteArray &given) const { return sameViewerSecret(given, _frameSecret.toUtf8()); }

void ViewerHttp::stop()
{
    if (_listener) {
        _listener->close();
        // Accepted sockets are children of the server, so this also cuts replies and streams in
        // progress. Their deletion is deferred by deleteLater, so the list stays valid during the
        // loop.
        for (QTcpSocket *socket : _listener->findChildren<QTcpSocket *>())
            socket->abort();
    }
    _port = 0;
}

void ViewerHttp::_accept()
{
    // One newConnection signal may stand for several waiting sockets, hence the loop.
    while (QTcpSocket *socket = _listener->nextPendingConnection()) {
        // Those who answer later hold it by a guard.
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        const QPointer<ViewerHttp> self(this);
        readViewerRequest(
            socket, [this](const ViewerRequest &head, qint64 length) { return _refusal(head, length); },
            [self, socket](ViewerRequest request) {
                if (self)
                    runDetached(self->_answer(std::move(request), QPointer<QTcpSocket>(socket)), "a viewer's request");
            });
    }
}

// A prefix ending in "/" covers everything beneath it, while one without matches only itself:
// "/a/" guards "/a/b", but "/a" does not.
bool ViewerHttp::_guarded(const QString &path) const
{
    for (const QString &prefix : _guardedPrefixes)
        if (path == prefix || (prefix.endsWith(QLatin1Char('/')) && path.startsWith(prefix)))
            return true;
    return false;
}

// Returns the status to refuse with, or 0 to let the request through. Host and size are checked
// for every path; origin, key and content type only for guarded ones.
int ViewerHttp::_refusal(const ViewerRequest &request, qint64 length) const
{
    const QByteArray own = "127.0.0.1:" + QByteArray::number(_port);
    // A page of another site reaching us through a name that resolves here sends its own Host.
    if (request.header("Host") != own)
        return 403;
    if (length > netcaps::capOf(netcaps::Cap::viewerBody))
        return 413;
    if (!_guarded(request.path))
        return 0;
    const QByteArray origin = request.header("Origin");
    if (!origin.isEmpty() && origin != "http://" + own)
        return 403;
    // The header takes precedence; the query's key is read only when the header is missing or
    // empty, as for a page opened by address().
    QByteArray key = request.header("X-Viewer-Key");
    if (key.isEmpty())
        key = request.queryValue(QStringLiteral("key")).toUtf8();
    if (!sameViewerSecret(key, _secret.toUtf8()))
        return 403;
    if (request.method == "POST" || request.method == "PATCH" || request.method == "PUT") {
        // A plain HTML form cannot send this type. Matching the beginning lets "application/json;
        // charset=utf-8" pass.
        const QByteArray type = request.header("Content-Type").toLower();
        if (!type.startsWith("application/json"))
            return 415;
    }
    return 0;
}

QCoro::Task<void> ViewerHttp::_answer(ViewerRequest request, QPointer<QTcpSocket> socket)
{
    // Stands as the answer when the handler throws, so the viewer gets a 500 instead of a hanging
    // connection.
    ViewerReply reply = ViewerReply::empty(500);
    try {
        auto answering = _handler(std::move(request));
        reply = co_await std::move(answering);
    } catch (...) {
        logSwallowed("a viewer's request");
    }
    // The viewer may have gone while the platform answered.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        co_return;
    if (reply.stream) {
        reply.stream->add(socket);
    } else if (!reply.file.isEmpty()) {
        auto sending = _sendFile(std::move(reply), socket);
        co_await std::move(sending);
    } else {
        writeViewerReply(socket, reply);
    }
}

// An empty body, or valid JSON that is not an object, such as "[1]", gives an empty object. Broken
// UTF-8 or broken JSON throws AppError.
Json viewerBodyObject(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return Json::object();
    // Decoding replaces invalid bytes with U+FFFD, so encoding the text again no longer gives the
    // same bytes.
    if (QString::fromUtf8(body).toUtf8() != body)
        throw AppError(QStringLiteral("тело запроса не в UTF-8"));
    const std::optional<Json> value = json::parse(body);
    if (!value)
        throw AppError(QStringLiteral("тело запроса не JSON"));
    return value->is_object() ? *value : Json::object();
}
