/*
 * Answers the HTTP requests of the browser viewer for the prototype opened last. open() reads the
 * record from the platform, caches it and starts the HTTP server if none is running; after that
 * _handle() receives the requests and _route() picks the answers. Pin changes go to the platform
 * first, then reload() refreshes the cache and signals the open streams. A newer opening or a
 * close can come in during an await, so record reads are applied only while their StartGate token
 * holds, and routes copy the session before they wait.
 */
#include "services/prototypes/mockup_server.h"

#include "core/app_error.h"
#include "services/platform_client/trelk_api.h"
#include "services/prototypes/viewer_bridge.h"

#include <QUrl>

namespace {

// A missing member and an explicit null both give the fallback, so {"status": null} reads the same
// as {}.
QString fieldText(const Json &object, const char *key, const QString &fallback = {})
{
    const Json *value = json::field(object, key);
    return value && !value->is_null() ? json::textForm(*value) : fallback;
}

ViewerReply asset(const char *name, const char *type)
{
    ViewerReply reply;
    reply.contentType = type;
    reply.body = viewerAsset(QString::fromLatin1(name));
    return reply;
}

const ViewerReply done = ViewerReply::json(Json{{"ok", true}});

// The prototype's page runs sandboxed, in an opaque origin, whether framed by the viewer or opened
// alone: it cannot read the viewer around it, connect anywhere or be framed by another page.
QByteArray pagePolicy(int port)
{
    // Leaving out allow-same-origin is what gives the page its opaque origin; with it the page
    // would share the viewer's origin. frame-ancestors names the port, so the policy has to be
    // built for the server that is running.
    return "sandbox allow-scripts; default-src 'none'; script-src 'unsafe-inline' https:; style-src 'unsafe-inline' https:; "
           "img-src data: blob: https:; font-src data: https:; media-src data: blob: https:; connect-src 'none'; "
           "form-action 'none'; base-uri 'none'; frame-ancestors http://127.0.0.1:"
        + QByteArray::number(port);
}

// The path's segment at `index` (the empty one before the first "/" counts), percent-decoded.
QString segment(const QString &path, int index)
{
    // Splitting comes before decoding, so an encoded slash stays inside its segment: for
    // "/api/pins/a%2Fb/moderate" index 3 gives "a/b". An index past the end gives an empty string.
    const QStringList parts = path.split(QLatin1Char('/'));
    return index < parts.size() ? QUrl::fromPercentEncoding(parts.at(index).toUtf8()) : QString();
}

} // namespace

QString mockupStatusLabel(const QString &status)
{
    if (status == QLatin1String("draft"))
        return QStringLiteral("черновик");
    if (status == QLatin1String("shared"))
        return QStringLiteral("у заказчика");
    if (status == QLatin1String("approved"))
        return QStringLiteral("утверждён");
    return QStringLiteral("архив");
}

MockupServer &MockupServer::instance()
{
    static MockupServer *server = new MockupServer;
    return *server;
}

QString MockupServer::url() const { return _http ? _http->address() : QString(); }
int MockupServer::port() const { return _http ? _http->port() : 0; }

// Gives a route the open session or an exception. The reference is good only until the session is
// replaced or reset, so callers that wait take a copy.
const MockupSession &MockupServer::_current() const
{
    if (!_session)
        throw AppError(QStringLiteral("прототип не открыт"));
    return *_session;
}

QCoro::Task<QString> MockupServer::open(MockupSession session)
{
    const StartGate::Start start = _opens.supersede();
    // Set before the read, so the session is replaced even when the read fails; the cached record
    // stays the old one until _take().
    _session = session;
    std::optional<Record> record;
    try {
        auto reading = _read(session);
        record = co_await std::move(reading);
    } catch (...) {
        // An overtaken opening keeps its failure to itself; only the current one reports.
        if (!start.holds())
            co_return QString();
        throw;
    }
    // A newer opening or a close came while the record was read: this one is over.
    if (!start.holds())
        co_return QString();
    // Nothing awaits between the check above and the return, so no close can slip in between
    // taking the record and binding.
    _take(std::move(*record));
    if (!_http) {
        auto *http = new ViewerHttp([this](ViewerRequest request) { return _handle(std::move(request)); },
                                    {QStringLiteral("/api/")}, this);
        // _http is set only after a successful start, so a failed bind leaves the viewer closed
        // and the next opening tries again.
        if (!http->start()) {
            delete http;
            throw AppError(QStringLiteral("Не удалось открыть локальный просмотр прототипа"));
        }
        _http = http;
    }
    co_return url();
}

