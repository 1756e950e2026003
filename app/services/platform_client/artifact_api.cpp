#include "services/platform_client/artifact_api.h"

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
    const QString path = EndpointForms::_project(project) + QStringLiteral("/artifacts");
    Json reply = co_await EndpointForms::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> ArtifactApi::patchArtifact(QString project, QString artifact, Json fields)
{
    const QString path = artifactPath(project, artifact);
    Json reply = co_await EndpointForms::_patchBody(path, std::move(fields));
    co_return reply;
}

QCoro::Task<Json> ArtifactApi::deleteArtifact(QString project, QString artifact)
{
    const QString path = artifactPath(project, artifact);
    Json reply = co_await EndpointForms::_delete(path);
    co_return reply;
}

QCoro::Task<Json> ArtifactApi::createArtifactLink(QString project, QString artifact, std::optional<QDateTime> expiresAt)
{
    Json body = Json::object();
    body["expires_at"] = expiresAt ? json::str(expiresAt->toUTC().toString(Qt::ISODateWithMs)) : Json();
    const QString path = artifactPath(project, artifact) + QStringLiteral("/links");
    Json reply = co_await EndpointForms::_post(path, std::move(body));
    co_return EndpointForms::_asMap(reply);
}

QCoro::Task<Json> ArtifactApi::patchArtifactLink(QString project, QString link, ArtifactLinkPatch patch)
{
    Json body = Json::object();
    if (patch.revoked)
        body["revoked"] = *patch.revoked;
    if (patch.expiresAt)
        body["expires_at"] = json::str(patch.expiresAt->toUTC().toString(Qt::ISODateWithMs));
    if (patch.clearExpiry)
        body["clear_expiry"] = true;
    const QString path = EndpointForms::_project(project) + QStringLiteral("/artifact-links/") + EndpointForms::_seg(link);
    Json reply = co_await EndpointForms::_patchBody(path, std::move(body));
    co_return reply;
}

QCoro::Task<Json> ArtifactApi::createArtifactVersion(QString project, QString label)
{
    Json body = Json::object();
    body["label"] = json::str(label);
    const QString path = EndpointForms::_project(project) + QStringLiteral("/artifact-versions");
    Json reply = co_await EndpointForms::_post(path, std::move(body));
    co_return EndpointForms::_asMap(reply);
}

QCoro::Task<Json> ArtifactApi::buildArtifactVersion(QString project, QString version)
{
    const QString path = versionPath(project, version) + QStringLiteral("/build");
    Json reply = co_await EndpointForms::_post(path, Json::object());
    co_return reply;
}

QCoro::Task<Json> ArtifactApi::tagArtifactVersion(QString project, QString version)
{
    Json body = Json::object();
    body["ref"] = "";
    const QString path = versionPath(project, version) + QStringLiteral("/tag");
    Json reply = co_await EndpointForms::_post(path, std::move(body));
    co_return reply;
}

QCoro::Task<Json> ArtifactApi::previewVersion(QString project, QString version)
{
    const QString path = versionPath(project, version) + QStringLiteral("/preview");
    Json reply = co_await EndpointForms::_post(path, Json::object());
    co_return EndpointForms::_asMap(reply);
}

QCoro::Task<Json> ArtifactApi::dropPreview(QString project, QString version)
{
    const QString path = versionPath(project, version) + QStringLiteral("/preview");
    Json reply = co_await EndpointForms::_delete(path);
    co_return reply;
}

QCoro::Task<Json> ArtifactApi::switchDevToVersion(QString project, QString version)
{
    const QString path = versionPath(project, version) + QStringLiteral("/dev");
    Json reply = co_await EndpointForms::_post(path, Json::object());
    co_return reply;
}

QCoro::Task<Json> ArtifactApi::startPath(QString project, QString version, QString name)
{
    Json body = Json::object();
    body["name"] = json::str(name);
    const QString path = versionPath(project, version) + QStringLiteral("/path");
    Json reply = co_await EndpointForms::_post(path, std::move(body));
    co_return EndpointForms::_asMap(reply);
}

QCoro::Task<Json> ArtifactApi::versionDocs(QString project, QString version)
{
    const QString path = versionPath(project, version) + QStringLiteral("/docs");
    Json reply = co_await EndpointForms::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> ArtifactApi::readVersionDoc(QString project, QString version, QString doc)
{
    const QString path = versionPath(project, version) + QStringLiteral("/docs/") + EndpointForms::_seg(doc);
    Json reply = co_await EndpointForms::_getMap(path);
    co_return reply;
}

QCoro::Task<Json> ArtifactApi::restoreVersionDocs(QString project, QString version, QStringList documentIds)
{
    Json body = Json::object();
    body["document_ids"] = _strings(documentIds);
    const QString path = versionPath(project, version) + QStringLiteral("/restore-docs");
    Json reply = co_await EndpointForms::_post(path, std::move(body));
    co_return EndpointForms::_asMap(reply);
}

QCoro::Task<Json> ArtifactApi::resetDevVersion(QString project)
{
    const QString path = EndpointForms::_project(project) + QStringLiteral("/dev-version/reset");
    Json reply = co_await EndpointForms::_post(path, Json::object());
    co_return reply;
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
