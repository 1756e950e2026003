/*
 * Listens on one local port and gives each accepted socket a `Connection`, which peeks at the
 * first request head to choose between the WebSocket server and its own HTTP parser. A parsed
 * request goes through `record`, then `answer`, which picks a reply from `routes_`, then `send`,
 * which writes it with the delays, cuts or ranges it asks for. WebSocket clients live in
 * `wsClients_` and `wsSockets_`, two lists indexed by the same client id. Everything runs on the
 * event loop, so the `waitFor...` methods spin that loop until the recorded state is reached.
 */
#include "fake_platform.h"

#include "core/app_settings.h"
#include "round_trip.h"
#include "test_env.h"

#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

// The first header of that name wins. An absent header and one with an empty value both give an
// empty result; `hasHeader` tells them apart.
QByteArray findHeader(const FakeHeaders &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool hasHeader(const FakeHeaders &headers, const QByteArray &name)
{
    for (const auto &header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // A code missing above still gets a phrase, so the status line keeps its three parts.
    default: return "Status";
    }
}

// A parsed request head: request line and headers, up to the blank line.
struct Head {
    QByteArray method;
    QByteArray target;
    FakeHeaders headers;
};

// Splits at '\n' and trims, which also removes the '\r'. "GET /a?x=1 HTTP/1.1" gives method "GET"
// and target "/a?x=1"; the HTTP version is not looked at.
std::optional<Head> parseHead(const QByteArray &block)
{
    const QList<QByteArray> lines = block.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2)
        return std::nullopt;
    Head head{requestLine[0].toUpper(), requestLine[1], {}};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            head.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return head;
}

bool isUpgrade(const Head &head)
{
    return findHeader(head.headers, "Upgrade").toLower() == "websocket";
}

bool pathMatches(const QString &pattern, const QString &path)
{
    if (!pattern.contains(QLatin1Char('*')))
        return pattern == path;
    const QStringList want = pattern.split(QLatin1Char('/'));
    const QStringList got = path.split(QLatin1Char('/'));
    if (want.size() != got.size())
        return false;
    for (qsizetype i = 0; i < want.size(); ++i)
        if (want[i] != QLatin1String("*") && want[i] != got[i])
            return false;
    return true;
}

// "bytes=a-b", "bytes=a-" or "bytes=-n" against a body of `size` bytes; nullopt when unsatisfiable.
std::optional<std::pair<qsizetype, qsizetype>> parseRange(const QByteArray &value, qsizetype size)
{
    static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const auto match = pattern.match(QString::fromLatin1(value.trimmed()));
    if (!match.hasMatch() || (match.capturedLength(1) == 0 && match.capturedLength(2) == 0))
        return std::nullopt;
    qsizetype first = 0;
    qsizetype last = size - 1;
    if (match.capturedLength(1) == 0) {
        // The last n bytes: "bytes=-3" of 10 gives 7 to 9, and "bytes=-20" is held at 0 and gives
        // the whole body.
        first = qMax<qsizetype>(0, size - match.captured(2).toLongLong());
    } else {
        first = match.captured(1).toLongLong();
        // An end past the body is pulled back: "bytes=4-99" of 10 gives 4 to 9. Both ends are
        // inclusive.
        if (match.capturedLength(2) > 0)
            last = qMin<qsizetype>(last, match.captured(2).toLongLong());
    }
    // An empty body ends here for any range, since `first` is at least 0 and `size` is 0.
    if (first >= size || first > last)
        return std::nullopt;
    return std::make_pair(first, last);
}

} // namespace

QByteArray FakeRequest::header(const QByteArray &name) const { return findHeader(headers, name); }

Json FakeRequest::json() const { return Json::parse(body.constBegin(), body.constEnd(), nullptr, false); }

QByteArray FakeWsClient::header(const QByteArray &name) const { return findHeader(headers, name); }

