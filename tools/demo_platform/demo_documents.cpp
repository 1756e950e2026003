/*
 * Serves the document requests from per-project lists that are loaded on first use and then kept
 * in memory. A request finds its list by the project id in the path and its document by the id
 * further along; the handlers that edit do so in place and finish in changed(), which saves the
 * lists, tells the project's socket and returns the document. Because saving reads the lists
 * themselves, an edit must be in the list before changed() is called. Uploads under review wait in
 * a single staged record until they are accepted. The manifest and content requests read the same
 * lists, so an edited text shows up in the mirror at once.
 */
#include "demo_documents.h"

#include "demo_store.h"
#include "fake_platform.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The leading slash makes section 0 empty, so the project is at index 3 and the document at 5;
// under "critic/documents" the document is one further, at 6. Decoding comes after the split, so
// an encoded slash inside an id cannot shift the sections.
QString documentSegment(const FakeRequest &request, int index)
{
    // "/api/projects/<project>/documents/<id>/..."
    return QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), index, index).toUtf8());
}

// The list's form of a record: everything but the text and the demo's own keys.
Json listed(const Json &document)
{
    // Works on a copy, so the stored record keeps its text and path. Erasing a key that is absent
    // does nothing, so records without these keys pass through unchanged.
    Json out = document;
    out.erase("content_md");
    out.erase("contradictions");
    out.erase("path");
    return out;
}

// A text field of a multipart form, as the demo reads it.
QString formField(const FakeRequest &request, const QByteArray &name)
{
    // The blank line directly after the name means only plain fields match, not a file part, whose
    // headers go on after its name. For name="title", a blank line, then Spec and a line break,
    // the result is "Spec"; a missing field gives an empty string.
    const QByteArray marker = "name=\"" + name + "\"\r\n\r\n";
    const qsizetype start = request.body.indexOf(marker);
    if (start < 0)
        return {};
    const qsizetype from = start + marker.size();
    return QString::fromUtf8(request.body.mid(from, request.body.indexOf("\r\n", from) - from));
}

} // namespace

DemoDocuments::DemoDocuments(FakePlatform &server, DemoStore &store, QObject *parent) : QObject(parent), server_(server), store_(store)
{
    QFile file(QStringLiteral(":/demo/demo_documents.json"));
    // If the resource cannot be opened or parsed, the template is an empty object and projects
    // without saved changes simply start with no documents. It must be filled before a handler can
    // run, as the lists are first built from it.
    template_ = file.open(QIODevice::ReadOnly) ? json::parse(file.readAll()).value_or(Json::object()) : Json::object();
    install();
}

// Loads a project's list on its first request and answers later ones from projects_. The reference
// points into that hash, and loading another project may move its entries, so use it within the
// request and don't keep it.
QList<Json> &DemoDocuments::documentsOf(const FakeRequest &request)
{
    const QString project = documentSegment(request, 3);
    if (!projects_.contains(project)) {
        // What the user changed last time, else the project's own documents: the delivery's are the
        // template's top list, and a project created on the demo has none yet.
        const std::string key = project.toStdString();
        // These two are held as locals because list points into one of them until the copy below
        // is done.
        const Json kept = store_.section("documents");
        const Json own = json::object(template_, "projects");
        const Json *list = json::field(kept, key.c_str());
        if (!list || !list->is_array())
            list = json::field(own, key.c_str());
        // Stands in when no list was found, so that both branches of the loop's range are existing
        // arrays and nothing is copied to choose between them.
        const Json none = Json::array();
        if ((!list || !list->is_array()) && project == QLatin1String("p-101"))
            list = json::field(template_, "documents");
        QList<Json> documents;
        for (const Json &document : list && list->is_array() ? *list : none)
            documents << document;
        projects_.insert(project, documents);
    }
    return projects_[project];
}

// The pointer goes into the stored list, so writing through it edits the document itself. It is
// null when the project has no such id, and stops being usable once a document is added to the
// list.
Json *DemoDocuments::documentOf(const FakeRequest &request)
{
    const QString id = documentSegment(request, 5);
    for (Json &document : documentsOf(request))
        if (json::string(document, "id") == id)
            return &document;
    return nullptr;
}

// The common end of the handlers that change a document. The new state is saved before the push
// goes out, so whoever reads on hearing it finds the change already kept. The push carries only
// the two ids, not the text.
FakeReply DemoDocuments::changed(const FakeRequest &request, const Json &document)
{
    Json kept = Json::object();
    for (auto it = projects_.cbegin(); it != projects_.cend(); ++it) {
        Json list = Json::array();
        // Hides the parameter of the same name inside this loop; the push and the reply below mean
        // the parameter again, the document that changed.
        for (const Json &document : it.value())
            list.push_back(document);
        kept[it.key().toStdString()] = std::move(list);
    }
    store_.put("documents", std::move(kept));
    const QString project = documentSegment(request, 3);
    server_.wsPushToRoom(QStringLiteral("project:") + project,
                         Json{{"type", "doc.updated"}, {"payload", {{"project_id", project.toStdString()}, {"document_id", document.value("id", "")}}}});
    return FakeReply::json(200, document);
}

