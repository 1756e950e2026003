/*
 * Serves the artifact versions of each demo project, with their files, share links and documents,
 * out of one JSON state per project. projectOf() builds that state on a project's first request,
 * and versionOf(), artifactOf() and linkOf() return pointers into it, so handlers edit it in
 * place. A handler that edits the state must finish through changed(), which saves it, notifies
 * the project's room and builds the reply; reads and failed lookups reply directly. Ids of
 * versions, files and links come from one shared counter that is saved with the state.
 */
#include "demo_artifacts.h"

#include "demo_store.h"
#include "fake_platform.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Section 3 is the project and section 5 the version, artifact or link id; a document id under a
// version's docs is section 7. Sections are decoded after the split, so an encoded slash stays
// within its id.
QString segmentOf(const FakeRequest &request, int index)
{
    // "/api/projects/<project>/<kind>/<id>/..."
    return QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), index, index).toUtf8());
}

// UTC time in ISO form, to the second and with a trailing Z.
std::string nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
}

// The reply for a failed lookup. It bypasses changed(), so nothing is saved or pushed.
FakeReply missing()
{
    return FakeReply::json(404, Json{{"detail", "Не найдено"}});
}

// The text of one field of a multipart form; empty when absent.
QString formField(const QByteArray &body, const QString &name)
{
    // The blank line must follow the name directly, so a part with a file name or further headers
    // does not match. The value ends at the first carriage return, so only its first line is
    // taken. Escaping makes the field name match literally.
    const QRegularExpression field(QStringLiteral("name=\"%1\"\r\n\r\n([^\r]*)\r\n").arg(QRegularExpression::escape(name)));
    return field.match(QString::fromUtf8(body)).captured(1);
}

QString formFileName(const QByteArray &body)
{
    // Expects the part to be called "file" with the file name right after it. Without such a part
    // the capture, and so the result, is empty.
    static const QRegularExpression file(QStringLiteral("name=\"file\"; filename=\"([^\"]*)\""));
    return file.match(QString::fromUtf8(body)).captured(1);
}

} // namespace

DemoArtifacts::DemoArtifacts(FakePlatform &server, DemoStore &store, QObject *parent) : QObject(parent), server_(server), store_(store)
{
    QFile file(QStringLiteral(":/demo/demo_artifacts.json"));
    // A resource that cannot be opened or parsed leaves an empty template, so projects then start
    // without default content.
    template_ = file.open(QIODevice::ReadOnly) ? json::parse(file.readAll()).value_or(Json::object()) : Json::object();
    // New ids go on from the last run's.
    if (const Json ids = store_.section("artifact_ids"); ids.is_number_integer())
        next_ = std::max(next_, ids.get<int>());
    install();
}

// Returns the live state, not a copy, so edits through the reference stay for later requests. Only
// the first call for a project inserts into projects_; repeated calls within one request find it
// loaded, and pointers already taken into the state stay valid.
Json &DemoArtifacts::projectOf(const FakeRequest &request)
{
    const QString project = segmentOf(request, 3);
    if (!projects_.contains(project)) {
        // What the user changed last time, else the project's own versions over the shared defaults.
        const std::string key = project.toStdString();
        const Json kept = json::object(store_.section("artifacts"), key.c_str());
        Json state = template_;
        state.erase("projects");
        // The project's own values replace whole top-level keys and are not merged deeper. Own
        // "versions", for example, hide the default list completely, while a "storage" it does not
        // give still comes from the defaults.
        const Json own = json::object(json::object(template_, "projects"), key.c_str());
        for (auto it = own.begin(); it != own.end(); ++it)
            state[it.key()] = it.value();
        if (!kept.empty())
            state = kept;
        projects_.insert(project, state);
    }
    return projects_[project];
}

// Null when the id is unknown. The pointer leads into the versions array, so it must not be used
// after a version is inserted or removed.
Json *DemoArtifacts::versionOf(const FakeRequest &request)
{
    const std::string id = segmentOf(request, 5).toStdString();
    for (Json &version : projectOf(request)["versions"])
        if (version.value("id", "") == id)
            return &version;
    return nullptr;
}

Json *DemoArtifacts::artifactOf(const FakeRequest &request)
{
    const std::string id = segmentOf(request, 5).toStdString();
    // The path names no version, so the artifacts of all the project's versions are searched and
    // the first match wins.
    for (Json &version : projectOf(request)["versions"])
        for (Json &artifact : version["artifacts"])
            if (artifact.value("id", "") == id)
                return &artifact;
    return nullptr;
}

Json *DemoArtifacts::linkOf(const FakeRequest &request)
{
    const std::string id = segmentOf(request, 5).toStdString();
    // Links sit three levels down, in an artifact of a version, and the path gives only the link's
    // id, so the whole tree is walked.
    for (Json &version : projectOf(request)["versions"])
        for (Json &artifact : version["artifacts"])
            for (Json &link : artifact["links"])
                if (link.value("id", "") == id)
                    return &link;
    return nullptr;
}