Json FakeWsMessage::json() const
{
    // Binary frames are parsed as they came; text goes back to UTF-8 first.
    const QByteArray bytes = isBinary ? binary : text.toUtf8();
    return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

FakeReply FakeReply::json(int status, const Json &value)
{
    return FakeReply(status, json::dump(value), {{"Content-Type", "application/json"}});
}

FakeReply &FakeReply::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

FakeReply &FakeReply::withDelay(int ms)
{
    delayMs = ms;
    return *this;
}

FakeReply &FakeReply::droppedBeforeHeaders()
{
    drop = true;
    return *this;
}

// With 0 the headers still go out and no body byte follows. A count that reaches the body's size
// cuts nothing from it.
FakeReply &FakeReply::cutAfter(qsizetype bytes)
{
    cutAt = bytes;
    return *this;
}

// Applies to replies with a Content-Length: `send` hands a chunked one to `writeChunks` before it
// looks at `holdAt`.
FakeReply &FakeReply::heldAfter(qsizetype bytes)
{
    holdAt = bytes;
    return *this;
}

FakeReply &FakeReply::chunked(qsizetype size, int delayMs)
{
    chunkSize = size;
    chunkDelayMs = delayMs;
    return *this;
}

FakeReply &FakeReply::withRanges()
{
    ranges = true;
    return *this;
}

// One client connection: reads requests one after the other and writes their replies.
class FakePlatform::Connection final : public QObject {
public:
    // The socket is the parent, so deleting it after a disconnect deletes this object too, along
    // with any timer callbacks bound to it.
    Connection(FakePlatform *platform, QTcpSocket *socket) : QObject(socket), platform_(platform), socket_(socket), counted_(platform)
    {
        ++platform->httpConnections_;
        connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::disconnected, this, &Connection::uncount);
    }
    ~Connection() override { uncount(); }

private:
    // A connection counts while the client keeps it open; the platform may be gone already.
    void uncount()
    {
        // Runs on disconnect and again from the destructor; clearing `counted_` makes the second
        // call do nothing. The sockets are children of the platform's server, so when the platform
        // is destroyed this can run after its members are gone, and the QPointer is null by then.
        if (counted_)
            --counted_->httpConnections_;
        counted_ = nullptr;
    }

    void onReadyRead()
    {
        if (fresh_) {
            // The first request may be a WebSocket handshake, which the WebSocket server must read
            // itself: look at it without taking it from the socket.
            const QByteArray peeked = socket_->peek(socket_->bytesAvailable());
            // Until the whole head is there, nothing is taken from the socket and the next
            // readyRead looks again.
            const qsizetype end = peeked.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            fresh_ = false;
            const auto head = parseHead(peeked.left(end));
            // A GET route on the path, wildcard or not, keeps the request here, so a test can
            // refuse an upgrade with an ordinary HTTP reply.
            if (head && isUpgrade(*head) && !platform_->hasGetRoute(pathOf(head->target))) {
                // The WebSocket server owns the socket from here on.
                disconnect(socket_, nullptr, this, nullptr);
                // Without this the socket would still delete itself on disconnect, although it now
                // has another owner.
                disconnect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
                platform_->upgrade(socket_);
                // Deferred because this runs inside a slot of the same object. The destructor then
                // takes the connection out of the HTTP count.
                deleteLater();
                return;
            }
        }
        buffer_ += socket_->readAll();
        serveNext();
    }

    // The path stays percent-encoded, and route paths are compared in that form.
    static QString pathOf(const QByteArray &target)
    {
        const qsizetype question = target.indexOf('?');
        return QString::fromUtf8(question < 0 ? target : target.left(question));
    }

    // Takes one complete request off the front of `buffer_`. While any part is missing it returns
    // with the buffer untouched, and the next readyRead parses again from the start.
    void serveNext()
    {
        // A request that arrives while a reply is under way stays in the buffer until `finish`
        // calls back, so replies keep the order of the requests.
        if (busy_)
            return;
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const auto head = parseHead(buffer_.left(end));
        if (!head) {
            socket_->abort();
            return;
        }
        FakeRequest request;
        request.method = head->method;
        request.headers = head->headers;
        const qsizetype question = head->target.indexOf('?');
        request.path = pathOf(head->target);
        if (question >= 0)
            request.rawQuery = head->target.mid(question + 1);

        qsizetype consumed = end + 4;
        if (findHeader(head->headers, "Transfer-Encoding").toLower().contains("chunked")) {
            // Chunked request body: size line, data, CRLF ... until a zero-size chunk.
            qsizetype at = consumed;
            for (;;) {
                const qsizetype lineEnd = buffer_.indexOf("\r\n", at);
                if (lineEnd < 0)
                    return;
                bool ok = false;
                // Sizes are hexadecimal, and an extension after ';' is dropped. For "4, CRLF,
                // abcd, CRLF, 0, CRLF, CRLF", counted from the body's start, the first chunk ends
                // at 9, the zero size line ends at 10 and `consumed` lands on 14.
                const qsizetype size = buffer_.mid(at, lineEnd - at).split(';').first().trimmed().toLongLong(&ok, 16);
                if (!ok) {
                    socket_->abort();
                    return;
                }
                if (size == 0) {
                    const qsizetype trailerEnd = buffer_.indexOf("\r\n", lineEnd + 2);
                    if (trailerEnd < 0)
                        return;
                    consumed = trailerEnd + 2;
                    break;
                }
                // The chunk counts once its data and closing CRLF are both in. The body gathered
                // so far belongs to the local `request`, so returning here leaves no half-read
                // state behind.
                if (buffer_.size() < lineEnd + 2 + size + 2)
                    return;
                request.body += buffer_.mid(lineEnd + 2, size);
                at = lineEnd + 2 + size + 2;
            }
        } else {
            // A missing header converts to 0, so the request has no body.
            const qsizetype length = findHeader(head->headers, "Content-Length").toLongLong();
            if (buffer_.size() < consumed + length)
                return;
            request.body = buffer_.mid(consumed, length);
            consumed += length;
        }
        // What remains is the start of the next request, if the client sent one early.
        buffer_.remove(0, consumed);
        // A refused upgrade ends the connection, or the WebSocket client would wait on it.
        closeAfter_ = findHeader(head->headers, "Connection").toLower() == "close" || isUpgrade(*head);

        // Set before `record`, whose signal can run a test's slots.
        busy_ = true;
        // Recorded before the answer is chosen: a directly connected slot can still install the
        // reply, and a delayed or dropped request is already visible to the test.
        platform_->record(request);
        FakeReply reply = platform_->answer(request);
        const QPointer<Connection> self(this);
        // Holds its own copies, since with a delay it runs after this method has returned and the
        // route may have changed. If the client leaves meanwhile, nothing is sent.
        auto send = [self, request, reply] {
            if (self)
                self->send(request, reply);
        };
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, this, send);
        else
            send();
    }

    // The order matters: the range first settles status and body, the head is then written for
    // that full body, and the cut or hold comes last, so the announced length stays larger than
    // what arrives.
    void send(const FakeRequest &request, FakeReply reply)
    {
        if (reply.drop) {
            socket_->abort();
            return;
        }
        QByteArray body = reply.body;
        FakeHeaders extra;
        if (reply.ranges) {
            extra.emplaceBack("Accept-Ranges", "bytes");
            const QByteArray range = request.header("Range");
            // A range applies to a 200 alone; an error reply goes out as installed.
            if (!range.isEmpty() && reply.status == 200) {
                const auto span = parseRange(range, body.size());
                if (span) {
                    reply.status = 206;
                    extra.emplaceBack("Content-Range", "bytes " + QByteArray::number(span->first) + '-' +
                                                          QByteArray::number(span->second) + '/' +
                                                          QByteArray::number(body.size()));
                    // "bytes=2-4" of a 10-byte body sends 3 bytes under "bytes 2-4/10".
                    body = body.mid(span->first, span->second - span->first + 1);
                } else {
                    reply.status = 416;
                    extra.emplaceBack("Content-Range", "bytes */" + QByteArray::number(body.size()));
                    body.clear();
                }
            }
        }
        const bool chunked = reply.chunkSize > 0;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
        for (const auto &[name, value] : reply.headers + extra)
            head += name + ": " + value + "\r\n";
        // Guesses from the first character that is not white space: "{" or "[" means JSON,
        // anything else plain text. An explicit header wins, and an empty body gets none.
        if (!hasHeader(reply.headers, "Content-Type") && !body.isEmpty()) {
            const QByteArray start = body.trimmed().left(1);
            head += start == "{" || start == "[" ? "Content-Type: application/json\r\n"
                                                 : "Content-Type: text/plain; charset=utf-8\r\n";
        }
        // A chunked reply gets no computed Content-Length, as the two ways of marking the body's
        // end exclude each other.
        if (chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else if (!hasHeader(reply.headers, "Content-Length"))
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        if (closeAfter_)
            head += "Connection: close\r\n";
        head += "\r\n";
        socket_->write(head);

        // Cleared after the head is built, so a HEAD reply still states the length a GET would
        // have.
        if (request.method == "HEAD" || reply.status == 204 || reply.status == 304)
            body.clear();
        // With 10 bytes and `cutAt` 4, the head promises 10, four are sent and the connection
        // closes. The head has already been written, so no "Connection: close" warns the client of
        // it.
        if (reply.cutAt >= 0 && reply.cutAt < body.size()) {
            body.truncate(reply.cutAt);
            closeAfter_ = true;
        }
        if (chunked) {
            pending_.clear();
            // Ten bytes in pieces of 4 become 4, 4 and 2. An empty body makes no piece, since a
            // zero-size one would end the stream.
            for (qsizetype at = 0; at < body.size(); at += reply.chunkSize)
                pending_.append(body.mid(at, reply.chunkSize));
            chunkDelayMs_ = reply.chunkDelayMs;
            // A cut chunked body ends without the closing chunk.
            endChunks_ = reply.cutAt < 0;
            writeChunks();
            return;
        }
        if (reply.holdAt >= 0 && reply.holdAt < body.size()) {
            // The rest never comes: the connection stays busy until the client gives up on it.
            socket_->write(body.left(reply.holdAt));
            socket_->flush();
            return;
        }
        socket_->write(body);
        finish();
    }

    // Writes pieces until the list is empty or a pause is due; the timer then comes back here and
    // carries on with what is left in `pending_`.
    void writeChunks()
    {
        while (!pending_.isEmpty()) {
            const QByteArray piece = pending_.takeFirst();
            // The size line is hexadecimal: 26 bytes are announced as "1a".
            socket_->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            // The pause falls between pieces, not after the last. Flushing hands the piece to the
            // system now, so the client can see it before the pause.
            if (chunkDelayMs_ > 0 && !pending_.isEmpty()) {
                socket_->flush();
                QTimer::singleShot(chunkDelayMs_, this, [this] { writeChunks(); });
                return;
            }
        }
        if (endChunks_)
            socket_->write("0\r\n\r\n");
        finish();
    }

    void finish()
    {
        if (closeAfter_) {
            // Lets written data go out before closing, unlike `abort`. `busy_` stays set, so
            // nothing more is served here.
            socket_->disconnectFromHost();
            return;
        }
        busy_ = false;
        // A request already in the buffer may bring no further readyRead, so it has to be picked
        // up here.
        serveNext();
    }

    FakePlatform *platform_;
    QTcpSocket *socket_;
    // Separate from `platform_` because `uncount` can run while the platform is being destroyed.
    QPointer<FakePlatform> counted_;
    QByteArray buffer_;
    // True until the first full head was seen; later requests on the connection are not offered to
    // the WebSocket server.
    bool fresh_ = true;
    bool busy_ = false;
    // Set anew for each request; `send` may turn it on later for a cut body.
    bool closeAfter_ = false;
    QList<QByteArray> pending_;
    int chunkDelayMs_ = 0;
    bool endChunks_ = true;
};

