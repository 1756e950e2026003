#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

struct DocumentUploadOptions {
    QString folder;
    QString origin; // the imported file's path within the imported folder; sent only when not empty
    QString path;   // the file's path in the repository; sent only when not empty
    QString type = QStringLiteral("upload");
};

// A project's documents: files, review of uploads, status and signing, generation on the platform
// or on this computer, contradictions, audits, the first idea, the documents mirror and the reset.
struct DocumentsApi : EndpointForms {
    static QCoro::Task<QList<Json>> documents(QString projectId);
    static QCoro::Task<Json> document(QString projectId, QString documentId);
    static QCoro::Task<void> downloadDocument(QString projectId, QString documentId, QString file);
    static QCoro::Task<Json> uploadDocument(QString projectId, QString file, QString title,
                                            DocumentUploadOptions options = {});
    // An empty document id stages a new document; else a new version of that one.
    static QCoro::Task<Json> stageUpload(QString projectId, QString documentId, QString file, QString title,
                                         QString type);
    static QCoro::Task<Json> acceptUpload(QString projectId, QString uploadId);
    static QCoro::Task<Json> rejectUpload(QString projectId, QString uploadId);
    static QCoro::Task<Json> setDocStatus(QString projectId, QString documentId, QString status);
    static QCoro::Task<Json> signDocument(QString projectId, QString documentId);
    static QCoro::Task<void> setDocVisibility(QString projectId, QString documentId, bool visible);
    static QCoro::Task<Json> updateDocumentText(QString projectId, QString documentId, QString text);

    static QCoro::Task<Json> generateDocument(QString projectId, QString type);
    static QCoro::Task<Json> generateDocumentLocal(QString projectId, QString type);
    static QCoro::Task<Json> documentGenerated(QString projectId, QString documentId, QString content,
                                               QString error);
    static QCoro::Task<QList<Json>> documentVersions(QString projectId, QString documentId);

    static QCoro::Task<QList<Json>> contradictions(QString projectId, QString documentId);
    static QCoro::Task<QList<Json>> decideContradiction(QString projectId, QString documentId,
                                                        QString contradictionId, QString action, QString note,
                                                        QString text = {});
    static QCoro::Task<Json> fixContradictionLocal(QString projectId, QString documentId,
                                                   QString contradictionId, QString note);
    static QCoro::Task<Json> contradictionFixed(QString projectId, QString documentId, QString contradictionId,
                                                std::optional<int> baseVersion, QString content, QString error,
                                                QStringList ids);
    static QCoro::Task<Json> fixAllContradictions(QString projectId, QString documentId, bool local);

    static QCoro::Task<Json> versionAudited(QString projectId, QString versionId, QString answer = {},
                                            QString error = {});
    static QCoro::Task<Json> saveZeroDocument(QString projectId, QString text);

    // Every file path of the manifest lies under "docs/"; another one is refused.
    static QCoro::Task<Json> docsManifest(QString projectId);
    static QCoro::Task<QByteArray> docsContent(QString projectId, QString path);
    static QCoro::Task<Json> docsChanges(QString projectId, QString documentId, int since);
    static QCoro::Task<Json> docsPathChanges(QString projectId, QString path, int since);
    // "output_path" stays inside the working folder; another one is refused.
    static QCoro::Task<Json> docsImpact(QString projectId);
    static QCoro::Task<Json> submitDocsImpact(QString projectId, Json items);
    static QCoro::Task<Json> docsResetPreview(QString projectId);
    static QCoro::Task<Json> docsReset(QString projectId, QString confirm);
};
