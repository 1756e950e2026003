#include "services/platform_client/artifact_api.h"

#include "core/dates.h"
#include "services/platform_client/endpoint_forms.h"


namespace {

QString artifactPath(const QString &project, const QString &artifact)
{
    return EndpointForms::_project(project) + QStringLiteral("/artifacts/") + EndpointForms::_seg(artifact);
}

QString versionPath(const QString &project, const QString &version)
{
    return EndpointForms::_project(project) + QStringLiteral("/artifact-versions/") + EndpointForms::_seg(version);
}

} // namespace

QCoro::Task<Json> ArtifactApi::artifacts(QString project)
{
    return _getMap(EndpointForms::_project(project) + QStringLiteral("/artifacts"));
}

QCoro::Task<Json> ArtifactApi::patchArtifact(QString project, QString artifact, Json fields)
{
    return _patchBody(artifactPath(project, artifact), std::move(fields));
}

QCoro::Task<Json> ArtifactApi::deleteArtifact(QString project, QString artifact)
{
    return _delete(artifactPath(project, artifact));
}

QCoro::Task<Json> ArtifactApi::createArtifactLink(QString project, QString artifact, std::optional<QDateTime> expiresAt)
{
    Json body = Json::object();
    body["expires_at"] = expiresAt ? json::str(dates::isoUtc(*expiresAt)) : Json();
    return _postMap(artifactPath(project, artifact) + QStringLiteral("/links"), std::move(body));
}

QCoro::Task<Json> ArtifactApi::patchArtifactLink(QString project, QString link, ArtifactLinkPatch patch)
{
    Json body = Json::object();
    if (patch.revoked)
        body["revoked"] = *patch.revoked;
    if (patch.expiresAt)
        body["expires_at"] = json::str(dates::isoUtc(*patch.expiresAt));
    if (patch.clearExpiry)
        body["clear_expiry"] = true;
    const QString path = EndpointForms::_project(project) + QStringLiteral("/artifact-links/") + EndpointForms::_seg(link);
    return _patchBody(path, std::move(body));
}

QCoro::Task<Json> ArtifactApi::createArtifactVersion(QString project, QString label)
{
    Json body = Json::object();
    body["label"] = json::str(label);
    return _postMap(EndpointForms::_project(project) + QStringLiteral("/artifact-versions"), std::move(body));
}

QCoro::Task<Json> ArtifactApi::buildArtifactVersion(QString project, QString version)
{
    return _post(versionPath(project, version) + QStringLiteral("/build"));
}

QCoro::Task<Json> ArtifactApi::tagArtifactVersion(QString project, QString version)
{
    Json body = Json::object();
    body["ref"] = "";
    return _post(versionPath(project, version) + QStringLiteral("/tag"), std::move(body));
}

QCoro::Task<Json> ArtifactApi::previewVersion(QString project, QString version)
{
    return _postMap(versionPath(project, version) + QStringLiteral("/preview"));
}

QCoro::Task<Json> ArtifactApi::dropPreview(QString project, QString version)
{
    return _delete(versionPath(project, version) + QStringLiteral("/preview"));
}

QCoro::Task<Json> ArtifactApi::switchDevToVersion(QString project, QString version)
{
    return _post(versionPath(project, version) + QStringLiteral("/dev"));
}

QCoro::Task<Json> ArtifactApi::startPath(QString project, QString version, QString name)
{
    Json body = Json::object();
    body["name"] = json::str(name);
    return _postMap(versionPath(project, version) + QStringLiteral("/path"), std::move(body));
}

QCoro::Task<Json> ArtifactApi::versionDocs(QString project, QString version)
{
    return _getMap(versionPath(project, version) + QStringLiteral("/docs"));
}

QCoro::Task<Json> ArtifactApi::readVersionDoc(QString project, QString version, QString doc)
{
    return _getMap(versionPath(project, version) + QStringLiteral("/docs/") + EndpointForms::_seg(doc));
}

QCoro::Task<Json> ArtifactApi::restoreVersionDocs(QString project, QString version, QStringList documentIds)
{
    Json body = Json::object();
    body["document_ids"] = _strings(documentIds);
    return _postMap(versionPath(project, version) + QStringLiteral("/restore-docs"), std::move(body));
}

QCoro::Task<Json> ArtifactApi::resetDevVersion(QString project)
{
    return _post(EndpointForms::_project(project) + QStringLiteral("/dev-version/reset"));
}

QCoro::Task<void> ArtifactApi::downloadArtifact(QString project, QString artifact, QString file)
{
    const QString path = artifactPath(project, artifact) + QStringLiteral("/file");
    co_await _downloadFile(path, file);
}

QCoro::Task<Json> ArtifactApi::uploadArtifact(QString project, QString version, QString file, QString kind,
                                              ArtifactUploadOptions options)
{
    QList<QPair<QString, QString>> fields{
        {QStringLiteral("kind"), kind},           {QStringLiteral("title"), options.title},
        {QStringLiteral("note"), options.note},   {QStringLiteral("component"), QString()},
        {QStringLiteral("target"), QString()},    {QStringLiteral("origin"), QStringLiteral("helper")},
    };
    if (options.variant > 0)
        fields.append({QStringLiteral("variant"), QString::number(options.variant)});
    if (options.meta)
        fields.append({QStringLiteral("meta"), QString::fromUtf8(json::dump(*options.meta))});
    const QString path = versionPath(project, version) + QStringLiteral("/files");
    QList<FilePart> files{_filePart(file)};
    const Json reply = co_await _multipart(path, std::move(fields), std::move(files));
    co_return _asMap(reply);
}