// Port 0 lets the system choose a free one, which `port` then reports. `wsServer_` does not listen
// itself; it gets its sockets through `upgrade`. When listening fails there is just a warning, so
// a caller that fixes the port should check `isListening`.
FakePlatform::FakePlatform(quint16 port, QObject *parent)
    : QObject(parent), server_(new QTcpServer(this)),
      wsServer_(new QWebSocketServer(QStringLiteral("fake platform"), QWebSocketServer::NonSecureMode, this))
{
    connect(server_, &QTcpServer::newConnection, this, &FakePlatform::acceptConnection);
    connect(wsServer_, &QWebSocketServer::newConnection, this, &FakePlatform::acceptWebSocket);
    if (!server_->listen(QHostAddress::LocalHost, port))
        qWarning("FakePlatform: cannot listen on 127.0.0.1:%u: %s", unsigned(port),
                 qPrintable(server_->errorString()));
}

FakePlatform::~FakePlatform()
{
    // The sockets are children and are deleted after the lists have gone. A disconnect signal at
    // that point would run a slot that writes to those lists, so the links are cut first. Null
    // entries are clients that already left.
    for (QWebSocket *socket : std::as_const(wsSockets_))
        if (socket)
            socket->disconnect(this);
}

bool FakePlatform::isListening() const { return server_->isListening(); }
quint16 FakePlatform::port() const { return server_->serverPort(); }
QString FakePlatform::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
QString FakePlatform::wsUrl(const QString &path) const
{
    return QStringLiteral("ws://127.0.0.1:%1").arg(port()) + path;
}