// The last step of each edit. The state must be fully changed before the call, because it is saved
// here. The reply is taken by value, so callers may pass an element of the state itself.
FakeReply DemoArtifacts::changed(const FakeRequest &request, Json reply)
{
    Json kept = Json::object();
    for (auto it = projects_.cbegin(); it != projects_.cend(); ++it)
        kept[it.key().toStdString()] = it.value();
    store_.put("artifacts", std::move(kept));
    // Saved together with the state, so an id handed out by this request is not given again in the
    // next run.
    store_.put("artifact_ids", next_);
    const QString project = segmentOf(request, 3);
    // Tells the project's room that its artifacts changed; the message carries only the project
    // id, not the new data.
    server_.wsPushToRoom(QStringLiteral("project:") + project, Json{{"type", "artifacts.updated"}, {"payload", {{"project_id", project.toStdString()}}}});
    return FakeReply::json(200, reply);
}

void DemoArtifacts::install()
{
    server_.handle("GET", "/api/projects/*/artifacts", [this](const FakeRequest &request) {
        const Json &project = projectOf(request);
        return FakeReply::json(200, Json{{"versions", project["versions"]}, {"storage", project["storage"]}, {"dev_version", project["dev_version"]}});
    });
    server_.handle("POST", "/api/projects/*/artifact-versions", [this](const FakeRequest &request) { return createVersion(request); });
    // Tagging uses the version's label as the tag, and from then on versionDocs() reports a docs
    // tag: label "1.2" gives "docs-1.2". The commit id is one fixed text for all versions.
    server_.handle("POST", "/api/projects/*/artifact-versions/*/tag", [this](const FakeRequest &request) {
        Json *version = versionOf(request);
        if (!version)
            return missing();
        (*version)["git_tag"] = (*version)["label"];
        (*version)["commit_sha"] = "9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a291807";
        return changed(request, *version);
    });
    // Replaces an earlier build whole, so its preview address is dropped too. The build stays
    // "running", as no handler here moves it on.
    server_.handle("POST", "/api/projects/*/artifact-versions/*/build", [this](const FakeRequest &request) {
        Json *version = versionOf(request);
        if (!version)
            return missing();
        (*version)["build"] = Json{{"state", "running"}, {"tag", (*version)["label"]}, {"images", Json::object()}, {"preview", nullptr},
                                   {"builds", Json::array({Json{{"component", "web"}, {"target", "linux"}, {"outcome", "running"}, {"status_text", ""}}})}};
        return changed(request, Json::object());
    });
    server_.handle("POST", "/api/projects/*/artifact-versions/*/dev", [this](const FakeRequest &request) {
        Json *version = versionOf(request);
        if (!version)
            return missing();
        // The id and label are copied, so the project keeps one dev version at a time and a new
        // choice overwrites the last.
        projectOf(request)["dev_version"] = Json{{"version_id", (*version)["id"]}, {"label", (*version)["label"]}};
        return changed(request, Json::object());
    });
    server_.handle("POST", "/api/projects/*/dev-version/reset", [this](const FakeRequest &request) {
        projectOf(request)["dev_version"] = nullptr;
        return changed(request, Json::object());
    });
    server_.handle("POST", "/api/projects/*/artifact-versions/*/preview", [this](const FakeRequest &request) {
        Json *version = versionOf(request);
        // A new version has a null build, so a preview gives 404 until a build has been started.
        if (!version || !(*version)["build"].is_object())
            return missing();
        const std::string url = "https://" + (*version)["label"].get<std::string>() + ".demo.trelk.local";
        (*version)["build"]["preview"] = Json{{"url", url}};
        return changed(request, Json{{"url", url}});
    });
    // Clears only the address; the build itself stays, so a preview can be set again without a new
    // build.
    server_.handle("DELETE", "/api/projects/*/artifact-versions/*/preview", [this](const FakeRequest &request) {
        Json *version = versionOf(request);
        if (!version || !(*version)["build"].is_object())
            return missing();
        (*version)["build"]["preview"] = nullptr;
        return changed(request, Json::object());
    });
    server_.handle("POST", "/api/projects/*/artifact-versions/*/path", [this](const FakeRequest &request) {
        Json *version = versionOf(request);
        if (!version)
            return missing();
        std::string name = json::string(request.json(), "name").trimmed().toStdString();
        // A name of blanks counts as none: for version "1.2" the branch is then "path/from-1.2".
        // No state changes, so the reply does not go through changed().
        if (name.empty())
            name = "from-" + (*version)["label"].get<std::string>();
        return FakeReply::json(200, Json{{"branch", "path/" + name}});
    });
    server_.handle("GET", "/api/projects/*/artifact-versions/*/docs", [this](const FakeRequest &request) { return versionDocs(request); });
    server_.handle("GET", "/api/projects/*/artifact-versions/*/docs/*", [this](const FakeRequest &request) {
        Json *version = versionOf(request);
        if (!version)
            return missing();
        const std::string id = segmentOf(request, 7).toStdString();
        for (const Json &entry : (*version)["docs"])
            if (entry.value("id", "") == id) {
                // One shared text serves all documents. The placeholders are filled in a copy, so
                // the stored text keeps them for the next request.
                QString text = json::string(projectOf(request), "doc_text");
                text.replace(QStringLiteral("{title}"), json::string(entry, "title"));
                text.replace(QStringLiteral("{version}"), QString::number(json::integer(entry, "version")));
                return FakeReply::json(200, Json{{"content_md", text.toStdString()}});
            }
        // Also reached when the version exists but does not hold this document.
        return missing();
    });
    server_.handle("POST", "/api/projects/*/artifact-versions/*/restore-docs", [this](const FakeRequest &request) {
        // Restoring does not turn the number back but adds a new version on top: a document now at
        // 4 goes to 5. Ids that are not strings or not among the current documents are passed
        // over.
        Json &current = projectOf(request)["current_docs"];
        for (const Json &id : json::array(request.json(), "document_ids"))
            if (id.is_string() && current.contains(id.get<std::string>()))
                current[id.get<std::string>()] = current[id.get<std::string>()].get<int>() + 1;
        return changed(request, Json{{"skipped", Json::array()}});
    });
    server_.handle("POST", "/api/projects/*/artifact-versions/*/files", [this](const FakeRequest &request) { return upload(request); });
    server_.handle("PATCH", "/api/projects/*/artifacts/*", [this](const FakeRequest &request) {
        Json *artifact = artifactOf(request);
        if (!artifact)
            return missing();
        if (const Json *accepted = json::field(request.json(), "accepted"); accepted && accepted->is_boolean())
            (*artifact)["accepted"] = *accepted;
        return changed(request, *artifact);
    });
    server_.handle("DELETE", "/api/projects/*/artifacts/*", [this](const FakeRequest &request) {
        const std::string id = segmentOf(request, 5).toStdString();
        // artifactOf() is not enough here, because erasing needs the array that holds the artifact
        // and an iterator into it.
        for (Json &version : projectOf(request)["versions"]) {
            Json &files = version["artifacts"];
            for (auto it = files.begin(); it != files.end(); ++it)
                if (it->value("id", "") == id) {
                    // Erasing invalidates the iterators of this array, so the handler returns at
                    // once instead of going on with the loop.
                    files.erase(it);
                    return changed(request, Json::object());
                }
        }
        return missing();
    });
    server_.handle("GET", "/api/projects/*/artifacts/*/file", [this](const FakeRequest &request) {
        const Json *artifact = artifactOf(request);
        if (!artifact)
            return missing();
        // The content is made up from the title; the bytes of an uploaded file are not kept.
        const QByteArray body = "Демо-файл «" + json::string(*artifact, "title").toUtf8() + "» стенда Trelk.\n";
        return FakeReply(200, body, {{"Content-Type", "application/octet-stream"}});
    });
    server_.handle("POST", "/api/projects/*/artifacts/*/links", [this](const FakeRequest &request) { return createLink(request); });
    server_.handle("PATCH", "/api/projects/*/artifact-links/*", [this](const FakeRequest &request) { return patchLink(request); });
}

