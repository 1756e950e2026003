/*
 * Sends the platform client's requests and turns replies into JSON or exceptions. A request gets
 * its address from _u() or _joined() and its headers from _auth(), both built anew from the
 * current settings. JSON replies then pass through decodedBody() to _body(), the one place where
 * their error statuses become ApiError; downloads check the status themselves. _get() alone
 * repeats a request, and _getMap() and _getItems() build on it. The limits and hooks are shared by
 * the whole process.
 */
#include "services/platform_client/api_transport.h"

#include "core/app_settings.h"
#include "core/json.h"
#include "core/precise_pause.h"
#include "core/url_encoding.h"
#include "core/worker.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/network_exception.h"
#include "services/platform_client/recording_repair.h"
#include "services/platform_client/request_abort.h"
#include "services/platform_client/telemetry.h"

#include <QFileInfo>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace {

const QString jsonType = QStringLiteral("application/json; charset=utf-8");

// From this size on a reply is decoded on a worker thread, so the UI thread never waits on megabytes
// of JSON; ApiTransport::_body below it.
constexpr qsizetype offThreadBytes = 128 * 1024;

// The bytes are taken by value so that they live in the coroutine frame while a worker reads them.
// A reply of 131071 bytes is decoded in place, one of 131072 on a worker.
QCoro::Task<Json> decodedBody(int status, QByteArray bytes)
{
    if (bytes.size() < offThreadBytes)
        co_return ApiTransport::_body(status, bytes);
    Json decoded;
    // The worker writes straight into this frame's locals, so the result may be read only after
    // the await below.
    auto working = onWorker([&decoded, &bytes, status] { decoded = ApiTransport::_body(status, bytes); });
    // What follows stays within a time limit the request was sent under.
    auto decoding = RequestAbort::keep(std::move(working));
    co_await std::move(decoding);
    co_return decoded;
}

// Shared path of the POST, PUT and PATCH forms. The arguments are values because the coroutine
// goes on after its caller's statement has ended, when references could dangle.
QCoro::Task<Json> sendJson(QByteArray method, QString path, Json body, Silence silence = Silence::Limited)
{
    HttpHeaders headers = ApiTransport::_auth();
    headers.append({QStringLiteral("Content-Type"), jsonType});
    auto sending = HttpClient::send(method, ApiTransport::_u(path), headers, json::dump(body), silence);
    const HttpResponse reply = co_await std::move(sending);
    auto decoding = decodedBody(reply.status, reply.body);
    co_return co_await std::move(decoding);
}

} // namespace

ApiTransport::Limits &ApiTransport::limits()
{
    // One changeable object for the process; _get() reads it at each retry, so a new pause applies
    // from the next one.
    static Limits all;
    return all;
}

RecordingRepair::Hooks &RecordingRepair::hooks()
{
    static Hooks installed;
    return installed;
}

ApiTransport::Hooks &ApiTransport::hooks()
{
    static Hooks all;
    return all;
}

// Without settings the base is empty, and _u() then yields an address with no scheme or host.
QString ApiTransport::_base()
{
    const AppSettings *settings = AppSettings::instance();
    return settings ? settings->serverUrl() : QString();
}

QString ApiTransport::_token()
{
    const AppSettings *settings = AppSettings::instance();
    return settings ? settings->token() : QString();
}

namespace {

// An id "." or ".." would stay a dot segment (QUrl decodes "%2E" too), and the normalised address
// would name another endpoint; an encoded "/" inside an id keeps it one segment.
QUrl withoutDotSegments(QUrl address)
{
    // The fully encoded path is split, so "%2F" inside an id does not count as a separator:
    // "/api/x/a%2F..%2Fb" has the last segment "a%2F..%2Fb" and passes, while "/api/x/.." throws.
    for (const QString &segment : address.path(QUrl::FullyEncoded).split(QLatin1Char('/')))
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            throw ApiError(0, QStringLiteral("Недопустимый идентификатор «%1» в адресе запроса").arg(segment));
    return address;
}

} // namespace

QUrl ApiTransport::_u(const QString &path) { return withoutDotSegments(QUrl(_base() + path)); }

