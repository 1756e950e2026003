/*
 * Checks the document calls of TrelkApi in two ways. Table rows pair each call with its request,
 * its reply and the expected result or failure, and are run by the base class. A separate
 * data-driven test awaits downloadDocument itself and looks at what is left on disk, using the
 * fake platform and the folder that belong to the same table. The rows also pin where the calls
 * differ: some accept a reply without a body and others fail on it, and docsManifest and
 * docsImpact refuse a reply that names a path outside the permitted folder.
 */
#include "endpoint_table.h"
#include "services/platform_client/trelk_api.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include "test_env.h"

using namespace endpoint;

namespace {

// Used both as the reply and as the expected result of generateDocumentLocal, which must pass the
// task on unchanged.
const char *const task = R"({"id": "d7", "task": {"system": "S", "user": "U"}})";

// A file that cannot be opened gives a marker text, so a missing file is not mistaken for an empty
// one.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<none>");
}

} // namespace

class TestDocumentsApi : public TableTest {
    Q_OBJECT

private Q_SLOTS:
    void operations_data();

    // A download goes to "<file>.part" and replaces the file only when the whole body is there.
    void downloadsReplaceOnlyWhenComplete_data()
    {
        // The whole reply is a column, so a row can choose its status, its body and the place
        // where the body breaks off.
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("content");
        QTest::newRow("complete") << FakeReply(200, "new bytes") << false << "new bytes";
        // The refusal has a body too, and it must not end up in the file.
        QTest::newRow("refused") << FakeReply(403, "new bytes") << true << "old bytes";
        // Three of the nine bytes arrive with a status of 200, so the status alone cannot decide
        // whether to replace the file.
        QTest::newRow("broken") << FakeReply(200, "new bytes").cutAfter(3) << true << "old bytes";
    }
    void downloadsReplaceOnlyWhenComplete()
    {
        QFETCH(FakeReply, reply);
        QFETCH(bool, fails);
        QFETCH(QString, content);
        // Written anew for each row, since the first one leaves the new bytes behind.
        const QString file = writeFile(table.dir() + QStringLiteral("/kept.pdf"), "old bytes");
        // Replies scripted earlier are dropped first, so the download can only meet the one set on
        // the next line.
        table.platform().clearReplies();
        table.platform().replyOnce("GET", "/api/projects/p1/documents/d1/file", reply);
        bool failed = false;
        try {
            testenv::awaitVoid(TrelkApi::downloadDocument("p1", "d1", file));
        } catch (const std::exception &) {
            // Any exception will do here: the refused and the broken row fail in different ways,
            // and only the state of the file matters.
            failed = true;
        }
        QCOMPARE(failed, fails);
        QCOMPARE(readAll(file), content);
        // Holds for all three rows: the partial file is renamed or removed, never left lying
        // beside the document.
        QVERIFY(!QFile::exists(file + QStringLiteral(".part")));
    }
};