FakeReply DemoArtifacts::createVersion(const FakeRequest &request)
{
    const QString label = json::string(request.json(), "label").trimmed();
    // The pattern also refuses an empty label. The label later becomes the git tag and a part of
    // the branch name and preview address, so its characters are limited here, at the only place
    // where versions are created.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9.-]+$"));
    if (!allowed.match(label).hasMatch())
        return FakeReply::json(422, Json{{"detail", "Метка — латиница, цифры, точка и дефис"}});
    Json &versions = projectOf(request)["versions"];
    // Labels are unique within a project and compared with case, so "RC1" and "rc1" can both
    // exist.
    for (const Json &version : versions)
        if (version.value("label", "") == label.toStdString())
            return FakeReply::json(409, Json{{"detail", "Версия " + label.toStdString() + " уже есть"}});
    // The number is taken only after both checks, so a refused label uses none up. The build
    // starts as null, which the preview handlers rely on.
    const Json version{{"id", "ver-" + std::to_string(next_++)}, {"label", label.toStdString()}, {"git_tag", ""}, {"commit_sha", ""},
                       {"source", "manual"}, {"created_at", nowText()}, {"build", nullptr}, {"artifacts", Json::array()},
                       {"docs", Json::array()}};
    // New versions go to the front, so the list runs from newest to oldest for those made here.
    // This shifts the others, so pointers from an earlier versionOf() would no longer be valid.
    versions.insert(versions.begin(), version);
    return changed(request, version);
}