QUrl ApiTransport::_joined(const QString &path)
{
    // Only the path and the query are set: the scheme, host and port stay the server's whatever the
    // text holds ("@host", "//host", "http://host").
    QString rest = path.left(path.indexOf(QLatin1Char('#')));
    // Without a "#", indexOf() gave -1, for which left() returns the whole text.
    const qsizetype mark = rest.indexOf(QLatin1Char('?'));
    const QString query = mark < 0 ? QString() : rest.mid(mark + 1);
    if (mark >= 0)
        rest.truncate(mark);
    if (!rest.startsWith(QLatin1Char('/')))
        rest.prepend(QLatin1Char('/'));
    QUrl address(_base());
    QString basePath = address.path(QUrl::FullyEncoded);
    // The rest always starts with "/", so a slash ending the base path would be doubled.
    if (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    // Tolerant mode keeps existing percent escapes; decoded mode would take the "%" of "%20" as a
    // literal character and encode it again.
    address.setPath(basePath + rest, QUrl::TolerantMode);
    // A null string removes the query altogether, including one the server address carried.
    address.setQuery(mark < 0 ? QString() : query, QUrl::TolerantMode);
    address.setFragment(QString());
    return withoutDotSegments(address);
}

HttpHeaders ApiTransport::_auth()
{
    HttpHeaders headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + _token()}};
    headers += Telemetry::headers();
    AppSettings *settings = AppSettings::instance();
    // The routing headers come through a hook, so this layer does not depend on the agents' code.
    headers += hooks().routingHeaders(settings ? settings->deviceId() : QString());
    return headers;
}

QCoro::Task<Json> ApiTransport::_getOnce(QString path)
{
    auto sending = HttpClient::send(QByteArrayLiteral("GET"), _u(path), _auth());
    const HttpResponse reply = co_await std::move(sending);
    auto decoding = decodedBody(reply.status, reply.body);
    co_return co_await std::move(decoding);
}

QCoro::Task<Json> ApiTransport::_get(QString path)
{
    // Only a retryable NetworkException leads to the second try. An ApiError, such as a 404 or
    // 500, passes straight through, because the platform did answer.
    try {
        auto firstTry = _getOnce(path);
        Json first = co_await std::move(firstTry);
        co_return first;
    } catch (const NetworkException &failure) {
        if (!failure.retryable())
            throw;
    }
    // The retry stands after the handler because C++ forbids co_await inside a catch block. A
    // failure of the second try goes to the caller.
    auto pausing = precisePause(limits().retryPause);
    // The second try is sent within a time limit the first was sent under.
    auto waiting = RequestAbort::keep(std::move(pausing));
    co_await std::move(waiting);
    auto secondTry = _getOnce(path);
    Json second = co_await std::move(secondTry);
    co_return second;
}

QCoro::Task<Json> ApiTransport::_getMap(QString path)
{
    auto reading = _get(path);
    Json body = co_await std::move(reading);
    // Moved, not copied: a reply may be tens of megabytes, and this runs on the UI thread.
    co_return _asMap(std::move(body));
}

QCoro::Task<QList<Json>> ApiTransport::_getItems(QString path)
{
    auto reading = _getMap(path);
    const Json map = co_await std::move(reading);
    co_return _itemsOf(map);
}

QCoro::Task<Json> ApiTransport::_post(QString path, Json body, Silence silence)
{
    // Not a coroutine itself: it returns the task of sendJson(), which holds its own copies of the
    // arguments.
    return sendJson(QByteArrayLiteral("POST"), path, std::move(body), silence);
}
QCoro::Task<Json> ApiTransport::_put(QString path, Json body) { return sendJson(QByteArrayLiteral("PUT"), path, std::move(body)); }
QCoro::Task<Json> ApiTransport::_patchBody(QString path, Json body)
{
    return sendJson(QByteArrayLiteral("PATCH"), path, std::move(body));
}

QCoro::Task<void> ApiTransport::_patch(QString path, Json body)
{
    // The decoded body is dropped, but awaiting it is still needed: that is how an error status
    // gets thrown.
    auto sending = sendJson(QByteArrayLiteral("PATCH"), path, std::move(body));
    (void)co_await std::move(sending);
}

