/*
 * Serves git over HTTP on the loopback address by running a backend process for each request it
 * lets through. Bytes collect in a property on their socket until head and body are whole; the
 * request is then recorded, checked for credentials and handed to git, whose output becomes the
 * reply. All of it is driven by signals, so the thread's event loop must run. A connection carries
 * one request and is closed after the reply.
 */
#include "git_http_server.h"

#include "git_http_backend.h"

#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace {

// Names match in any case and the first match wins. An absent header and an empty one both give an
// empty array.
QByteArray headerOf(const QList<QByteArray> &lines, const QByteArray &name)
{
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// The body of a chunked request once it is whole; nothing while chunks are missing.
std::optional<QByteArray> dechunked(const QByteArray &raw)
{
    // For "4\r\nabcd\r\n0\r\n\r\n" the first size line puts the position at 3, four bytes are
    // copied, and the position moves to 9. The zero chunk there ends the body as "abcd".
    QByteArray body;
    qsizetype at = 0;
    while (true) {
        const qsizetype lineEnd = raw.indexOf("\r\n", at);
        if (lineEnd < 0)
            return std::nullopt;
        bool ok = false;
        // Sizes are hexadecimal, and anything after a semicolon is a chunk extension, which is
        // dropped.
        const qsizetype size = raw.mid(at, lineEnd - at).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok)
            return std::nullopt;
        at = lineEnd + 2;
        if (size == 0)
            return raw.indexOf("\r\n", at) >= 0 ? std::optional<QByteArray>(body) : std::nullopt;
        // The extra 2 is the CRLF that follows the chunk's data.
        if (raw.size() < at + size + 2)
            return std::nullopt;
        body += raw.mid(at, size);
        at += size + 2;
    }
}

} // namespace

GitHttpServer::GitHttpServer(QString root, QObject *parent) : QObject(parent), _root(std::move(root)), _server(new QTcpServer(this))
{
    // Port 0 lets the system pick a free port, which port() reads back, so several servers can run
    // side by side.
    _server->listen(QHostAddress::LocalHost, 0);
    connect(_server, &QTcpServer::newConnection, this, &GitHttpServer::accept);
}

GitHttpServer::~GitHttpServer() = default;

quint16 GitHttpServer::port() const { return _server->serverPort(); }

QString GitHttpServer::url(const QString &name) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(port()).arg(name);
}

void GitHttpServer::requireBasic(const QString &user, const QString &password)
{
    // Kept as the complete header value, because serve compares it with the received one byte for
    // byte.
    _expected = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

void GitHttpServer::accept()
{
    // One signal can stand for several waiting connections, so the queue is drained.
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void GitHttpServer::readFrom(QTcpSocket *socket)
{
    // A request may arrive in pieces, so the bytes so far are joined and parsed again from the
    // start on each read.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0 || socket->property("served").toBool())
        return;
    const QByteArray head = buffer.left(headEnd);
    const QByteArray rest = buffer.mid(headEnd + 4);
    const QList<QByteArray> lines = head.split('\n');
    std::optional<QByteArray> body;
    // With no Content-Length the length reads as 0, so a plain GET is whole as soon as its head
    // is.
    if (headerOf(lines, "Transfer-Encoding").toLower() == "chunked")
        body = dechunked(rest);
    else if (rest.size() >= headerOf(lines, "Content-Length").toLongLong())
        body = rest.left(headerOf(lines, "Content-Length").toLongLong());
    if (!body)
        return;
    // Marked before serving, so bytes that arrive later cannot start the same request a second
    // time.
    socket->setProperty("served", true);
    serve(socket, head, *body);
}

void GitHttpServer::serve(QTcpSocket *socket, const QByteArray &head, const QByteArray &body)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    const QByteArray method = request.value(0);
    const QString target = QString::fromUtf8(request.value(1));
    const QByteArray authorization = headerOf(lines, "Authorization");
    // Recorded before the credentials check, so refused requests are listed too.
    _requests.append({method, target, authorization});
    // The client may hang up and its socket be deleted while git is still running; the guarded
    // pointer then turns send into a no-op.
    QPointer<QTcpSocket> client(socket);
    const auto send = [client](const QByteArray &response) {
        if (!client)
            return;
        client->write(response);
        client->disconnectFromHost();
    };
    if (_expected && authorization != *_expected) {
        send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"git\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    const QUrl url(target);
    // The length is that of the body after dechunking, since a chunked request brings none of its
    // own.
    GitBackendRequest cgi{method, url.path(), url.query(QUrl::FullyEncoded), headerOf(lines, "Content-Type"),
                          headerOf(lines, "Content-Encoding"), headerOf(lines, "Git-Protocol"), body.size(), QStringLiteral("tester")};
    auto *backend = new QProcess(this);
    backend->setProcessEnvironment(gitBackendEnvironment(_root, cgi));
    connect(backend, &QProcess::finished, this, [backend, send] {
        const std::optional<GitBackendReply> reply = parseGitBackendOutput(backend->readAllStandardOutput());
        backend->deleteLater();
        if (!reply) {
            send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        QByteArray headers;
        for (const auto &[name, value] : reply->headers)
            headers += name + ": " + value + "\r\n";
        send("HTTP/1.1 " + reply->status + "\r\n" + headers + "Content-Length: " + QByteArray::number(reply->body.size())
             + "\r\nConnection: close\r\n\r\n" + reply->body);
    });
    // Git runs without blocking the event loop. Closing the write channel after the body lets the
    // backend see the end of its input once the pending bytes are written.
    backend->start(QStringLiteral("git"), {QStringLiteral("http-backend")});
    backend->write(body);
    backend->closeWriteChannel();
}
