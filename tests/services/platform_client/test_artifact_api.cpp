#include "outcome.h"

#include "services/platform_client/trelk_api.h"
#include "test_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace endpoint;

class TestArtifactApi : public TableTest
{
    Q_OBJECT

private Q_SLOTS:
    void operations_data();
    void uploadForm_data();
    void uploadForm();
    void download();
    void refusedDownloadKeepsFile();
    void brokenDownloadKeepsFile();

private:
    void prepare() override;
    QByteArray readFile(const QString &path);
    QTemporaryDir dir;
};

void TestArtifactApi::prepare() { QVERIFY(dir.isValid()); }

QByteArray TestArtifactApi::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void TestArtifactApi::operations_data()
{
    Table::columns();
    const QString p = QStringLiteral("/api/projects/p1");
    const QString v = p + QStringLiteral("/artifact-versions/v1");
    // Noon in a zone three hours east of UTC.
    const QDateTime noon(QDate(2026, 3, 14), QTime(12, 0), QTimeZone(3 * 3600));

    Table::add("artifacts", {.call = call([] { return TrelkApi::artifacts("p1"); }), .method = "GET", .target = p + "/artifacts", .sent = Sent::Retried, .reply = replyJson(R"({"items":[]})"), .result = js(R"({"items":[]})")});
    Table::add("artifacts empty", {.call = call([] { return TrelkApi::artifacts("p1"); }), .method = "GET", .target = p + "/artifacts", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("patch", {.call = call([] { return TrelkApi::patchArtifact("p1", "a 1", Json{{"accepted", true}}); }), .method = "PATCH", .target = p + "/artifacts/a%201", .body = js(R"({"accepted":true})"), .reply = replyJson(R"({"accepted":true})"), .result = js(R"({"accepted":true})")});
    Table::add("delete", {.call = call([] { return TrelkApi::deleteArtifact("p1", "a1"); }), .method = "DELETE", .target = p + "/artifacts/a1", .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("link without expiry", {.call = call([] { return TrelkApi::createArtifactLink("p1", "a1", std::nullopt); }), .method = "POST", .target = p + "/artifacts/a1/links", .body = js(R"({"expires_at":null})"), .reply = replyJson(R"({"url":"u"})"), .result = js(R"({"url":"u"})")});
    Table::add("link with expiry", {.call = call([noon] { return TrelkApi::createArtifactLink("p1", "a1", noon); }), .method = "POST", .target = p + "/artifacts/a1/links", .body = js(R"({"expires_at":"2026-03-14T09:00:00.000Z"})"), .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("link revoke", {.call = call([] { return TrelkApi::patchArtifactLink("p1", "l1", {.revoked = false}); }), .method = "PATCH", .target = p + "/artifact-links/l1", .body = js(R"({"revoked":false})"), .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("link clear", {.call = call([] { return TrelkApi::patchArtifactLink("p1", "l1", {.clearExpiry = true}); }), .method = "PATCH", .target = p + "/artifact-links/l1", .body = js(R"({"clear_expiry":true})"), .reply = replyJson(R"({"ok":1})"), .result = js(R"({"ok":1})")});
    Table::add("link all", {.call = call([noon] { return TrelkApi::patchArtifactLink("p1", "l1", {true, noon, true}); }), .method = "PATCH", .target = p + "/artifact-links/l1", .body = js(R"({"revoked":true,"expires_at":"2026-03-14T09:00:00.000Z","clear_expiry":true})"), .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("new version", {.call = call([] { return TrelkApi::createArtifactVersion("p1", "1.0"); }), .method = "POST", .target = p + "/artifact-versions", .body = js(R"({"label":"1.0"})"), .reply = replyJson(R"({"id":"v1"})"), .result = js(R"({"id":"v1"})")});
    Table::add("build", {.call = call([] { return TrelkApi::buildArtifactVersion("p1", "v1"); }), .method = "POST", .target = v + "/build", .body = js(R"({})"), .reply = replyJson(R"({"queued":true})"), .result = js(R"({"queued":true})")});
    Table::add("tag", {.call = call([] { return TrelkApi::tagArtifactVersion("p1", "v1"); }), .method = "POST", .target = v + "/tag", .body = js(R"({"ref":""})"), .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("preview", {.call = call([] { return TrelkApi::previewVersion("p1", "v1"); }), .method = "POST", .target = v + "/preview", .body = js(R"({})"), .reply = replyJson(R"({"url":"http://pv"})"), .result = js(R"({"url":"http://pv"})")});
    Table::add("preview list", {.call = call([] { return TrelkApi::previewVersion("p1", "v1"); }), .method = "POST", .target = v + "/preview", .body = js(R"({})"), .reply = replyJson(R"([])"), .failure = typeError()});
    Table::add("drop preview", {.call = call([] { return TrelkApi::dropPreview("p1", "v1"); }), .method = "DELETE", .target = v + "/preview", .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("switch dev", {.call = call([] { return TrelkApi::switchDevToVersion("p1", "v1"); }), .method = "POST", .target = v + "/dev", .body = js(R"({})"), .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("start path", {.call = call([] { return TrelkApi::startPath("p1", "v1", "hotfix"); }), .method = "POST", .target = v + "/path", .body = js(R"({"name":"hotfix"})"), .reply = replyJson(R"({"branch":"hotfix"})"), .result = js(R"({"branch":"hotfix"})")});
    Table::add("version docs", {.call = call([] { return TrelkApi::versionDocs("p1", "v1"); }), .method = "GET", .target = v + "/docs", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("version doc", {.call = call([] { return TrelkApi::readVersionDoc("p1", "v1", "d/1"); }), .method = "GET", .target = v + "/docs/d%2F1", .sent = Sent::Retried, .reply = replyJson(R"({"md":"x"})"), .result = js(R"({"md":"x"})")});
    Table::add("restore docs", {.call = call([] { return TrelkApi::restoreVersionDocs("p1", "v1", {"d1", "d2"}); }), .method = "POST", .target = v + "/restore-docs", .body = js(R"({"document_ids":["d1","d2"]})"), .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("reset dev", {.call = call([] { return TrelkApi::resetDevVersion("p1"); }), .method = "POST", .target = p + "/dev-version/reset", .body = js(R"({})"), .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("releases", {.call = call([] { return TrelkApi::releases("p1"); }), .method = "GET", .target = p + "/releases", .sent = Sent::Retried, .reply = replyJson(R"({"items":[{"id":"r1"}]})"), .result = js(R"({"items":[{"id":"r1"}]})")});
    Table::add("create release", {.call = call([] { return TrelkApi::createRelease("p1"); }), .method = "POST", .target = p + "/releases", .body = js(R"({})"), .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("ship", {.call = call([] { return TrelkApi::shipRelease("p1", "r1"); }), .method = "POST", .target = p + "/releases/r1/ship", .body = js(R"({})"), .reply = replyJson(R"({"tag":"v1.0.0","build":"b1"})"), .result = js(R"({"tag":"v1.0.0","build":"b1"})")});
    Table::add("ship refused", {.call = call([] { return TrelkApi::shipRelease("p1", "r1"); }), .method = "POST", .target = p + "/releases/r1/ship", .body = js(R"({})"), .reply = replyJson(R"({"message":"dev is behind","code":"BEHIND"})", 409), .failure = apiError(409, "dev is behind", "BEHIND")});
}

// The multipart body's parts in order: "name=value" for text fields, "name:filename:type:bytes" for files.
static QStringList formParts(const FakeRequest &request)
{
    const QByteArray type = request.header("Content-Type");
    const qsizetype at = type.indexOf("boundary=");
    QByteArray boundary = type.mid(at + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    QList<QByteArray> chunks;
    for (qsizetype at = request.body.indexOf(delimiter); at >= 0;) {
        const qsizetype from = at + delimiter.size();
        const qsizetype next = request.body.indexOf(delimiter, from);
        chunks << request.body.mid(from, next < 0 ? -1 : next - from);
        at = next;
    }
    QStringList parts;
    for (const QByteArray &chunk : chunks) {
        const qsizetype split = chunk.indexOf("\r\n\r\n");
        if (split < 0)
            continue;
        const QByteArray head = chunk.left(split);
        QByteArray value = chunk.mid(split + 4);
        value.chop(2); // the CRLF before the next boundary
        const auto attribute = [&head](const QByteArray &name) {
            const qsizetype start = head.indexOf(QByteArray(name + "=\""));
            if (start < 0)
                return QByteArray();
            const qsizetype from = start + name.size() + 2;
            return head.mid(from, head.indexOf('"', from) - from);
        };
        const QByteArray fileName = attribute("filename");
        if (fileName.isEmpty()) {
            parts << QString::fromUtf8(attribute("name") + '=' + value);
        } else {
            const qsizetype typeAt = head.indexOf("Content-Type: ");
            const QByteArray partType = head.mid(typeAt + 14).split('\r').first();
            parts << QString::fromUtf8(attribute("name") + ':' + fileName + ':' + partType + ':' + value);
        }
    }
    return parts;
}

void TestArtifactApi::uploadForm_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<bool>("withMeta");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("plain") << 0 << false
                           << QStringList{"kind=apk", "title=Сборка", "note=n", "component=", "target=", "origin=helper",
                                          "file:app.apk:application/octet-stream:APK-BYTES"};
    QTest::newRow("variant and meta") << 2 << true
                                      << QStringList{"kind=apk", "title=Сборка", "note=n", "component=", "target=",
                                                     "origin=helper", "variant=2", R"(meta={"w":1,"a":"б"})",
                                                     "file:app.apk:application/octet-stream:APK-BYTES"};
}

void TestArtifactApi::uploadForm()
{
    QFETCH(int, variant);
    QFETCH(bool, withMeta);
    QFETCH(QStringList, parts);
    const QString file = dir.filePath(QStringLiteral("app.apk"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("APK-BYTES");
    out.close();
    table.platform().clearRequests();
    table.platform().replyJson("POST", "/api/projects/p1/artifact-versions/v1/files", 200, Json{{"id", "f1"}});
    ArtifactUploadOptions options;
    options.note = QStringLiteral("n");
    options.title = QStringLiteral("Сборка");
    options.variant = variant;
    if (withMeta)
        options.meta = Json{{"w", 1}, {"a", "б"}};
    const QByteArray got = outcome::of(call([file, options] { return TrelkApi::uploadArtifact("p1", "v1", file, "apk", options); }));
    QCOMPARE(got, QByteArray(R"({"id":"f1"})"));
    const FakeRequest request = table.platform().lastRequest("POST", "/api/projects/p1/artifact-versions/v1/files");
    QVERIFY(request.header("Content-Type").startsWith("multipart/form-data"));
    QCOMPARE(formParts(request), parts);
}

void TestArtifactApi::download()
{
    const QString target = dir.filePath(QStringLiteral("artifact.bin"));
    QByteArray content;
    for (int i = 0; i < 50000; ++i)
        content += char('a' + i % 26);
    table.platform().reply("GET", "/api/projects/p1/artifacts/a1/file", FakeReply(200, content).chunked(8192));
    QVERIFY(testenv::awaitVoid(TrelkApi::downloadArtifact("p1", "a1", target)));
    QCOMPARE(readFile(target), content);
    QCOMPARE(table.platform().lastRequest().header("Authorization"), QByteArray("Bearer test-token"));
}

void TestArtifactApi::refusedDownloadKeepsFile()
{
    const QString target = dir.filePath(QStringLiteral("kept.bin"));
    QFile out(target);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("old");
    out.close();
    table.platform().reply("GET", "/api/projects/p1/artifacts/a2/file", 404, R"({"detail":"gone"})");
    QCOMPARE(outcome::of(call([target] { return TrelkApi::downloadArtifact("p1", "a2", target); })),
             QByteArray("ApiError 404 HTTP 404"));
    QCOMPARE(readFile(target), QByteArray("old"));
}

void TestArtifactApi::brokenDownloadKeepsFile()
{
    const QString target = dir.filePath(QStringLiteral("broken.bin"));
    QFile out(target);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("old");
    out.close();
    table.platform().reply("GET", "/api/projects/p1/artifacts/a3/file", FakeReply(200, QByteArray(1000, 'x')).cutAfter(400));
    QVERIFY(outcome::of(call([target] { return TrelkApi::downloadArtifact("p1", "a3", target); })).startsWith("NetworkException"));
    QCOMPARE(readFile(target), QByteArray("old"));
}

TRELK_TEST_MAIN(TestArtifactApi)
#include "test_artifact_api.moc"