QCoro::Task<Json> ApiTransport::_delete(QString path)
{
    auto sending = HttpClient::send(QByteArrayLiteral("DELETE"), _u(path), _auth());
    const HttpResponse reply = co_await std::move(sending);
    auto decoding = decodedBody(reply.status, reply.body);
    co_return co_await std::move(decoding);
}

QCoro::Task<Json> ApiTransport::_multipart(QString path, QList<QPair<QString, QString>> fields, QList<FilePart> files,
                                           ProgressCallback onProgress, Silence silence)
{
    auto sending =
        HttpClient::sendMultipart(_u(path), _auth(), MultipartForm{fields, files}, std::move(onProgress), silence);
    const HttpResponse reply = co_await std::move(sending);
    auto decoding = decodedBody(reply.status, reply.body);
    co_return co_await std::move(decoding);
}

QCoro::Task<void> ApiTransport::downloadPath(QString path, QString targetFile)
{
    // The path comes from the platform (a recording's "audio.url"): joined as a path, so the token
    // goes to the platform's own origin only.
    auto loading = HttpClient::download(_joined(path), _auth(), targetFile);
    // The download yields just a status, so no message or code from the reply gets into the error.
    const int status = co_await std::move(loading);
    if (status >= 400)
        throw ApiError(status, QStringLiteral("HTTP %1").arg(status));
}

// Works on its arguments alone, which is what lets decodedBody() run it on a worker thread.
Json ApiTransport::_body(int status, const QByteArray &bytes)
{
    Json body = json::parse(bytes).value_or(Json());
    if (status < 400)
        return body;
    QString message;
    QString code;
    if (body.is_object()) {
        // The first key with a non-null value wins: {"detail": null, "message": "Busy"} gives
        // "Busy".
        for (const char *key : {"detail", "message", "error", "title"}) {
            const Json *value = json::field(body, key);
            if (value && !value->is_null()) {
                message = json::textForm(*value);
                break;
            }
        }
        code = json::text(body, "code");
    }
    // Both the status and this exact text must match; a 404 for a missing item keeps its own
    // message.
    if (status == 404 && message == QLatin1String("unknown endpoint"))
        throw ApiError(404,
                       QStringLiteral("Платформа, к которой подключён Helper, ещё не обновлена: эта возможность "
                                      "появится после обновления платформы. Сама работа и данные проекта не затронуты."),
                       QStringLiteral("PLATFORM_BEHIND"));
    // A 502 with an HTML body parses to null and so becomes "HTTP 502" with an empty code.
    throw ApiError(status, message.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : message, code);
}

Json ApiTransport::_asMap(Json body)
{
    // Null covers both an empty body and one that is not JSON, so callers get an object they can
    // read fields from.
    if (body.is_null())
        return Json::object();
    (void)json::requireObject(body, "ответ платформы не объект");
    return body;
}

QList<Json> ApiTransport::_itemsOf(const Json &map)
{
    QList<Json> items;
    const Json *list = json::field(map, "items");
    if (!list || list->is_null())
        return items;
    if (!list->is_array())
        throw JsonTypeError(QStringLiteral("«items» в ответе платформы не список"));
    // Entries that are not objects are skipped without an error: [{"id": 1}, null, 5] gives one
    // item.
    for (const Json &item : *list)
        if (item.is_object())
            items.append(item);
    return items;
}

QString ApiTransport::_comp(const QString &componentId)
{
    return componentId.isEmpty() ? QString() : QStringLiteral("?component=") + url::encodeQueryComponent(componentId);
}

FilePart ApiTransport::_filePart(const QString &path)
{
    // The name is sent without its directories, and the size is the one the file has at this
    // moment.
    const QFileInfo info(path);
    return FilePart{QStringLiteral("file"), path, info.fileName(), info.size()};
}

FilePart ApiTransport::_recordingFile(const QString &path)
{
    FilePart part = _filePart(path);
    // The path is captured by copy because the step runs later, when the caller's string may be
    // gone. Nothing is repaired while the part is being made.
    part.prepare = [path] { RecordingRepair::hooks().repair(path); };
    return part;
}
