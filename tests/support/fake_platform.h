#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

using FakeHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One request as the fake platform received it.
struct FakeRequest {
    QByteArray method;
    QString path;        // as sent, still percent-encoded, without the query
    QByteArray rawQuery; // as sent, without '?'
    FakeHeaders headers;
    QByteArray body;

    // Case-insensitive; empty when absent.
    QByteArray header(const QByteArray &name) const;
    QUrlQuery query() const { return QUrlQuery(QString::fromUtf8(rawQuery)); }
    // The body as JSON; a discarded value when it is not JSON.
    Json json() const;
};

// What the fake platform answers to one request.
struct FakeReply {
    int status = 200;
    FakeHeaders headers;
    QByteArray body;
    int delayMs = 0;
    bool drop = false;        // close the connection before any header is sent
    qsizetype cutAt = -1;     // close the connection after this many body bytes (Content-Length stays full)
    qsizetype holdAt = -1;    // stop after this many body bytes and keep the connection open (Content-Length stays full)
    qsizetype chunkSize = 0;  // > 0: Transfer-Encoding: chunked, in pieces of this size
    int chunkDelayMs = 0;     // pause between two chunks
    bool ranges = false;      // honour "Range: bytes=a-b" with 206 / 416

    FakeReply() = default;
    FakeReply(int status, QByteArray body = {}, FakeHeaders headers = {})
        : status(status), headers(std::move(headers)), body(std::move(body))
    {
    }
    static FakeReply json(int status, const Json &value);

    FakeReply &withHeader(const QByteArray &name, const QByteArray &value);
    FakeReply &withDelay(int ms);
    FakeReply &droppedBeforeHeaders();
    FakeReply &cutAfter(qsizetype bytes);
    FakeReply &heldAfter(qsizetype bytes);
    FakeReply &chunked(qsizetype size, int delayMs = 0);
    FakeReply &withRanges();
};
// Test data tables carry replies.
Q_DECLARE_METATYPE(FakeReply)

struct FakeWsClient {
    int id = 0;
    QString path;
    QByteArray rawQuery;
    FakeHeaders headers;
    bool connected = true;
    QStringList rooms; // what its {"type": "join", "room": ...} messages joined
    QByteArray header(const QByteArray &name) const;
};

struct FakeWsMessage {
    int clientId = 0;
    QString text;
    QByteArray binary;
    bool isBinary = false;
    Json json() const;
};

// A stand-in of the platform for tests and the demo: HTTP/1.1 and WebSocket on one port of 127.0.0.1.
// Replies are installed by method and path; a path segment "*" matches any one segment. For one
// route, replies queued with replyOnce() go first, then a handler, then the standing reply.
// A request nobody answers gets 404.
class FakePlatform : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeReply(const FakeRequest &)>;

    explicit FakePlatform(quint16 port = 0, QObject *parent = nullptr);
    ~FakePlatform() override;

    bool isListening() const;
    quint16 port() const;
    QString baseUrl() const;                 // "http://127.0.0.1:<port>"
    QString wsUrl(const QString &path) const; // "ws://127.0.0.1:<port><path>"

    // The standing reply of a route; the reference stays valid for fluent tweaks.
    FakeReply &reply(const QByteArray &method, const QString &path, int status, QByteArray body = {},
                     FakeHeaders headers = {});
    FakeReply &reply(const QByteArray &method, const QString &path, FakeReply reply);
    FakeReply &replyJson(const QByteArray &method, const QString &path, int status, const Json &body);
    // Served once, in order, before the route's handler or standing reply.
    FakeReply &replyOnce(const QByteArray &method, const QString &path, FakeReply reply);
    void handle(const QByteArray &method, const QString &path, Handler handler);
    void clearReplies();

    QList<FakeRequest> requests() const { return requests_; }
    QList<FakeRequest> requests(const QByteArray &method, const QString &path) const;
    int requestCount(const QByteArray &method, const QString &path) const;
    // The last request to the route (or to any route when both are empty); empty when none.
    FakeRequest lastRequest(const QByteArray &method = {}, const QString &path = {}) const;
    void clearRequests() { requests_.clear(); }
    // Spins the event loop until `count` requests in all (or to the route) have arrived.
    bool waitForRequests(int count, int timeoutMs = 10000);
    bool waitForRequests(const QByteArray &method, const QString &path, int count, int timeoutMs = 10000);

    // WebSocket side: any upgrade request is accepted unless a GET route exists for its path.
    QList<FakeWsClient> wsClients() const { return wsClients_; }
    QList<FakeWsMessage> wsMessages() const { return wsMessages_; }
    void clearWsMessages() { wsMessages_.clear(); }
    // To one client, or with -1 to every connected one.
    void wsPush(const QString &text, int clientId = -1);
    void wsPushJson(const Json &value, int clientId = -1);
    void wsPushBinary(const QByteArray &data, int clientId = -1);
    void wsClose(int clientId, int closeCode = 1000, const QString &reason = {});
    // To every connected client that joined the room ("project:" and the project's id), as the platform does.
    void wsPushToRoom(const QString &room, const Json &value);
    int connectedWsClients() const;
    // HTTP connections that clients hold open now.
    int openHttpConnections() const { return httpConnections_; }
    bool waitForWsClients(int count, int timeoutMs = 10000);
    bool waitForWsMessages(int count, int timeoutMs = 10000);

Q_SIGNALS:
    void requestReceived(const FakeRequest &request);
    void wsClientJoined(int clientId);
    void wsClientLeft(int clientId);
    void wsMessageReceived(int clientId, const QString &text);

private:
    class Connection;
    struct Route {
        QByteArray method;
        QString path;
        std::optional<FakeReply> standing;
        std::deque<FakeReply> once;
        Handler handler;
    };

    Route &route(const QByteArray &method, const QString &path);
    Route *findRoute(const QByteArray &method, const QString &path);
    bool hasGetRoute(const QString &path);
    FakeReply answer(const FakeRequest &request);
    void record(const FakeRequest &request);
    void acceptConnection();
    void upgrade(QTcpSocket *socket);
    void acceptWebSocket();
    template<typename Send> void eachClient(int clientId, Send send);

    QTcpServer *server_;
    QWebSocketServer *wsServer_;
    std::map<std::pair<QByteArray, QString>, Route> routes_;
    QList<FakeRequest> requests_;
    QList<FakeWsClient> wsClients_;
    QList<QWebSocket *> wsSockets_;
    QList<FakeWsMessage> wsMessages_;
    int httpConnections_ = 0;
};

class AppSettings;

namespace testenv {
// Loads the settings (after `isolateUserFolders`) signed in to `platform` with the token "t"; null when
// a write failed.
AppSettings *signedInTo(const FakePlatform &platform);
} // namespace testenv