QCoro::Task<MockupServer::Record> MockupServer::_read(MockupSession session)
{
    auto reading = TrelkApi::mockup(session.projectId, session.mockupId);
    const Json read = co_await std::move(reading);
    Record record;
    // A reply of the wrong shape is read as empty, not as an error: a non-object becomes {}, and
    // pins that are not objects are dropped.
    record.mockup = read.is_object() ? read : Json::object();
    record.manifest = json::object(record.mockup, "manifest");
    for (const Json &pin : json::array(record.mockup, "pins"))
        if (pin.is_object())
            record.pins << pin;
    co_return record;
}

void MockupServer::_take(Record record)
{
    _mockup = std::move(record.mockup);
    _manifest = std::move(record.manifest);
    _pins = std::move(record.pins);
}

QCoro::Task<void> MockupServer::reload()
{
    if (!_session)
        co_return;
    // What is shown now: a newer opening or a close meanwhile makes this read stale.
    const StartGate::Mark shown = _opens.mark();
    auto reading = _read(*_session);
    Record record = co_await std::move(reading);
    // Taking a stale record would put one prototype's pins under another's session.
    if (!shown.holds())
        co_return;
    _take(std::move(record));
    // The event names the change but carries no pins; /api/state serves those.
    push(Json{{"type", "pins"}});
}

// One server-sent event is a data line closed by a blank line, so the dumped JSON has to stay on a
// single line.
void MockupServer::push(const Json &event) { _clients.send("data: " + json::dump(event) + "\n\n"); }

QCoro::Task<void> MockupServer::close()
{
    // An opening still reading binds nothing afterwards.
    _opens.stop();
    _clients.closeAll();
    if (_http) {
        _http->stop();
        _http->deleteLater();
    }
    // Clearing both members makes the viewer count as closed: url() gives an empty string,
    // reload() returns at once and _current() throws.
    _http = nullptr;
    _session.reset();
    co_return;
}

Json MockupServer::_state() const
{
    Json pins = Json::array();
    const QString userId = _session ? _session->userId : QString();
    // Each pin is copied, so the flag goes into the reply and not into the cached record.
    for (Json pin : _pins) {
        const QString author = fieldText(pin, "author_id");
        // An empty user id must not match a pin without an author, which reads as empty too.
        pin["own"] = !userId.isEmpty() && author == userId;
        pins.push_back(std::move(pin));
    }
    const QString status = fieldText(_mockup, "status");
    const Json *version = json::field(_mockup, "version");
    // The reply keeps its shape whatever the record holds: a version that is not a number goes out
    // as 0, and missing texts go out empty.
    return Json{{"role", json::str(_session ? _session->role : QStringLiteral("team"))},
                {"html_url", "/mockup.html"},
                {"frame_key", json::str(_http ? _http->frameSecret() : QString())},
                {"mockup", Json{{"id", json::str(fieldText(_mockup, "id"))},
                                {"title", json::str(fieldText(_mockup, "title"))},
                                {"status", json::str(status)},
                                {"version", version && version->is_number() ? *version : Json(0)},
                                {"status_label", json::str(mockupStatusLabel(status))}}},
                {"manifest", _manifest},
                {"pins", pins}};
}

QCoro::Task<ViewerReply> MockupServer::_handle(ViewerRequest request)
{
    try {
        auto answering = _route(std::move(request));
        ViewerReply reply = co_await std::move(answering);
        co_return reply;
    } catch (const std::exception &error) {
        co_return ViewerReply::text(500, failureText(error));
    }
}