// Creates the entry on first use. The method is stored in upper case, as `parseHead` does with
// incoming ones, so "get" and "GET" name the same route.
FakePlatform::Route &FakePlatform::route(const QByteArray &method, const QString &path)
{
    Route &entry = routes_[{method.toUpper(), path}];
    entry.method = method.toUpper();
    entry.path = path;
    return entry;
}

FakeReply &FakePlatform::reply(const QByteArray &method, const QString &path, int status, QByteArray body,
                               FakeHeaders headers)
{
    return reply(method, path, FakeReply(status, std::move(body), std::move(headers)));
}

// Replaces the standing reply and leaves queued replies and the handler in place, so those still
// go first. The reference points into a map node, which stays put when other routes are added, and
// is valid until `clearReplies`.
FakeReply &FakePlatform::reply(const QByteArray &method, const QString &path, FakeReply reply)
{
    Route &entry = route(method, path);
    entry.standing = std::move(reply);
    return *entry.standing;
}

FakeReply &FakePlatform::replyJson(const QByteArray &method, const QString &path, int status, const Json &body)
{
    return reply(method, path, FakeReply::json(status, body));
}

// Adding further replies to the deque does not move this one, so the reference holds until the
// reply is served or the routes are cleared.
FakeReply &FakePlatform::replyOnce(const QByteArray &method, const QString &path, FakeReply reply)
{
    Route &entry = route(method, path);
    entry.once.push_back(std::move(reply));
    return entry.once.back();
}