void DemoDocuments::install()
{
    // Handlers run after install() has returned, so they capture this lambda by value, as they do
    // added and critic below; a reference would dangle.
    const auto missing = [] { return FakeReply::json(404, Json{{"detail", "Документ не найден"}}); };
    server_.handle("GET", "/api/projects/*/documents", [this](const FakeRequest &request) {
        Json items = Json::array();
        for (const Json &document : documentsOf(request))
            items.push_back(listed(document));
        return FakeReply::json(200, Json{{"items", items}});
    });
    server_.handle("GET", "/api/projects/*/documents/*", [this, missing](const FakeRequest &request) {
        const Json *document = documentOf(request);
        return document ? FakeReply::json(200, *document) : missing();
    });
    server_.handle("PATCH", "/api/projects/*/documents/*", [this, missing](const FakeRequest &request) {
        Json *document = documentOf(request);
        if (!document)
            return missing();
        // A body without "content_md" stores an empty text. The version rises on each PATCH, even
        // if the text is the same: 3 becomes 4, and a record without a version counts as 1 and
        // becomes 2.
        const Json body = request.json();
        (*document)["content_md"] = body.is_object() ? body.value("content_md", "") : "";
        (*document)["version"] = json::integer(*document, "version", 1) + 1;
        (*document)["updated_at"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
        return changed(request, *document);
    });
    server_.handle("POST", "/api/projects/*/documents/*/status", [this, missing](const FakeRequest &request) {
        Json *document = documentOf(request);
        if (!document)
            return missing();
        // A missing status falls back to "draft". Unlike a new text, a status, a signature or a
        // visibility change leaves the version and the time alone.
        const Json body = request.json();
        (*document)["status"] = body.is_object() ? body.value("status", "draft") : "draft";
        return changed(request, *document);
    });
    server_.handle("POST", "/api/projects/*/documents/*/sign", [this, missing](const FakeRequest &request) {
        Json *document = documentOf(request);
        if (!document)
            return missing();
        (*document)["status"] = "signed";
        return changed(request, *document);
    });
    server_.handle("POST", "/api/projects/*/documents/*/visibility", [this, missing](const FakeRequest &request) {
        Json *document = documentOf(request);
        if (!document)
            return missing();
        // A missing flag or a body that is no object hides the document from the customer; only an
        // explicit true shows it.
        const Json body = request.json();
        (*document)["client_visible"] = body.is_object() && body.value("client_visible", false);
        return changed(request, *document);
    });
    // An upload or a generation adds a document to the demo project.
    const auto added = [this](const FakeRequest &request, Json document) {
        // The id comes from the list's length: with four documents the new one is demo-new-5. No
        // handler here removes documents, so the length only grows and the next id differs. The
        // id, status, version and time are set here, over whatever the caller passed.
        QList<Json> &documents = documentsOf(request);
        document["id"] = QStringLiteral("demo-new-%1").arg(documents.size() + 1).toStdString();
        document["status"] = "draft";
        document["version"] = 1;
        document["updated_at"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
        // Appended first, since changed() saves what is in the list.
        documents << document;
        return changed(request, document);
    };
    server_.handle("POST", "/api/projects/*/documents", [added](const FakeRequest &request) {
        const QString title = formField(request, "title");
        return added(request, Json{{"title", title.toStdString()}, {"type", formField(request, "type").toStdString()},
                                   {"file_name", title.toStdString()}, {"file_size", request.body.size()}});
    });
    server_.handle("POST", "/api/projects/*/documents/uploads", [this](const FakeRequest &request) {
        // Held apart from the project's list until the accept request adds it, so a rejected
        // upload has nothing to undo. There is one slot, and the next upload takes it over.
        staged_ = Json{{"title", formField(request, "title").toStdString()}, {"type", formField(request, "type").toStdString()},
                       {"content_md", "Текст, извлечённый из файла."}};
        return FakeReply::json(200, Json{{"upload_id", "demo-upload"}, {"acceptable", true}, {"needs_confirmation", false}});
    });
    server_.handle("POST", "/api/projects/*/documents/uploads/*/accept", [this, added](const FakeRequest &request) {
        const FakeReply reply = added(request, staged_);
        // The new id is made inside added(), so it is read back from that reply's body.
        const Json document = json::parse(reply.body).value_or(Json::object());
        return FakeReply::json(200, Json{{"document_id", document.value("id", "")}});
    });
    server_.replyJson("POST", "/api/projects/*/documents/uploads/*/reject", 200, Json::object());
    server_.handle("POST", "/api/projects/*/documents/generate", [added](const FakeRequest &request) {
        const Json body = request.json();
        const std::string type = body.is_object() ? body.value("type", "requirements") : "requirements";
        return added(request, Json{{"title", "Документ, собранный ИИ"}, {"type", type}, {"content_md", "# Собрано из материалов проекта\n"}});
    });
    server_.replyJson("GET", "/api/projects/*/docs/changes", 200,
                      Json{{"diff", {{"sections_changed", Json::array({"Цели"})}, {"lines_added", 4}, {"lines_removed", 1}}}});
    server_.handle("GET", "/api/projects/*/documents/*/contradictions", [this](const FakeRequest &request) {
        // An unknown document gives an empty list here rather than a 404.
        const Json *document = documentOf(request);
        return FakeReply::json(200, Json{{"items", document ? document->value("contradictions", Json::array()) : Json::array()}});
    });
    server_.handle("GET", "/api/projects/*/materials", [this](const FakeRequest &) { return FakeReply::json(200, template_.value("materials", Json::object())); });
    server_.replyJson("GET", "/api/projects/*/critic", 200, Json{{"items", Json::array()}, {"can_edit", true}});
    // One document's critic as the critic dialog reads it, of the document it was opened beside (the express
    // brief has no document of its own); decisions change nothing here.
    const Json critic{{"document", {{"type", "brief"}, {"title", "Бриф"}, {"version", 3}, {"stage_title", "Бриф"}}},
                           {"review", {{"id", "demo-review"}, {"score", 7}, {"verdict", "Почти готово"}, {"subject_version", 2}, {"pending", 1},
                                       {"summary", "Цели и роли понятны; оплата описана не до конца."}, {"counts", {{"problem", 1}, {"advice", 1}}},
                                       {"good", Json::array({"Цели ясны", "Роли описаны"})}, {"not_checked", Json::array({"Юридические тексты"})}}},
                           {"findings", Json::array({Json{{"id", "f1"}, {"number", 1}, {"severity", "problem"}, {"state", "open"},
                                                          {"title", "Не описан возврат оплаты"}, {"place", "Раздел «Оплата»"}}})},
                           {"rounds", {{"used", 0}, {"max", 3}}},
                           {"can_edit", true}};
    server_.handle("GET", "/api/projects/*/critic/documents/*", [this, critic](const FakeRequest &request) {
        // Starts from a copy of the fixed review and swaps in only the document's heading when the
        // id is found. An id that matches nothing, as with the express brief, keeps the "Бриф"
        // heading.
        Json reply = critic;
        const QString id = documentSegment(request, 6);
        for (const Json &document : documentsOf(request))
            if (json::string(document, "id") == id)
                reply["document"] = Json{{"type", document.value("type", Json(""))}, {"title", document.value("title", Json(""))},
                                         {"version", document.value("version", Json(1))}, {"stage_title", document.value("title", Json(""))}};
        return FakeReply::json(200, reply);
    });
    for (const char *path : {"/api/projects/*/critic/reviews/*/fix", "/api/projects/*/critic/findings/*/decide", "/api/projects/*/critic/proposals/*/accept",
                             "/api/projects/*/critic/proposals/*/reject"})
        server_.replyJson("POST", QString::fromLatin1(path), 200, Json::object());
    // The mirror of the platform's markdown documents in the project folder's docs.
    server_.handle("GET", "/api/projects/*/docs/manifest", [this](const FakeRequest &request) {
        Json items = Json::array();
        for (const Json &document : documentsOf(request)) {
            // Only documents with a path have a place in the mirror; uploaded and generated ones
            // are added without one and stay out of it.
            const std::string path = document.value("path", "");
            if (path.empty())
                continue;
            // Hashes the same UTF-8 bytes that the content request sends, so a downloaded file can
            // be checked against its entry. Change the two together.
            const QByteArray text = json::string(document, "content_md").toUtf8();
            items.push_back(Json{{"path", path},
                                 {"hash", QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().toStdString()},
                                 {"title", document.value("title", "")},
                                 {"doc_id", document.value("id", "")},
                                 {"version", document.value("version", 1)}});
        }
        // A short fingerprint of the whole list: it follows the paths, texts, titles, ids and
        // versions in the items, while a new status or signature leaves it as it was.
        return FakeReply::json(200, Json{{"hash", QString::number(qHash(QString::fromUtf8(json::dump(items)))).toStdString()},
                                         {"tracked", true},
                                         {"items", items}});
    });
    server_.handle("GET", "/api/projects/*/docs/content", [this](const FakeRequest &request) {
        const QString path = request.query().queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
        // The reply is the bare text, not JSON, since its bytes are what the manifest's hash
        // covers.
        for (const Json &document : documentsOf(request))
            if (json::string(document, "path") == path)
                return FakeReply(200, json::string(document, "content_md").toUtf8());
        return FakeReply::json(404, Json{{"detail", "Нет такого документа"}});
    });
}
