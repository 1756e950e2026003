/*
 * Turns document operations into platform requests and checks the paths in two of the replies
 * before a caller can use them. Most methods only build an address and a body and return the task
 * of an inherited helper; the others await the reply to unpack, check or drop it. Work done on
 * this computer takes two calls: one starts it with `local` set to true, and a later one posts the
 * content or an error. The ids that join such a pair are kept by the caller, as the methods hold
 * no state.
 */
#include "services/platform_client/documents_api.h"

#include "core/json.h"
#include "core/worker.h"

#include <memory>

namespace {

QString documentPath(const QString &projectId, const QString &documentId)
{
    return EndpointForms::_project(projectId) + QStringLiteral("/documents/") + EndpointForms::_seg(documentId);
}

// Builds on documentPath, so a contradiction is addressed only together with the document it
// belongs to.
QString contradictionPath(const QString &projectId, const QString &documentId, const QString &contradictionId)
{
    return documentPath(projectId, documentId) + QStringLiteral("/contradictions/") +
           EndpointForms::_seg(contradictionId);
}

} // namespace

QCoro::Task<QList<Json>> DocumentsApi::documents(QString projectId)
{
    return _getItemsOnce(_project(projectId) + QStringLiteral("/documents"));
}

QCoro::Task<Json> DocumentsApi::document(QString projectId, QString documentId)
{
    return _getObjectOnce(documentPath(projectId, documentId));
}

QCoro::Task<void> DocumentsApi::downloadDocument(QString projectId, QString documentId, QString file)
{
    return _downloadFile(documentPath(projectId, documentId) + QStringLiteral("/file"), file);
}

QCoro::Task<Json> DocumentsApi::uploadDocument(QString projectId, QString file, QString title,
                                               DocumentUploadOptions options)
{
    // These three fields are sent even when empty. A file imported with an origin but no
    // repository path therefore sends type, title, folder and origin.
    QList<QPair<QString, QString>> fields{
        {QStringLiteral("type"), options.type},
        {QStringLiteral("title"), title},
        {QStringLiteral("folder"), options.folder},
    };
    if (!options.origin.isEmpty())
        fields.append({QStringLiteral("origin"), options.origin});
    if (!options.path.isEmpty())
        fields.append({QStringLiteral("path"), options.path});
    return _multipartMap(_project(projectId) + QStringLiteral("/documents"), fields, {_filePart(file)});
}

QCoro::Task<Json> DocumentsApi::stageUpload(QString projectId, QString documentId, QString file, QString title,
                                            QString type)
{
    QList<QPair<QString, QString>> fields{{QStringLiteral("type"), type}, {QStringLiteral("title"), title}};
    // The address is the same for a new document and a new version; only the presence of this
    // field tells them apart, so an empty id must not be sent as a field.
    if (!documentId.isEmpty())
        fields.append({QStringLiteral("document_id"), documentId});
    return _multipartMap(_project(projectId) + QStringLiteral("/documents/uploads"), fields, {_filePart(file)});
}

QCoro::Task<Json> DocumentsApi::acceptUpload(QString projectId, QString uploadId)
{
    return _postMap(_project(projectId) + QStringLiteral("/documents/uploads/") + _seg(uploadId) +
                    QStringLiteral("/accept"));
}

QCoro::Task<Json> DocumentsApi::rejectUpload(QString projectId, QString uploadId)
{
    return _post(_project(projectId) + QStringLiteral("/documents/uploads/") + _seg(uploadId) +
                     QStringLiteral("/reject"),
                 Json::object());
}

QCoro::Task<Json> DocumentsApi::setDocStatus(QString projectId, QString documentId, QString status)
{
    return _post(documentPath(projectId, documentId) + QStringLiteral("/status"), Json{{"status", json::str(status)}});
}

QCoro::Task<Json> DocumentsApi::signDocument(QString projectId, QString documentId)
{
    return _post(documentPath(projectId, documentId) + QStringLiteral("/sign"), Json::object());
}

QCoro::Task<void> DocumentsApi::setDocVisibility(QString projectId, QString documentId, bool visible)
{
    const Json body{{"client_visible", visible}};
    auto pending = _post(documentPath(projectId, documentId) + QStringLiteral("/visibility"), body);
    (void)co_await std::move(pending);
}