// An empty handler removes the current one, as `answer` tests it before the call.
void FakePlatform::handle(const QByteArray &method, const QString &path, Handler handler)
{
    route(method, path).handler = std::move(handler);
}

void FakePlatform::clearReplies() { routes_.clear(); }

FakePlatform::Route *FakePlatform::findRoute(const QByteArray &method, const QString &path)
{
    const auto exact = routes_.find({method, path});
    if (exact != routes_.end())
        return &exact->second;
    for (auto &[key, entry] : routes_)
        if (key.first == method && pathMatches(key.second, path))
            return &entry;
    return nullptr;
}

bool FakePlatform::hasGetRoute(const QString &path) { return findRoute("GET", path) != nullptr; }

FakeReply FakePlatform::answer(const FakeRequest &request)
{
    // The round-trip path is answered whatever routes are installed, and `record` leaves it out,
    // so it does not disturb a test's counts.
    if (request.path == testenv::roundTripPath)
        return FakeReply(204);
    Route *entry = findRoute(request.method, request.path);
    // HEAD falls back to the GET route and, like a GET, uses up a queued reply. A handler still
    // sees the method "HEAD".
    if (!entry && request.method == "HEAD")
        entry = findRoute("GET", request.path);
    if (entry) {
        if (!entry->once.empty()) {
            FakeReply next = std::move(entry->once.front());
            entry->once.pop_front();
            return next;
        }
        if (entry->handler)
            return entry->handler(request);
        // A route whose queue has run out and that has neither handler nor standing reply falls
        // through to the 404 below.
        if (entry->standing)
            return *entry->standing;
    }
    qWarning("FakePlatform: no reply installed for %s %s", request.method.constData(), qPrintable(request.path));
    // The demo shows this text on screen, so it is a user's one.
    return FakeReply::json(404, Json{{"message", "Стенд не отвечает на этот запрос. Сообщите разработчикам, какое действие его вызвало."}});
}

