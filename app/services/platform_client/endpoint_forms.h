#pragma once

#include "core/json.h"
#include "services/platform_client/api_transport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Request shapes that many endpoint families share, on top of the transport forms.
struct EndpointForms : ApiTransport {
    // A value put into a path, as a path segment; plain ids stay as they are.
    static QString _seg(const QString &value);
    // A value put into a query, as a query component.
    static QString _q(const QString &value);
    // "/api/projects/" and the project id.
    static QString _project(const QString &projectId);

    // A single GET whose reply must be an object (no body fails too).
    static QCoro::Task<Json> _getObjectOnce(QString path);
    // The objects under "items" of a single GET whose reply must be an object.
    static QCoro::Task<QList<Json>> _getItemsOnce(QString path);
    // A retried GET whose reply must be an object.
    static QCoro::Task<Json> _getObject(QString path);
    // JSON writes whose reply is read as an object; no body gives {}.
    static QCoro::Task<Json> _postMap(QString path, Json body = Json::object(), Silence silence = Silence::Limited);
    static QCoro::Task<Json> _putMap(QString path, Json body);
    static QCoro::Task<Json> _patchMap(QString path, Json body);
    static QCoro::Task<Json> _multipartMap(QString path, QList<QPair<QString, QString>> fields, QList<FilePart> files,
                                           ProgressCallback onProgress = {}, Silence silence = Silence::Limited);

    // A JSON list of texts.
    static Json _strings(const QStringList &values);
    // The objects of a list under `key` of a reply; a missing reply or list gives [].
    static QList<Json> _objectsAt(const Json &reply, const char *key);

    // What a live room (a conference or a standup) is asked under its own path; the reply as it came.
    enum class RoomCall { Leave, End, StartVideo, StopVideo, InviteYulvi, DismissYulvi };
    static QCoro::Task<Json> _roomCall(QString roomPath, RoomCall call);

    // A single GET taken as bytes below 400; else ApiError "HTTP <status>" whatever the body says.
    static QCoro::Task<QByteArray> _fetchBytes(QString path);
    static QCoro::Task<QString> _fetchText(QString path);
    // A single GET into a file: the body goes to a temporary name beside it, which replaces the file only
    // once the whole body is there; a refused or broken download leaves the old file as it was.
    static QCoro::Task<void> _downloadFile(QString path, QString file);
    // Puts `from` in the place of `to` in one rename (off the UI thread), so `to` is always the old file
    // or the new one whole; a link at `to` is replaced, never written through. FileError when it fails.
    static QCoro::Task<void> _replaceFile(QString from, QString to);

    // A relative "/"-separated path that the platform gives for the program to write to must stay
    // inside `folder` (itself relative, or empty for the working folder); else ApiError.
    static QString _insideFolder(const QString &path, const QString &folder = {});
};
