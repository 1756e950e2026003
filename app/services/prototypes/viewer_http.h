#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <functional>

class QTcpServer;
class QTcpSocket;

using ViewerHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request to a viewer server, copied out of the connection so that its answer can be awaited.
struct ViewerRequest {
    QByteArray method; // upper case
    QString path;      // as sent, still percent-encoded, without the query
    QUrlQuery query;
    ViewerHeaders headers;
    QByteArray body;

    // Case-insensitive; empty when absent.
    QByteArray header(const QByteArray &name) const;
    // The query value, percent-decoded; empty when absent.
    QString queryValue(const QString &name) const;
};

class ViewerStreams;

// What a viewer server answers. A reply with `stream` set opens an event stream there instead.
struct ViewerReply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    ViewerHeaders headers;
    ViewerStreams *stream = nullptr;
    // A file too large for one read: `body` is its first part, the rest is read from `file` part by part
    // as the viewer takes it, up to `fileSize` bytes in all.
    QString file;
    qint64 fileSize = 0;

    static ViewerReply json(const Json &value, int status = 200);
    static ViewerReply empty(int status);
    static ViewerReply text(int status, const QString &text);
    static ViewerReply streamTo(ViewerStreams *streams);
};

// The open event streams of a viewer: each the socket of its request, kept after the reply's head.
class ViewerStreams {
public:
    // Writes the stream's head and ": ok" and keeps the socket until its connection ends.
    void add(QTcpSocket *socket);
    // One frame to every open stream; a stream that is gone or whose write fails is dropped.
    void send(const QByteArray &frame);
    void closeAll();
    int count();

private:
    QList<QPointer<QTcpSocket>> _sockets;
};

// A loopback HTTP server of a viewer. It binds 127.0.0.1 on a port the system picks and answers each
// request by a task of its own, so a slow answer holds up no other request. The pages of the viewer
// are its only callers: the Host must be this server's own, and a guarded path (the API) needs the
// server's secret (header "X-Viewer-Key" or query "key") and no foreign Origin; a write there is
// JSON. A request is judged by its head before its body is read: a wrong Host, a missing key or a
// declared body past the cap is refused without holding the body. One request a connection.
class ViewerHttp : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<ViewerReply>(ViewerRequest)>;

    // A file is sent in parts of this size, the next read once the socket has sent what it held.
    static constexpr qint64 filePart = 256 << 10;

    ViewerHttp(Handler handler, QStringList guarded, QObject *parent = nullptr);

    // Binds; false when no port could be had.
    bool start();
    quint16 port() const { return _port; }
    QString secret() const { return _secret; }
    // A second secret, for the pages shown in a sandboxed frame: it opens those pages and nothing
    // else, so a page that reads its own address learns no key of the API.
    QString frameSecret() const { return _frameSecret; }
    bool isFrameSecret(const QByteArray &given) const;
    // "http://127.0.0.1:<port>/?key=<secret>"
    QString address() const;
    // Stops listening and drops every open connection.
    void stop();

private:
    void _accept();
    QCoro::Task<void> _answer(ViewerRequest request, QPointer<QTcpSocket> socket);
    static QCoro::Task<void> _sendFile(ViewerReply reply, QPointer<QTcpSocket> socket);
    // Why the caller is refused (a status), or 0 when it may go on; judged from the head, with the
    // body's declared length.
    int _refusal(const ViewerRequest &request, qint64 length) const;
    bool _guarded(const QString &path) const;

    Handler _handler;
    QStringList _guardedPrefixes;
    QString _secret;
    QString _frameSecret;
    QTcpServer *_listener = nullptr;
    quint16 _port = 0;
};

// Reads one request off a fresh connection, its head first (at most the head's cap): `judge` gets the
// head with the declared body length and refuses by a status, and only then is the body read; `done`
// gets the whole request. A refused request's declared body is read and dropped before the
// connection closes, so the caller sees the refusal.
using ViewerJudge = std::function<int(const ViewerRequest &head, qint64 length)>;
void readViewerRequest(QTcpSocket *socket, ViewerJudge judge, std::function<void(ViewerRequest)> done);

// Compares in time that does not depend on where the texts differ.
bool sameViewerSecret(const QByteArray &given, const QByteArray &secret);

// A whole reply as it goes on the wire, head and body.
QByteArray viewerReplyBytes(const ViewerReply &reply);
// Writes a whole reply to the socket and closes the connection after it.
void writeViewerReply(QTcpSocket *socket, const ViewerReply &reply);

// A request body as a JSON object: an empty body, or JSON that is no object, is an empty object.
// Throws AppError for bytes that are not UTF-8 or not JSON.
Json viewerBodyObject(const QByteArray &body);