void FakePlatform::record(const FakeRequest &request)
{
    if (request.path == testenv::roundTripPath)
        return;
    requests_.append(request);
    // Emitted after the append, so a slot already finds the request in `requests`.
    Q_EMIT requestReceived(request);
}

// Oldest first. The path may hold "*" segments, as for routes.
QList<FakeRequest> FakePlatform::requests(const QByteArray &method, const QString &path) const
{
    QList<FakeRequest> matching;
    for (const FakeRequest &request : requests_)
        if (request.method == method.toUpper() && pathMatches(path, request.path))
            matching.append(request);
    return matching;
}

int FakePlatform::requestCount(const QByteArray &method, const QString &path) const
{
    return int(requests(method, path).size());
}

FakeRequest FakePlatform::lastRequest(const QByteArray &method, const QString &path) const
{
    // Both must be empty to mean any route; with just one empty, it is compared as it stands.
    if (method.isEmpty() && path.isEmpty())
        return requests_.isEmpty() ? FakeRequest{} : requests_.last();
    const QList<FakeRequest> matching = requests(method, path);
    return matching.isEmpty() ? FakeRequest{} : matching.last();
}

// Counts what has come since the last `clearRequests`, so it returns at once when enough is there,
// and more than `count` also passes. False means the time ran out.
bool FakePlatform::waitForRequests(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return requests_.size() >= count; }, timeoutMs);
}

bool FakePlatform::waitForRequests(const QByteArray &method, const QString &path, int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return requestCount(method, path) >= count; }, timeoutMs);
}

void FakePlatform::acceptConnection()
{
    // One signal can stand for several waiting sockets, so all are taken. Each `Connection`
    // belongs to its socket and needs no other owner.
    while (QTcpSocket *socket = server_->nextPendingConnection())
        new Connection(this, socket);
}

// The handshake bytes are still unread in the socket, as `Connection` only peeked. Once it
// succeeds, the client turns up in `acceptWebSocket`.
void FakePlatform::upgrade(QTcpSocket *socket) { wsServer_->handleConnection(socket); }

