#include "services/designs/design_server.h"

#include "core/app_error.h"
#include "core/files.h"
#include "core/files_part.h"
#include "core/worker.h"
#include "services/platform_client/trelk_api.h"
#include "services/prototypes/viewer_bridge.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>

namespace {

QByteArray contentTypeOf(const QString &fileName)
{
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("html"), "text/html; charset=utf-8"}, {QStringLiteral("htm"), "text/html; charset=utf-8"},
        {QStringLiteral("css"), "text/css; charset=utf-8"},   {QStringLiteral("js"), "text/javascript; charset=utf-8"},
        {QStringLiteral("mjs"), "text/javascript; charset=utf-8"}, {QStringLiteral("json"), "application/json"},
        {QStringLiteral("svg"), "image/svg+xml"},              {QStringLiteral("png"), "image/png"},
        {QStringLiteral("jpg"), "image/jpeg"},                 {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("webp"), "image/webp"},                {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("avif"), "image/avif"},                {QStringLiteral("woff"), "font/woff"},
        {QStringLiteral("woff2"), "font/woff2"},               {QStringLiteral("ttf"), "font/ttf"},
        {QStringLiteral("otf"), "font/otf"},
    };
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return "application/octet-stream";
    return types.value(fileName.mid(dot + 1).toLower(), "application/octet-stream");
}

// The parts of a variant's file path, or none for one that could leave the copy: a "..", "." or
// empty part, a drive or stream (":"), a leading separator.
std::optional<QStringList> safeParts(const QString &decoded)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = decoded.split(separators);
    for (const QString &part : parts)
        if (part.isEmpty() || part == QLatin1String("..") || part == QLatin1String(".") || part.contains(QLatin1Char(':')))
            return std::nullopt;
    return parts;
}

struct VariantFile {
    bool found = false;
    QByteArray bytes; // the whole file, or its first part
    QString path;
    qint64 size = 0;
    bool cut = false; // the rest follows in parts
};

} // namespace

const QByteArray DesignServer::variantPolicy =
    "sandbox allow-scripts allow-forms allow-modals allow-popups; default-src 'self' http://127.0.0.1:* data: blob:; "
    "script-src 'self' http://127.0.0.1:* 'unsafe-inline'; style-src 'self' http://127.0.0.1:* 'unsafe-inline'; "
    "img-src 'self' http://127.0.0.1:* data: blob:; font-src 'self' http://127.0.0.1:* data:; connect-src 'none'; "
    "form-action 'none'";

DesignServer &DesignServer::instance()
{
    static DesignServer *server = new DesignServer;
    return *server;
}

QString DesignServer::url() const { return _server ? _server->address() : QString(); }
int DesignServer::port() const { return _server ? _server->port() : 0; }

QCoro::Task<QString> DesignServer::open(QString projectId, QString current, QString title, QList<Json> variants)
{
    _projectId = projectId;
    _current = current;
    _title = title;
    _variants = variants;
    if (!_server) {
        auto *server = new ViewerHttp([this](ViewerRequest request) { return _safe(std::move(request)); },
                                      {QStringLiteral("/api/"), QStringLiteral("/events")}, this);
        if (!server->start()) {
            delete server;
            throw AppError(QStringLiteral("Не удалось открыть локальный просмотр дизайна"));
        }
        _server = server;
    }
    co_return url();
}

void DesignServer::notesChanged() { _listeners.send("data: {}\n\n"); }

void DesignServer::_known(const QString &designId) const
{
    for (const Json &variant : _variants)
        if (json::scalarText(variant, "id") == designId && !designId.isEmpty())
            return;
    throw AppError(QStringLiteral("чужой макет"));
}

Json DesignServer::_state() const
{
    Json variants = Json::array();
    for (const Json &record : _variants) {
        const Json summary = json::object(record, "summary");
        variants.push_back(Json{{"id", record.value("id", Json())},
                                {"variant", record.value("variant", Json())},
                                {"version", record.value("version", Json())},
                                {"chosen", json::string(record, "status") == QLatin1String("chosen")},
                                {"problems", json::array(summary, "problems")}});
    }
    return Json{{"title", json::str(_title)},
                {"current", json::str(_current)},
                {"variants", variants},
                {"frame_key", json::str(_server ? _server->frameSecret() : QString())}};
}

QCoro::Task<ViewerReply> DesignServer::_safe(ViewerRequest request)
{
    try {
        auto answering = _handle(std::move(request));
        ViewerReply reply = co_await std::move(answering);
        co_return reply;
    } catch (const std::exception &error) {
        co_return ViewerReply::json(Json{{"error", json::str(failureText(error))}}, 500);
    }
}