QCoro::Task<Json> DocumentsApi::updateDocumentText(QString projectId, QString documentId, QString text)
{
    return _patchMap(documentPath(projectId, documentId), Json{{"content_md", json::str(text)}});
}

QCoro::Task<Json> DocumentsApi::generateDocument(QString projectId, QString type)
{
    return _post(_project(projectId) + QStringLiteral("/documents/generate"), Json{{"type", json::str(type)}},
                 Silence::None);
}

// Posts to the same address as generateDocument; the `local` key in the body marks the difference.
// The outcome is delivered later through documentGenerated.
QCoro::Task<Json> DocumentsApi::generateDocumentLocal(QString projectId, QString type)
{
    return _postMap(_project(projectId) + QStringLiteral("/documents/generate"),
                    Json{{"type", json::str(type)}, {"local", true}});
}

// Both keys are sent on success and on failure, so the side that has nothing to say is an empty
// string and not a missing key.
QCoro::Task<Json> DocumentsApi::documentGenerated(QString projectId, QString documentId, QString content,
                                                  QString error)
{
    return _postMap(documentPath(projectId, documentId) + QStringLiteral("/generated"),
                    Json{{"content", json::str(content)}, {"error", json::str(error)}});
}

QCoro::Task<QList<Json>> DocumentsApi::documentVersions(QString projectId, QString documentId)
{
    return _getItems(documentPath(projectId, documentId) + QStringLiteral("/versions"));
}

QCoro::Task<QList<Json>> DocumentsApi::contradictions(QString projectId, QString documentId)
{
    return _getItems(documentPath(projectId, documentId) + QStringLiteral("/contradictions"));
}

// Sends the decision and returns the list found under `items` in the reply, not the reply itself.
// Note and text are included even when empty.
QCoro::Task<QList<Json>> DocumentsApi::decideContradiction(QString projectId, QString documentId,
                                                           QString contradictionId, QString action, QString note,
                                                           QString text)
{
    const Json body{{"action", json::str(action)}, {"note", json::str(note)}, {"text", json::str(text)}};
    auto pending = _post(contradictionPath(projectId, documentId, contradictionId), body);
    const Json reply = co_await std::move(pending);
    co_return _objectsAt(reply, "items");
}

// Uses the address of decideContradiction with the action fixed to `fix`. The `local` key asks for
// the fix to be made here, and contradictionFixed then reports it.
QCoro::Task<Json> DocumentsApi::fixContradictionLocal(QString projectId, QString documentId,
                                                      QString contradictionId, QString note)
{
    return _postMap(contradictionPath(projectId, documentId, contradictionId),
                    Json{{"action", "fix"}, {"note", json::str(note)}, {"local", true}});
}

// Reports a fix made on this computer. With base version 4 and no ids the body holds content,
// error and base_version; an absent value leaves its key out instead of sending null or an empty
// list.
QCoro::Task<Json> DocumentsApi::contradictionFixed(QString projectId, QString documentId, QString contradictionId,
                                                   std::optional<int> baseVersion, QString content, QString error,
                                                   QStringList ids)
{
    Json body{{"content", json::str(content)}, {"error", json::str(error)}};
    if (!ids.isEmpty())
        body["ids"] = _strings(ids);
    // Tests whether a version was given, so version 0 is still sent.
    if (baseVersion)
        body["base_version"] = *baseVersion;
    return _postMap(contradictionPath(projectId, documentId, contradictionId) + QStringLiteral("/fixed"), body);
}

QCoro::Task<Json> DocumentsApi::fixAllContradictions(QString projectId, QString documentId, bool local)
{
    return _postMap(documentPath(projectId, documentId) + QStringLiteral("/contradictions-fix"),
                    Json{{"local", local}}, Silence::None);
}

// Addresses the version directly, without its document id. Both arguments default to empty and
// both keys are sent all the same.
QCoro::Task<Json> DocumentsApi::versionAudited(QString projectId, QString versionId, QString answer, QString error)
{
    return _post(_project(projectId) + QStringLiteral("/document-versions/") + _seg(versionId) +
                     QStringLiteral("/audit"),
                 Json{{"answer", json::str(answer)}, {"error", json::str(error)}});
}