void FakePlatform::acceptWebSocket()
{
    while (QWebSocket *socket = wsServer_->nextPendingConnection()) {
        socket->setParent(this);
        FakeWsClient client;
        // The id is the index in both lists. Entries are not removed when a client leaves, so an
        // id is not used twice and the slots below can index by it.
        client.id = int(wsClients_.size());
        const QUrl url = socket->requestUrl();
        client.path = url.path(QUrl::FullyEncoded);
        client.rawQuery = url.query(QUrl::FullyEncoded).toUtf8();
        const QNetworkRequest request = socket->request();
        for (const QByteArray &name : request.rawHeaderList())
            client.headers.append({name, request.rawHeader(name)});
        wsClients_.append(client);
        wsSockets_.append(socket);
        const int id = client.id;
        connect(socket, &QWebSocket::textMessageReceived, this, [this, id](const QString &text) {
            wsMessages_.append(FakeWsMessage{id, text, {}, false});
            // A text such as {"type": "join", "room": "project:p-shop"} adds "project:p-shop" to
            // the client's rooms; other texts are just recorded.
            if (const std::optional<Json> message = json::parse(text.toUtf8());
                message && json::string(*message, "type") == QLatin1String("join") && !json::string(*message, "room").isEmpty())
                wsClients_[id].rooms << json::string(*message, "room");
            Q_EMIT wsMessageReceived(id, text);
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, id](const QByteArray &data) {
            wsMessages_.append(FakeWsMessage{id, {}, data, true});
        });
        connect(socket, &QWebSocket::disconnected, this, [this, id] {
            wsClients_[id].connected = false;
            if (QWebSocket *gone = wsSockets_[id]) {
                // Emptied at once so that no push reaches a closed socket; the deletion is
                // deferred because the socket is still emitting its signal.
                wsSockets_[id] = nullptr;
                gone->deleteLater();
            }
            Q_EMIT wsClientLeft(id);
        });
        // Comes last, so a slot can already push to this client.
        Q_EMIT wsClientJoined(id);
    }
}

template<typename Send> void FakePlatform::eachClient(int clientId, Send send)
{
    // A negative id means all connected clients. An unknown id, or one whose client has left,
    // sends nothing and raises no error.
    for (qsizetype i = 0; i < wsSockets_.size(); ++i)
        if (wsSockets_[i] && (clientId < 0 || clientId == i))
            send(wsSockets_[i]);
}

void FakePlatform::wsPush(const QString &text, int clientId)
{
    eachClient(clientId, [&](QWebSocket *socket) { socket->sendTextMessage(text); });
}

void FakePlatform::wsPushJson(const Json &value, int clientId)
{
    wsPush(QString::fromUtf8(json::dump(value)), clientId);
}

void FakePlatform::wsPushToRoom(const QString &room, const Json &value)
{
    const QString text = QString::fromUtf8(json::dump(value));
    // Room names must match exactly. A client that joined twice still gets the text once.
    for (qsizetype i = 0; i < wsSockets_.size(); ++i)
        if (wsSockets_[i] && wsClients_[i].rooms.contains(room))
            wsSockets_[i]->sendTextMessage(text);
}

void FakePlatform::wsPushBinary(const QByteArray &data, int clientId)
{
    eachClient(clientId, [&](QWebSocket *socket) { socket->sendBinaryMessage(data); });
}

void FakePlatform::wsClose(int clientId, int closeCode, const QString &reason)
{
    eachClient(clientId, [&](QWebSocket *socket) { socket->close(QWebSocketProtocol::CloseCode(closeCode), reason); });
}

int FakePlatform::connectedWsClients() const
{
    int count = 0;
    for (const FakeWsClient &client : wsClients_)
        count += client.connected ? 1 : 0;
    return count;
}

bool FakePlatform::waitForWsClients(int count, int timeoutMs)
{
    // Counts clients connected now, so one that came and left does not help to reach `count`.
    return QTest::qWaitFor([&] { return connectedWsClients() >= count; }, timeoutMs);
}

bool FakePlatform::waitForWsMessages(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return wsMessages_.size() >= count; }, timeoutMs);
}

AppSettings *testenv::signedInTo(const FakePlatform &platform)
{
    AppSettings *settings = *testenv::await(AppSettings::init());
    // The token is written only after the address was stored; if either write fails, the caller
    // gets null.
    if (!testenv::awaitVoid(settings->setServerUrl(platform.baseUrl())) || !testenv::awaitVoid(settings->setToken(QStringLiteral("t"))))
        return nullptr;
    return settings;
}
