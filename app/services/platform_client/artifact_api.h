#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// Only the given fields are sent.
struct ArtifactLinkPatch {
    bool clearExpiry = false;
    std::optional<QDateTime> expiresAt;
    std::optional<bool> revoked;
};

struct ArtifactUploadOptions {
    std::optional<Json> meta;
    QString note;
    QString title;
    int variant = 0;
};

// A project's artifacts, their customer links and versions, and the reset of the development version.
struct ArtifactApi : EndpointForms {
    static QCoro::Task<Json> artifacts(QString project);
    static QCoro::Task<void> downloadArtifact(QString project, QString artifact, QString file);
    static QCoro::Task<Json> patchArtifact(QString project, QString artifact, Json fields);
    static QCoro::Task<Json> deleteArtifact(QString project, QString artifact);
    static QCoro::Task<Json> createArtifactLink(QString project, QString artifact, std::optional<QDateTime> expiresAt);
    static QCoro::Task<Json> patchArtifactLink(QString project, QString link, ArtifactLinkPatch patch);

    static QCoro::Task<Json> createArtifactVersion(QString project, QString label);
    static QCoro::Task<Json> uploadArtifact(QString project, QString version, QString file, QString kind,
                                            ArtifactUploadOptions options = {});
    static QCoro::Task<Json> buildArtifactVersion(QString project, QString version);
    static QCoro::Task<Json> tagArtifactVersion(QString project, QString version);
    static QCoro::Task<Json> previewVersion(QString project, QString version);
    static QCoro::Task<Json> dropPreview(QString project, QString version);
    static QCoro::Task<Json> switchDevToVersion(QString project, QString version);
    static QCoro::Task<Json> startPath(QString project, QString version, QString name);
    static QCoro::Task<Json> versionDocs(QString project, QString version);
    static QCoro::Task<Json> readVersionDoc(QString project, QString version, QString doc);
    static QCoro::Task<Json> restoreVersionDocs(QString project, QString version, QStringList documentIds);
    static QCoro::Task<Json> resetDevVersion(QString project);
};