// The address has no document id: the project alone identifies this text, and saving uses PUT.
QCoro::Task<Json> DocumentsApi::saveZeroDocument(QString projectId, QString text)
{
    return _putMap(_project(projectId) + QStringLiteral("/zero-document"), Json{{"content_md", json::str(text)}});
}

// Fetches the manifest and hands it out only after its paths have been checked, so a refused path
// means the caller gets no manifest at all, not a shortened one.
QCoro::Task<Json> DocumentsApi::docsManifest(QString projectId)
{
    auto pending = _getObject(_project(projectId) + QStringLiteral("/docs/manifest?tracked=false"));
    Json manifest = co_await std::move(pending);
    // The mirror writes these files into the project's docs folder. Thousands of paths are looked at
    // off the UI thread; the worker holds its own reference, as the coroutine may go first.
    auto held = std::make_shared<Json>(std::move(manifest));
    auto checking = onWorker([held] {
        for (const Json &item : json::array(*held, "items")) {
            // An item without a path has nothing to check and is passed over; it stays in the
            // returned manifest.
            const QString path = json::text(item, "path");
            if (!path.isEmpty())
                _insideFolder(path, QStringLiteral("docs"));
        }
    });
    // The worker reads the shared manifest until this wait ends. Moving it out any earlier would
    // change it under the running loop.
    co_await std::move(checking);
    co_return std::move(*held);
}

// Returns the body as raw bytes, not as parsed JSON, which is why it calls HttpClient itself and
// has to look at the status on its own.
QCoro::Task<QByteArray> DocumentsApi::docsContent(QString projectId, QString path)
{
    auto pending = HttpClient::send(
        "GET", _u(_project(projectId) + QStringLiteral("/docs/content?path=") + _q(path)), _auth());
    const HttpResponse reply = co_await std::move(pending);
    // An error reply must not be returned as file content, or its message could end up being saved
    // as the document.
    if (reply.status >= 400)
        (void)_body(reply.status, reply.body); // throws the platform's own message
    co_return reply.body;
}

QCoro::Task<Json> DocumentsApi::docsChanges(QString projectId, QString documentId, int since)
{
    return _getObject(_project(projectId) + QStringLiteral("/docs/changes?document_id=") + _q(documentId) +
                      QStringLiteral("&since=") + QString::number(since));
}

// Asks the same address as docsChanges but picks the file by path instead of document id. The path
// is encoded as a query value, so an `&` in a file name does not start a new parameter.
QCoro::Task<Json> DocumentsApi::docsPathChanges(QString projectId, QString path, int since)
{
    return _getMap(_project(projectId) + QStringLiteral("/docs/changes?path=") + _q(path) + QStringLiteral("&since=") +
                   QString::number(since));
}

QCoro::Task<Json> DocumentsApi::docsImpact(QString projectId)
{
    auto pending = _getObject(_project(projectId) + QStringLiteral("/docs/impact"));
    Json impact = co_await std::move(pending);
    // Called for its refusal alone, before the reply is returned, so that a caller never receives
    // an output path that failed the check.
    _insideFolder(json::text(impact, "output_path"));
    co_return impact;
}

QCoro::Task<Json> DocumentsApi::submitDocsImpact(QString projectId, Json items)
{
    const Json body{{"items", items}};
    auto pending = _post(_project(projectId) + QStringLiteral("/docs/impact"), body);
    const Json reply = co_await std::move(pending);
    // Anything but a JSON object, a list for example, is turned into an error here, so callers can
    // read keys without testing the type first.
    co_return json::requireObject(reply, "ответ платформы не объект");
}

QCoro::Task<Json> DocumentsApi::docsResetPreview(QString projectId)
{
    return _getMap(_project(projectId) + QStringLiteral("/docs-reset"));
}

// Shares its address with docsResetPreview, where a GET only asks; the POST here carries the
// confirmation text in the query, encoded, and not in the body.
QCoro::Task<Json> DocumentsApi::docsReset(QString projectId, QString confirm)
{
    return _postMap(_project(projectId) + QStringLiteral("/docs-reset?confirm=") + _q(confirm));
}
