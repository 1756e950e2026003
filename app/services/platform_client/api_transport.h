#pragma once

#include "services/platform_client/http_client.h"
#include "core/hook.h"
#include "core/json.h"
#include "services/platform_client/http_headers.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>

// The transport forms of the platform client. Every endpoint family derives from it and builds its
// operations on these forms; all members are static and keep nothing between calls.
// In a coroutine, call an operation in one statement and await the named task in the next:
// g++ 12 destroys temporaries of an awaited call expression wrongly (a std::function made from a lambda
// there was freed twice).
// Paths begin with "/api/". Error replies (status 400 or more) throw ApiError; failures below HTTP throw
// NetworkException; a reply of the wrong shape throws JsonTypeError. A decoded body is null for "no body".
struct ApiTransport {
    static QString _base();                 // the setting "server_url", read at every call
    static QString _token();                // the setting "token"
    static QUrl _u(const QString &path);    // _base() followed directly by the path; a dot segment throws ApiError
    // A path from the platform joined to _base() as its path (and query): it never changes the scheme,
    // host or port. A dot segment throws ApiError.
    static QUrl _joined(const QString &path);
    static HttpHeaders _auth();             // Authorization, the telemetry headers, the AI-routing headers

    static QCoro::Task<Json> _get(QString path);         // GET, one more try 300 ms after a connection, socket or time-out failure
    static QCoro::Task<Json> _getOnce(QString path);     // single GET, sent once
    static QCoro::Task<Json> _getMap(QString path);      // _get as an object; no body gives {}
    static QCoro::Task<QList<Json>> _getItems(QString path); // the objects under "items" of _getMap
    // JSON writes are sent once. `silence` is Silence::None for the operations whose reply the platform
    // computes for long (speech, AI work, repository moves, releases, the model probe).
    static QCoro::Task<Json> _post(QString path, Json body = Json::object(), Silence silence = Silence::Limited);
    static QCoro::Task<Json> _put(QString path, Json body);
    static QCoro::Task<void> _patch(QString path, Json body);     // only checks the reply for an error
    static QCoro::Task<Json> _patchBody(QString path, Json body);
    static QCoro::Task<Json> _delete(QString path);              // DELETE without a body
    // Multipart POST: text fields first, then the file parts; sent once.
    static QCoro::Task<Json> _multipart(QString path, QList<QPair<QString, QString>> fields, QList<FilePart> files,
                                        ProgressCallback onProgress = {}, Silence silence = Silence::Limited);
    // GET into a file, sent once; a status of 400 or more throws ApiError "HTTP <status>" and leaves the file.
    // The path may come from the platform: it is joined by _joined.
    static QCoro::Task<void> downloadPath(QString path, QString targetFile);

    // Decodes a reply: the JSON body (null when empty or not JSON) below 400, else throws ApiError.
    static Json _body(int status, const QByteArray &bytes);
    static Json _asMap(Json body);                      // null gives {}; a list or scalar throws JsonTypeError
    static QList<Json> _itemsOf(const Json &map);       // objects under "items"; absent or null gives []
    static QString _comp(const QString &componentId);   // "" or "?component=" + the id as a query component
    static FilePart _filePart(const QString &path);     // the part "file" made from a path
    static FilePart _recordingFile(const QString &path); // _filePart after repairing a mislabelled WAV header

    // The pause before the second try of a GET; tests shorten it and put it back with `limits() = {}`.
    static constexpr std::chrono::milliseconds retryPause{300};
    struct Limits {
        std::chrono::milliseconds retryPause = ApiTransport::retryPause;
    };
    static Limits &limits();

    struct Hooks {
        // The agents' routing headers for this device: which AI work this computer answers itself.
        Hook<HttpHeaders(QString deviceId)> routingHeaders;
    };
    static Hooks &hooks();
};