// Adds a file to a version from a multipart form. Only the form's texts are recorded, and a file
// starts as not accepted and without links.
FakeReply DemoArtifacts::upload(const FakeRequest &request)
{
    Json *version = versionOf(request);
    if (!version)
        return missing();
    const QString fileName = formFileName(request.body);
    const QString title = formField(request.body, QStringLiteral("title"));
    // Without a title the file name takes its place. The size is that of the whole request body,
    // form parts included. The counter is shared by all kinds of id, so "art-8" may follow
    // "ver-7".
    const Json artifact{{"id", "art-" + std::to_string(next_++)}, {"kind", formField(request.body, QStringLiteral("kind")).toStdString()},
                        {"title", (title.isEmpty() ? fileName : title).toStdString()}, {"variant", 1}, {"accepted", false},
                        {"file_name", fileName.toStdString()}, {"size", request.body.size()}, {"links", Json::array()}};
    (*version)["artifacts"].push_back(artifact);
    return changed(request, artifact);
}

FakeReply DemoArtifacts::createLink(const FakeRequest &request)
{
    Json *artifact = artifactOf(request);
    if (!artifact)
        return missing();
    // The same number goes into the id and the address, so number 9 gives "lnk-9" and an address
    // ending in "demo9".
    const std::string id = std::to_string(next_++);
    const Json *expires = json::field(request.json(), "expires_at");
    const Json link{{"id", "lnk-" + id}, {"url", "https://trelk.local/d/demo" + id}, {"active", true}, {"revoked_at", nullptr},
                    {"expires_at", expires ? *expires : Json()}, {"opens", 0}, {"last_opened_at", nullptr}};
    (*artifact)["links"].push_back(link);
    return changed(request, link);
}

// Applies the fields that are present, then works out "active" from the result, so the order
// matters: fields first, state last.
FakeReply DemoArtifacts::patchLink(const FakeRequest &request)
{
    Json *link = linkOf(request);
    if (!link)
        return missing();
    const Json body = request.json();
    // True stamps the current time, even on a link already revoked; false sets null and lifts the
    // revocation. A field that is absent or not a boolean changes nothing.
    if (const Json *revoked = json::field(body, "revoked"); revoked && revoked->is_boolean())
        (*link)["revoked_at"] = revoked->get<bool>() ? Json(nowText()) : Json();
    if (const Json *expires = json::field(body, "expires_at"); expires && expires->is_string())
        (*link)["expires_at"] = *expires;
    // Comes after expires_at, so clearing wins when a request sends both.
    if (json::boolean(body, "clear_expiry"))
        (*link)["expires_at"] = nullptr;
    // Text that is not a date gives an invalid QDateTime, which counts as no expiry.
    const QDateTime expiry = QDateTime::fromString(json::string(*link, "expires_at"), Qt::ISODateWithMs);
    // Lifting a revocation is not enough for a link whose expiry has passed: it stays inactive
    // until the expiry is moved or cleared.
    const bool expired = expiry.isValid() && expiry < QDateTime::currentDateTimeUtc();
    (*link)["active"] = (*link)["revoked_at"].is_null() && !expired;
    return changed(request, *link);
}

// Compares the document versions recorded in an artifact version with the project's current ones.
FakeReply DemoArtifacts::versionDocs(const FakeRequest &request)
{
    Json *version = versionOf(request);
    if (!version)
        return missing();
    const Json &current = projectOf(request)["current_docs"];
    Json items = Json::array();
    for (const Json &entry : (*version)["docs"]) {
        const std::string id = entry.value("id", "");
        const bool exists = current.contains(id);
        // Presence is tested first, because a const JSON object must not be indexed with an absent
        // key. A document that no longer exists gets 0 here and is reported as not existing rather
        // than as changed.
        const qint64 now = exists ? current[id].get<qint64>() : 0;
        // A document recorded at version 3 and now at 5 is changed; one recorded at 5 and still at
        // 5 is not.
        items.push_back(Json{{"id", id}, {"title", entry["title"]}, {"version", entry["version"]}, {"current_version", now},
                             {"changed", exists && now != json::integer(entry, "version")}, {"exists", exists}});
    }
    // The type is tested before the text is read, since reading a string from a null value throws.
    // A null or empty tag both give an empty docs tag.
    const std::string tag = (*version)["git_tag"].is_string() && !(*version)["git_tag"].get<std::string>().empty()
                                ? "docs-" + (*version)["git_tag"].get<std::string>()
                                : std::string();
    return FakeReply::json(200, Json{{"items", items}, {"docs_tag", tag}});
}