// Routes are tried from top to bottom. Those down to /api/events accept any method, the ones after
// them test the method as well, and a request that matches nothing gets 404.
QCoro::Task<ViewerReply> MockupServer::_route(ViewerRequest request)
{
    const QString &path = request.path;
    const QByteArray &method = request.method;
    if (path == QLatin1String("/") || path == QLatin1String("/viewer.html"))
        co_return asset("viewer.html", "text/html; charset=utf-8");
    if (path == QLatin1String("/viewer.js"))
        co_return asset("viewer.js", "text/javascript; charset=utf-8");
    if (path == QLatin1String("/mockup.html")) {
        // Opened by the frame's key alone, which opens nothing else.
        if (!_http || !_http->isFrameSecret(request.queryValue(QStringLiteral("key")).toUtf8()))
            co_return ViewerReply::empty(403);
        if (!_session)
            co_return ViewerReply::empty(404);
        // Policy and session are taken before the fetch, because a close during it clears both
        // _http and _session.
        const QByteArray policy = pagePolicy(_http->port());
        const MockupSession session = *_session;
        auto fetching = TrelkApi::mockupHtml(session.projectId, session.mockupId);
        const QString html = co_await std::move(fetching);
        ViewerReply reply;
        reply.contentType = "text/html; charset=utf-8";
        reply.body = injectDesignBridge(html, QString::fromUtf8(viewerAsset(QStringLiteral("bridge.js")))).toUtf8();
        reply.headers = {{"Content-Security-Policy", policy}};
        co_return reply;
    }
    if (path == QLatin1String("/api/state"))
        co_return ViewerReply::json(_state());
    // Hands the connection to _clients, which push() writes to and close() ends.
    if (path == QLatin1String("/api/events"))
        co_return ViewerReply::streamTo(&_clients);
    const Json body = viewerBodyObject(request.body);
    if (method == "POST" && path == QLatin1String("/api/pins")) {
        if (!_session)
            co_return ViewerReply::empty(404);
        const MockupSession session = *_session;
        auto adding = TrelkApi::addPin(session.projectId, session.mockupId, fieldText(body, "kind", QStringLiteral("element")),
                                       fieldText(body, "screen"), fieldText(body, "target"), fieldText(body, "text"),
                                       json::number(body, "x"), json::number(body, "y"));
        // The cached pins are not edited here: the platform gets the change, then the whole record
        // is read again, which also notifies the viewers. If the platform call throws, the reload
        // is skipped.
        co_await std::move(adding);
        auto reloading = reload();
        co_await std::move(reloading);
        co_return done;
    }
    if (method == "POST" && path.startsWith(QLatin1String("/api/pins/")) && path.endsWith(QLatin1String("/moderate"))) {
        const MockupSession session = _current();
        auto moderating = TrelkApi::moderatePin(session.projectId, session.mockupId, segment(path, 3),
                                                fieldText(body, "status", QStringLiteral("new")));
        co_await std::move(moderating);
        auto reloading = reload();
        co_await std::move(reloading);
        co_return done;
    }
    if (method == "DELETE" && path.startsWith(QLatin1String("/api/pins/"))) {
        const MockupSession session = _current();
        auto deleting = TrelkApi::deletePin(session.projectId, session.mockupId, segment(path, 3));
        co_await std::move(deleting);
        auto reloading = reload();
        co_await std::move(reloading);
        co_return done;
    }
    if (method == "PATCH" && path == QLatin1String("/api/manifest")) {
        const MockupSession session = _current();
        auto saving = TrelkApi::updateManifest(session.projectId, session.mockupId, body);
        co_await std::move(saving);
        _manifest = body;
        co_return done;
    }
    if (method == "POST" && path == QLatin1String("/api/present")) {
        const MockupSession session = _current();
        auto presenting = TrelkApi::present(session.projectId, session.mockupId, fieldText(body, "mode", QStringLiteral("follow")),
                                            fieldText(body, "screen"));
        co_await std::move(presenting);
        co_return done;
    }
    if (method == "POST" && path == QLatin1String("/api/pointer")) {
        // Pointer reports are not sent to the platform from here; they go to the callback, and
        // without one the reply is still ok.
        if (_pointer)
            _pointer(body);
        co_return done;
    }
    co_return ViewerReply::empty(404);
}