QCoro::Task<ViewerReply> DesignServer::_handle(ViewerRequest request)
{
    const QString path = request.path;
    const QByteArray method = request.method;
    if (path == QLatin1String("/") || path == QLatin1String("/index.html")) {
        ViewerReply reply;
        reply.contentType = "text/html; charset=utf-8";
        reply.body = viewerAsset(QStringLiteral("design.html"));
        co_return reply;
    }
    if (path == QLatin1String("/events"))
        co_return ViewerReply::streamTo(&_listeners);
    if (path == QLatin1String("/api/state"))
        co_return ViewerReply::json(_state());
    if (path == QLatin1String("/api/notes") && method == "GET") {
        const QString designId = request.queryValue(QStringLiteral("design"));
        _known(designId);
        const QString projectId = _projectId;
        auto reading = TrelkApi::design(projectId, designId);
        const Json record = co_await std::move(reading);
        co_return ViewerReply::json(Json{{"items", json::array(record, "pins")}});
    }
    if (path == QLatin1String("/api/notes") && method == "POST") {
        const Json body = viewerBodyObject(request.body);
        const QString designId = json::textForm(body.value("design_id", Json()));
        _known(designId);
        const QString projectId = _projectId;
        auto adding = TrelkApi::addDesignPin(projectId, designId, json::textForm(body.value("screen", Json())),
                                             json::textForm(body.value("target", Json())),
                                             json::textForm(body.value("text", Json())));
        const Json reply = co_await std::move(adding);
        co_return ViewerReply::json(reply);
    }
    // "/v/<the frame's key>/<design>/<file>": the page reads its own address, so its key opens the
    // variant files alone, never the API.
    if (path.startsWith(QLatin1String("/v/"))) {
        const QString key = path.section(QLatin1Char('/'), 2, 2);
        if (!_server || !_server->isFrameSecret(key.toUtf8()))
            co_return ViewerReply::empty(403);
    }
    static const QRegularExpression variantPath(QStringLiteral("^/v/[^/]+/([0-9a-f-]{36})/(.*)$"));
    const QRegularExpressionMatch match = variantPath.match(path);
    if (match.hasMatch()) {
        auto serving = _variantFile(match.captured(1), match.captured(2));
        ViewerReply reply = co_await std::move(serving);
        co_return reply;
    }
    co_return ViewerReply::empty(404);
}

QCoro::Task<ViewerReply> DesignServer::_variantFile(QString designId, QString encodedPath)
{
    _known(designId);
    if (!_localCopy)
        throw AppError(QStringLiteral("локальная копия дизайна недоступна"));
    const QString projectId = _projectId;
    auto fetching = _localCopy(projectId, designId);
    const QString folder = co_await std::move(fetching);
    QString decoded = QUrl::fromPercentEncoding(encodedPath.toUtf8());
    if (decoded.isEmpty())
        decoded = QStringLiteral("index.html");
    const std::optional<QStringList> parts = safeParts(decoded);
    if (!parts)
        co_return ViewerReply::empty(404);
    const QString relative = parts->join(QLatin1Char('/'));
    const bool page = decoded == QLatin1String("index.html");
    const QString bridge = page ? QString::fromUtf8(viewerAsset(QStringLiteral("design_bridge.js"))) : QString();
    auto reading = onWorker([folder, relative, page, bridge]() {
        VariantFile file;
        // Links on the way are resolved and must stay in the copy; the file itself is never a link.
        const std::optional<QString> target = files::inside(folder, relative);
        if (!target || files::kindOf(*target) != files::Kind::File)
            return file;
        file.found = true;
        file.path = *target;
        if (page) {
            // The bridge goes into the page's text, read whole; a page of tens of megabytes (pictures
            // inline) takes its time here, never on the UI thread.
            file.bytes = injectDesignBridge(QString::fromUtf8(files::read(*target, files::Cap::document)), bridge).toUtf8();
            return file;
        }
        // Any other file goes out as the viewer takes it, never held whole.
        files::Start start = files::readPart(*target, 0, ViewerHttp::filePart);
        file.bytes = std::move(start.bytes);
        file.size = start.size;
        file.cut = start.cut;
        return file;
    });
    const VariantFile file = co_await std::move(reading);
    if (!file.found)
        co_return ViewerReply::empty(404);
    ViewerReply reply;
    reply.contentType = contentTypeOf(parts->last());
    // No Access-Control-Allow-Origin: a page of an opaque origin (any sandboxed page) reads nothing here.
    reply.headers = {{"Content-Security-Policy", variantPolicy}};
    reply.body = file.bytes;
    if (!page) {
        // The length promised is the file's size when it was opened.
        if (file.cut && file.size > file.bytes.size()) {
            reply.file = file.path;
            reply.fileSize = file.size;
        }
    }
    co_return reply;
}