// The rows stay outside the class: moc reads raw strings as plain ones.
void TestDocumentsApi::operations_data()
{
    Table::columns();
    const QString upload = writeFile(table.dir() + QStringLiteral("/Отчёт.txt"), "report bytes");
    // Only a path so far; the file appears when the downloadDocument row runs.
    const QString target = table.dir() + QStringLiteral("/downloaded.pdf");

    // This list and the single document are read without the Retried mark, while versions and
    // contradictions below have it.
    Table::add("documents", {
        .call = call([] { return TrelkApi::documents("p1"); }),
        .method = "GET", .target = "/api/projects/p1/documents",
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    Table::add("documents: an object without items", {
        .call = call([] { return TrelkApi::documents("p1"); }),
        .method = "GET", .target = "/api/projects/p1/documents",
        .reply = replyJson("{}"), .result = Json::array(),
    });
    // An empty body is not an empty list: {} in the row above gives [], but nothing at all is a
    // type error.
    Table::add("documents: no body fails", {
        .call = call([] { return TrelkApi::documents("p1"); }),
        .method = "GET", .target = "/api/projects/p1/documents", .failure = typeError(),
    });
    // The slash in the id is escaped, so it remains one path segment and cannot lead to another
    // address.
    Table::add("document", {
        .call = call([] { return TrelkApi::document("p1", "d/1"); }),
        .method = "GET", .target = "/api/projects/p1/documents/d%2F1",
        .reply = replyJson(R"({"id": "d/1", "status": "signed"})"), .result = js(R"({"id": "d/1", "status": "signed"})"),
    });
    Table::add("document: no body fails", {
        .call = call([] { return TrelkApi::document("p1", "d1"); }),
        .method = "GET", .target = "/api/projects/p1/documents/d1", .failure = typeError(),
    });
    Table::add("downloadDocument", {
        .call = call([target] { return fileAfter(TrelkApi::downloadDocument("p1", "d1", target), target); }),
        .method = "GET", .target = "/api/projects/p1/documents/d1/file",
        .reply = FakeReply(200, "%PDF-1.7"), .result = "%PDF-1.7",
    });
    // The message is built from the status alone, and the detail in the body is not shown.
    // docsContent below does use it.
    Table::add("downloadDocument: refused, whatever the body says", {
        .call = call([target] { return TrelkApi::downloadDocument("p1", "d1", target); }),
        .method = "GET", .target = "/api/projects/p1/documents/d1/file",
        .reply = replyJson(R"({"detail": "Нет доступа"})", 404), .failure = apiError(404, "HTTP 404"),
    });
    // The type defaults to upload and an empty folder is still sent, while origin and path are
    // left out when they are empty.
    Table::add("uploadDocument: type, title and folder only", {
        .call = call([upload] { return TrelkApi::uploadDocument("p1", upload, "Отчёт"); }),
        .method = "POST", .target = "/api/projects/p1/documents",
        .parts = {{"type", "upload"}, {"title", "Отчёт"}, {"folder", ""}, {"file", "report bytes", "Отчёт.txt"}},
        .reply = replyJson(R"({"id": "d5"})"), .result = js(R"({"id": "d5"})"),
    });
    Table::add("uploadDocument: origin and path when given", {
        .call = call([upload] {
            return TrelkApi::uploadDocument("p1", upload, "Отчёт",
                                            {.folder = "Входящие", .origin = "old/r.txt", .path = "docs/r.txt", .type = "srs"});
        }),
        .method = "POST", .target = "/api/projects/p1/documents",
        .parts = {{"type", "srs"}, {"title", "Отчёт"}, {"folder", "Входящие"}, {"origin", "old/r.txt"},
                  {"path", "docs/r.txt"}, {"file", "report bytes", "Отчёт.txt"}},
        .result = Json::object(),
    });
    // An empty document id means a new document, and its part is then missing. With an id, as in
    // the next row, it follows the title.
    Table::add("stageUpload: a new document", {
        .call = call([upload] { return TrelkApi::stageUpload("p1", "", upload, "Отчёт", "upload"); }),
        .method = "POST", .target = "/api/projects/p1/documents/uploads",
        .parts = {{"type", "upload"}, {"title", "Отчёт"}, {"file", "report bytes", "Отчёт.txt"}},
        .reply = replyJson(R"({"upload_id": "u1", "acceptable": true, "needs_confirmation": false})"),
        .result = js(R"({"upload_id": "u1", "acceptable": true, "needs_confirmation": false})"),
    });
    Table::add("stageUpload: a new version", {
        .call = call([upload] { return TrelkApi::stageUpload("p1", "d1", upload, "Отчёт", "upload"); }),
        .method = "POST", .target = "/api/projects/p1/documents/uploads",
        .parts = {{"type", "upload"}, {"title", "Отчёт"}, {"document_id", "d1"}, {"file", "report bytes", "Отчёт.txt"}},
        .result = Json::object(),
    });
    Table::add("acceptUpload", {
        .call = call([] { return TrelkApi::acceptUpload("p1", "u1"); }),
        .method = "POST", .target = "/api/projects/p1/documents/uploads/u1/accept", .body = Json::object(),
        .reply = replyJson(R"({"document_id": "d2"})"), .result = js(R"({"document_id": "d2"})"),
    });
    Table::add("rejectUpload", {
        .call = call([] { return TrelkApi::rejectUpload("p1", "u1"); }),
        .method = "POST", .target = "/api/projects/p1/documents/uploads/u1/reject", .body = Json::object(),
    });
    // The body of the reply is a bare true, and the call hands it on as a boolean.
    Table::add("setDocStatus", {
        .call = call([] { return TrelkApi::setDocStatus("p1", "d1", "pending_signature"); }),
        .method = "POST", .target = "/api/projects/p1/documents/d1/status",
        .body = js(R"({"status": "pending_signature"})"), .reply = replyJson("true"), .result = true,
    });
    // A null detail is skipped and the message field used in its place; the code reaches the
    // caller unchanged.
    Table::add("signDocument: refused", {
        .call = call([] { return TrelkApi::signDocument("p1", "d1"); }),
        .method = "POST", .target = "/api/projects/p1/documents/d1/sign", .body = Json::object(),
        .reply = replyJson(R"({"detail": null, "message": "Подпись недоступна", "code": "CANNOT_SIGN"})", 403),
        .failure = apiError(403, "Подпись недоступна", "CANNOT_SIGN"),
    });
    // The reply has content but the row names no result, as the call gives none back.
    Table::add("setDocVisibility", {
        .call = call([] { return TrelkApi::setDocVisibility("p1", "d1", true); }),
        .method = "POST", .target = "/api/projects/p1/documents/d1/visibility",
        .body = js(R"({"client_visible": true})"), .reply = replyJson(R"({"dropped": 1})"),
    });
    // Without a body this call returns an empty object, whereas document fails in the same case.
    Table::add("updateDocumentText", {
        .call = call([] { return TrelkApi::updateDocumentText("p1", "d1", "**Текст**"); }),
        .method = "PATCH", .target = "/api/projects/p1/documents/d1", .body = js(R"({"content_md": "**Текст**"})"),
        .result = Json::object(),
    });
    // Only an empty body is forgiven: a body of the wrong kind, here a list, is still a type
    // error.
    Table::add("updateDocumentText: a list is no map", {
        .call = call([] { return TrelkApi::updateDocumentText("p1", "d1", "x"); }),
        .method = "PATCH", .target = "/api/projects/p1/documents/d1", .body = js(R"({"content_md": "x"})"),
        .reply = replyJson("[]"), .failure = typeError(),
    });
    Table::add("generateDocument", {
        .call = call([] { return TrelkApi::generateDocument("p1", "srs"); }),
        .method = "POST", .target = "/api/projects/p1/documents/generate", .body = js(R"({"type": "srs"})"),
        .reply = replyJson(R"({"id": "d7"})"), .result = js(R"({"id": "d7"})"),
    });
    // Same address as generateDocument. The local flag makes the difference, and the reply then
    // carries a task with its prompts in place of a finished document.
    Table::add("generateDocumentLocal", {
        .call = call([] { return TrelkApi::generateDocumentLocal("p1", "srs"); }),
        .method = "POST", .target = "/api/projects/p1/documents/generate",
        .body = js(R"({"type": "srs", "local": true})"), .reply = replyJson(task), .result = js(task),
    });
    // Both keys are sent whatever the outcome: a failed generation has empty content and the
    // reason in error.
    Table::add("documentGenerated", {
        .call = call([] { return TrelkApi::documentGenerated("p1", "d7", "", "Модель недоступна"); }),
        .method = "POST", .target = "/api/projects/p1/documents/d7/generated",
        .body = js(R"({"content": "", "error": "Модель недоступна"})"), .result = Json::object(),
    });
    Table::add("documentVersions", {
        .call = call([] { return TrelkApi::documentVersions("p1", "d1"); }),
        .method = "GET", .target = "/api/projects/p1/documents/d1/versions", .sent = Sent::Retried,
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    Table::add("contradictions", {
        .call = call([] { return TrelkApi::contradictions("p1", "d1"); }),
        .method = "GET", .target = "/api/projects/p1/documents/d1/contradictions", .sent = Sent::Retried,
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    // The answer is the list of contradictions, filtered like the other lists. The text argument
    // is optional and goes out empty when it is not given.
    Table::add("decideContradiction", {
        .call = call([] { return TrelkApi::decideContradiction("p1", "d1", "c1", "keep", "так задумано"); }),
        .method = "POST", .target = "/api/projects/p1/documents/d1/contradictions/c1",
        .body = js(R"({"action": "keep", "note": "так задумано", "text": ""})"),
        .reply = replyJson(mixedItems), .result = js(mixedItemsKept),
    });
    // No body gives an empty list here, while documents treats the same reply as a failure.
    Table::add("decideContradiction: no body gives none", {
        .call = call([] { return TrelkApi::decideContradiction("p1", "d1", "c1", "ask", "", "Вопрос"); }),
        .method = "POST", .target = "/api/projects/p1/documents/d1/contradictions/c1",
        .body = js(R"({"action": "ask", "note": "", "text": "Вопрос"})"), .result = Json::array(),
    });
    // Posts to the address of decideContradiction with the action fixed to fix. The body has local
    // in place of text, and the result is an object, not a list.
    Table::add("fixContradictionLocal", {
        .call = call([] { return TrelkApi::fixContradictionLocal("p1", "d1", "c1", "поправь"); }),
        .method = "POST", .target = "/api/projects/p1/documents/d1/contradictions/c1",
        .body = js(R"({"action": "fix", "note": "поправь", "local": true})"),
        .reply = replyJson(R"({"task": {"ids": ["c1"]}, "items": []})"), .result = js(R"({"task": {"ids": ["c1"]}, "items": []})"),
    });
    // With no base version and no ids, both keys are absent from the body, not sent as null or as
    // an empty list.
    Table::add("contradictionFixed: no ids, no base version", {
        .call = call([] { return TrelkApi::contradictionFixed("p1", "d1", "c1", std::nullopt, "**Новый**", "", {}); }),
        .method = "POST", .target = "/api/projects/p1/documents/d1/contradictions/c1/fixed",
        .body = js(R"({"content": "**Новый**", "error": ""})"), .result = Json::object(),
    });
    Table::add("contradictionFixed: ids and base version", {
        .call = call([] { return TrelkApi::contradictionFixed("p1", "d1", "c1", 4, "**Новый**", "", {"c1", "c2"}); }),
        .method = "POST", .target = "/api/projects/p1/documents/d1/contradictions/c1/fixed",
        .body = js(R"({"content": "**Новый**", "error": "", "ids": ["c1", "c2"], "base_version": 4})"),
        .reply = replyJson(R"({"audit": {"system": ""}})"), .result = js(R"({"audit": {"system": ""}})"),
    });
    // The flag is written out even when it is false, unlike in generateDocument, which leaves it
    // away.
    Table::add("fixAllContradictions", {
        .call = call([] { return TrelkApi::fixAllContradictions("p1", "d1", false); }),
        .method = "POST", .target = "/api/projects/p1/documents/d1/contradictions-fix",
        .body = js(R"({"local": false})"), .result = Json::object(),
    });
    // Called without an answer or an error, both go out as empty strings. The version id is
    // enough, and no document id is needed.
    Table::add("versionAudited", {
        .call = call([] { return TrelkApi::versionAudited("p1", "v1"); }),
        .method = "POST", .target = "/api/projects/p1/document-versions/v1/audit",
        .body = js(R"({"answer": "", "error": ""})"),
    });
    Table::add("saveZeroDocument", {
        .call = call([] { return TrelkApi::saveZeroDocument("p1", "Идея"); }),
        .method = "PUT", .target = "/api/projects/p1/zero-document", .body = js(R"({"content_md": "Идея"})"),
        .reply = replyJson(R"({"version": 2})"), .result = js(R"({"version": 2})"),
    });
    // The query says tracked=false by default. The tracked value in the reply is independent of it
    // and passes through untouched.
    Table::add("docsManifest", {
        .call = call([] { return TrelkApi::docsManifest("p1"); }),
        .method = "GET", .target = "/api/projects/p1/docs/manifest?tracked=false", .sent = Sent::Retried,
        .reply = replyJson(R"({"items": [{"path": "docs/a/b.md", "hash": "h"}], "tracked": true})"),
        .result = js(R"({"items": [{"path": "docs/a/b.md", "hash": "h"}], "tracked": true})"),
    });
    // One bad path spoils the whole manifest, although docs/ok.md is fine. The path starts with
    // docs/ but resolves to .git/config, so a look at the prefix would not catch it. Status 0
    // marks an error raised by the client, as the HTTP reply itself was a success.
    Table::add("docsManifest: a path out of the docs folder", {
        .call = call([] { return TrelkApi::docsManifest("p1"); }),
        .method = "GET", .target = "/api/projects/p1/docs/manifest?tracked=false", .sent = Sent::Retried,
        .reply = replyJson(R"({"items": [{"path": "docs/ok.md"}, {"path": "docs/../.git/config"}]})"),
        .failure = apiError(0, "Платформа указала путь вне рабочей папки: docs/../.git/config"),
    });
    // The name starts with docs but lies in another folder, so the comparison has to include the
    // slash.
    Table::add("docsManifest: a path beside the docs folder", {
        .call = call([] { return TrelkApi::docsManifest("p1"); }),
        .method = "GET", .target = "/api/projects/p1/docs/manifest?tracked=false", .sent = Sent::Retried,
        .reply = replyJson(R"({"items": [{"path": "docsx/a.md"}]})"),
        .failure = apiError(0, "Платформа указала путь вне рабочей папки: docsx/a.md"),
    });
    Table::add("docsManifest: no body fails", {
        .call = call([] { return TrelkApi::docsManifest("p1"); }),
        .method = "GET", .target = "/api/projects/p1/docs/manifest?tracked=false", .sent = Sent::Retried,
        .failure = typeError(),
    });
    // As a query value the path has its slash escaped too. The reply is returned as plain text and
    // not parsed as JSON.
    Table::add("docsContent: the path is a query component", {
        .call = call([] { return TrelkApi::docsContent("p1", "docs/Аб.md"); }),
        .method = "GET", .target = "/api/projects/p1/docs/content?path=docs%2F%D0%90%D0%B1.md",
        .reply = FakeReply(200, "Аб"), .result = "Аб",
    });
    Table::add("docsContent: the platform's own message", {
        .call = call([] { return TrelkApi::docsContent("p1", "docs/x.md"); }),
        .method = "GET", .target = "/api/projects/p1/docs/content?path=docs%2Fx.md",
        .reply = replyJson(R"({"detail": "Файл не найден"})", 404), .failure = apiError(404, "Файл не найден"),
    });
    Table::add("docsChanges", {
        .call = call([] { return TrelkApi::docsChanges("p1", "d1", 3); }),
        .method = "GET", .target = "/api/projects/p1/docs/changes?document_id=d1&since=3", .sent = Sent::Retried,
        .reply = replyJson(R"({"diff": {"lines_added": 2}})"), .result = js(R"({"diff": {"lines_added": 2}})"),
    });
    // Without the escaping, since=9 from the id would stand in the query beside the real since=3.
    Table::add("docsChanges: an id cannot add a parameter", {
        .call = call([] { return TrelkApi::docsChanges("p1", "d1&since=9", 3); }),
        .method = "GET", .target = "/api/projects/p1/docs/changes?document_id=d1%26since%3D9&since=3",
        .sent = Sent::Retried, .reply = replyJson("{}"), .result = Json::object(),
    });
    // Shares its address with docsChanges but names the file by path instead of by document id.
    // The space becomes a plus sign.
    Table::add("docsPathChanges: the path is encoded", {
        .call = call([] { return TrelkApi::docsPathChanges("p1", "docs/План работ.md", 2); }),
        .method = "GET",
        .target = "/api/projects/p1/docs/changes?path=docs%2F%D0%9F%D0%BB%D0%B0%D0%BD+%D1%80%D0%B0%D0%B1%D0%BE%D1%82.md&since=2",
        .sent = Sent::Retried, .result = Json::object(),
    });
    // The output path lies inside the work folder, so the reply is passed on whole.
    Table::add("docsImpact", {
        .call = call([] { return TrelkApi::docsImpact("p1"); }),
        .method = "GET", .target = "/api/projects/p1/docs/impact", .sent = Sent::Retried,
        .reply = replyJson(R"({"tasks": [], "prompt": "P", "output_path": ".trelk/impact/verdict.json"})"),
        .result = js(R"({"tasks": [], "prompt": "P", "output_path": ".trelk/impact/verdict.json"})"),
    });
    // A missing output_path is accepted; the path is checked only when the platform names one.
    Table::add("docsImpact: nothing to check", {
        .call = call([] { return TrelkApi::docsImpact("p1"); }),
        .method = "GET", .target = "/api/projects/p1/docs/impact", .sent = Sent::Retried,
        .reply = replyJson(R"({"tasks": [], "prompt": ""})"), .result = js(R"({"tasks": [], "prompt": ""})"),
    });
    // The first .. leads from .trelk back to the work folder and the second one out of it, so a
    // harmless beginning does not help.
    Table::add("docsImpact: a path that climbs out", {
        .call = call([] { return TrelkApi::docsImpact("p1"); }),
        .method = "GET", .target = "/api/projects/p1/docs/impact", .sent = Sent::Retried,
        .reply = replyJson(R"({"output_path": ".trelk/../../x.json"})"),
        .failure = apiError(0, "Платформа указала путь вне рабочей папки: .trelk/../../x.json"),
    });
    Table::add("docsImpact: an absolute path", {
        .call = call([] { return TrelkApi::docsImpact("p1"); }),
        .method = "GET", .target = "/api/projects/p1/docs/impact", .sent = Sent::Retried,
        .reply = replyJson(R"({"output_path": "/etc/cron.d/x"})"),
        .failure = apiError(0, "Платформа указала путь вне рабочей папки: /etc/cron.d/x"),
    });
    // A drive path has no leading slash, so it needs a case of its own. Each doubled backslash in
    // the JSON stands for one, and the message shows the path with single ones.
    Table::add("docsImpact: a Windows drive", {
        .call = call([] { return TrelkApi::docsImpact("p1"); }),
        .method = "GET", .target = "/api/projects/p1/docs/impact", .sent = Sent::Retried,
        .reply = replyJson(R"({"output_path": "C:\\Users\\x.json"})"),
        .failure = apiError(0, "Платформа указала путь вне рабочей папки: C:\\Users\\x.json"),
    });
    // The caller passes a bare list, and the call wraps it in an object under items.
    Table::add("submitDocsImpact", {
        .call = call([] { return TrelkApi::submitDocsImpact("p1", js(R"([{"doc": "a", "verdict": "ok"}])")); }),
        .method = "POST", .target = "/api/projects/p1/docs/impact",
        .body = js(R"({"items": [{"doc": "a", "verdict": "ok"}]})"),
        .reply = replyJson(R"({"matches": [1], "needs_fix": []})"), .result = js(R"({"matches": [1], "needs_fix": []})"),
    });
    // An empty list is still posted. The missing body then fails, as the caller would have no
    // verdict to read.
    Table::add("submitDocsImpact: no body fails", {
        .call = call([] { return TrelkApi::submitDocsImpact("p1", Json::array()); }),
        .method = "POST", .target = "/api/projects/p1/docs/impact", .body = js(R"({"items": []})"),
        .failure = typeError(),
    });
    Table::add("docsResetPreview", {
        .call = call([] { return TrelkApi::docsResetPreview("p1"); }),
        .method = "GET", .target = "/api/projects/p1/docs-reset", .sent = Sent::Retried,
        .reply = replyJson(R"({"signed": ["ТЗ"], "mockups": 2})"), .result = js(R"({"signed": ["ТЗ"], "mockups": 2})"),
    });
    // The confirmation travels in the query while the body stays an empty object; the space in it
    // becomes a plus sign.
    Table::add("docsReset: the confirmation is encoded", {
        .call = call([] { return TrelkApi::docsReset("p1", "my shop"); }),
        .method = "POST", .target = "/api/projects/p1/docs-reset?confirm=my+shop", .body = Json::object(),
        .reply = replyJson(R"({"nothing": true})"), .result = js(R"({"nothing": true})"),
    });
}

TRELK_TEST_MAIN(TestDocumentsApi)
#include "test_documents_api.moc"
