/*
 * Shapes requests and replies for the endpoint classes on top of the transport's plain calls. A
 * request form starts the transport's task, awaits it, then checks or reshapes the JSON: the GET
 * forms insist on an object, while the write forms pass the reply through _asMap, so an empty one
 * is accepted. Values from outside go through _seg or _q before they enter an address, and through
 * _insideFolder before they become a place to write. Everything is static and no state is kept
 * between calls.
 */
#include "services/platform_client/endpoint_forms.h"

#include "core/app_error.h"
#include "core/files.h"
#include "core/worker.h"
#include "core/json.h"
#include "core/url_encoding.h"
#include "services/platform_client/api_error.h"

#include <QRegularExpression>

#include <stdexcept>

QString EndpointForms::_seg(const QString &value)
{
    // A refused id fails as every request of the client does.
    try {
        return url::encodePathSegment(value);
    } catch (const AppError &error) {
        // Status 0 stands for a failure with no HTTP reply behind it. The translation lets a
        // caller catch ApiError alone for both a refused id and a refused request.
        throw ApiError(0, error.text());
    }
}

QString EndpointForms::_q(const QString &value) { return url::encodeQueryComponent(value); }

QString EndpointForms::_project(const QString &projectId)
{
    return QStringLiteral("/api/projects/") + _seg(projectId);
}

QCoro::Task<Json> EndpointForms::_getObjectOnce(QString path)
{
    auto pending = _getOnce(path);
    Json body = co_await std::move(pending);
    json::requireObject(body, "ответ платформы не объект");
    co_return body;
}

QCoro::Task<QList<Json>> EndpointForms::_getItemsOnce(QString path)
{
    auto pending = _getObjectOnce(path);
    const Json body = co_await std::move(pending);
    co_return _itemsOf(body);
}

QCoro::Task<Json> EndpointForms::_getObject(QString path)
{
    auto pending = _get(path);
    Json body = co_await std::move(pending);
    json::requireObject(body, "ответ платформы не объект");
    co_return body;
}

QCoro::Task<Json> EndpointForms::_postMap(QString path, Json body, Silence silence)
{
    auto pending = _post(path, std::move(body), silence);
    const Json reply = co_await std::move(pending);
    co_return _asMap(reply);
}

QCoro::Task<Json> EndpointForms::_putMap(QString path, Json body)
{
    auto pending = _put(path, std::move(body));
    const Json reply = co_await std::move(pending);
    co_return _asMap(reply);
}

QCoro::Task<Json> EndpointForms::_patchMap(QString path, Json body)
{
    auto pending = _patchBody(path, std::move(body));
    const Json reply = co_await std::move(pending);
    co_return _asMap(reply);
}

QCoro::Task<Json> EndpointForms::_multipartMap(QString path, QList<QPair<QString, QString>> fields,
                                               QList<FilePart> files, ProgressCallback onProgress, Silence silence)
{
    auto pending = _multipart(path, std::move(fields), std::move(files), std::move(onProgress), silence);
    const Json reply = co_await std::move(pending);
    co_return _asMap(reply);
}

Json EndpointForms::_strings(const QStringList &values)
{
    // Starts as an array because a default Json is null: no values must give [] and not null.
    Json list = Json::array();
    for (const QString &value : values)
        list.push_back(json::str(value));
    return list;
}

QList<Json> EndpointForms::_objectsAt(const Json &reply, const char *key)
{
    QList<Json> objects;
    // Items of other types are skipped without an error: [{"a":1}, 5, null] gives a list of one
    // object.
    for (const Json &item : json::array(_asMap(reply), key))
        if (item.is_object())
            objects.append(item);
    return objects;
}

QCoro::Task<Json> EndpointForms::_roomCall(QString roomPath, RoomCall call)
{
    // Paired calls share a path and differ in the method alone: StartVideo is POST <room>/video
    // and StopVideo is DELETE <room>/video. A new RoomCall value needs a case here and, if it
    // undoes something, a place in the DELETE condition below.
    QString path = roomPath;
    switch (call) {
    case RoomCall::Leave:
        path += QStringLiteral("/leave");
        break;
    case RoomCall::End:
        path += QStringLiteral("/end");
        break;
    case RoomCall::StartVideo:
    case RoomCall::StopVideo:
        path += QStringLiteral("/video");
        break;
    case RoomCall::InviteYulvi:
    case RoomCall::DismissYulvi:
        path += QStringLiteral("/yulvi");
        break;
    }
    if (call == RoomCall::StopVideo || call == RoomCall::DismissYulvi)
        return _delete(path);
    return _post(path);
}

QCoro::Task<QByteArray> EndpointForms::_fetchBytes(QString path)
{
    // Goes to HttpClient directly, past the JSON forms, so the body comes back unparsed. The
    // client returns a status such as 404 as an ordinary result, hence the check that follows.
    auto pending = HttpClient::send("GET", _u(path), _auth());
    const HttpResponse reply = co_await std::move(pending);
    if (reply.status >= 400)
        throw ApiError(reply.status, QStringLiteral("HTTP %1").arg(reply.status));
    co_return reply.body;
}

QCoro::Task<QString> EndpointForms::_fetchText(QString path)
{
    auto pending = _fetchBytes(path);
    const QByteArray bytes = co_await std::move(pending);
    // Bytes that are not valid UTF-8 become replacement characters; they raise no error.
    co_return QString::fromUtf8(bytes);
}

QCoro::Task<void> EndpointForms::_downloadFile(QString path, QString file)
{
    // The client's download is whole or nothing under the target's name already; a second name with a
    // suffix would pass the file system's limit for a long name.
    auto pending = downloadPath(path, file);
    co_await std::move(pending);
}

QCoro::Task<void> EndpointForms::_replaceFile(QString from, QString to)
{
    // The paths are captured by value, so the worker reads nothing from this coroutine's frame.
    auto renaming = onWorker([from, to] {
        if (!files::rename(from, to))
            throw FileError::notReplaced(to);
    });
    co_await std::move(renaming);
}

QString EndpointForms::_insideFolder(const QString &path, const QString &folder)
{
    // Splitting on both slashes finds the ".." in "a\..\b" on every system. Whole segments are
    // compared, so a name such as "a..b" passes.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList segments = path.split(separators);
    const bool absolute = path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\'));
    // ".." climbs out, ":" names a drive or a stream on Windows.
    bool escapes = absolute || path.contains(QLatin1Char(':')) || segments.contains(QStringLiteral(".."));
    if (!escapes && !folder.isEmpty()) {
        // The closing slash keeps a sibling with the same beginning out. With folder "docs" the
        // prefix is "docs/": "docs/a.md" passes, "docs2/a.md" does not start with it, and "docs/"
        // alone is refused by the size test because it names no file.
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        escapes = !path.startsWith(prefix) || path.size() == prefix.size();
    }
    if (escapes)
        throw ApiError(0, QStringLiteral("Платформа указала путь вне рабочей папки: %1").arg(path));
    return path;
}
