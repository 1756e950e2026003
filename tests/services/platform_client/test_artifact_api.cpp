#include "endpoint_rows.h"

#include "services/platform_client/trelk_api.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

using rows::call;
using rows::reply;

class TestArtifactApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void operations_data();
    void operations();
    void uploadForm_data();
    void uploadForm();
    void download();
    void refusedDownloadKeepsFile();
    void brokenDownloadKeepsFile();

private:
    QByteArray readFile(const QString &path);
    FakePlatform platform;
    QTemporaryDir dir;
};

void TestArtifactApi::initTestCase()
{
    QVERIFY(platform.isListening());
    QVERIFY(dir.isValid());
    rows::signIn(platform.baseUrl());
}

QByteArray TestArtifactApi::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void TestArtifactApi::operations_data()
{
    QTest::addColumn<rows::Row>("row");
    const QString p = QStringLiteral("/api/projects/p1");
    const QString v = p + QStringLiteral("/artifact-versions/v1");
    auto add = [](const char *name, rows::Row row) { QTest::newRow(name) << row; };
    // Noon in a zone three hours east of UTC.
    const QDateTime noon(QDate(2026, 3, 14), QTime(12, 0), QTimeZone(3 * 3600));

    add("artifacts", {call([] { return TrelkApi::artifacts("p1"); }), "GET", p + "/artifacts", "", "",
                      reply(R"({"items":[]})"), R"({"items":[]})"});
    add("artifacts empty", {call([] { return TrelkApi::artifacts("p1"); }), "GET", p + "/artifacts", "", "", reply(""), "{}"});
    add("patch", {call([] { return TrelkApi::patchArtifact("p1", "a 1", Json{{"accepted", true}}); }), "PATCH",
                  p + "/artifacts/a%201", "", R"({"accepted":true})", reply(R"({"accepted":true})"), R"({"accepted":true})"});
    add("delete", {call([] { return TrelkApi::deleteArtifact("p1", "a1"); }), "DELETE", p + "/artifacts/a1", "", "",
                   reply(""), "null"});
    add("link without expiry", {call([] { return TrelkApi::createArtifactLink("p1", "a1", std::nullopt); }), "POST",
                                p + "/artifacts/a1/links", "", R"({"expires_at":null})", reply(R"({"url":"u"})"),
                                R"({"url":"u"})"});
    add("link with expiry", {call([noon] { return TrelkApi::createArtifactLink("p1", "a1", noon); }), "POST",
                             p + "/artifacts/a1/links", "", R"({"expires_at":"2026-03-14T09:00:00.000Z"})", reply(""), "{}"});
    add("link revoke", {call([] { return TrelkApi::patchArtifactLink("p1", "l1", {.revoked = false}); }), "PATCH",
                        p + "/artifact-links/l1", "", R"({"revoked":false})", reply(""), "null"});
    add("link clear", {call([] { return TrelkApi::patchArtifactLink("p1", "l1", {.clearExpiry = true}); }), "PATCH",
                       p + "/artifact-links/l1", "", R"({"clear_expiry":true})", reply(R"({"ok":1})"), R"({"ok":1})"});
    add("link all", {call([noon] { return TrelkApi::patchArtifactLink("p1", "l1", {true, noon, true}); }), "PATCH",
                     p + "/artifact-links/l1", "",
                     R"({"revoked":true,"expires_at":"2026-03-14T09:00:00.000Z","clear_expiry":true})", reply(""), "null"});
    add("new version", {call([] { return TrelkApi::createArtifactVersion("p1", "1.0"); }), "POST",
                        p + "/artifact-versions", "", R"({"label":"1.0"})", reply(R"({"id":"v1"})"), R"({"id":"v1"})"});
    add("build", {call([] { return TrelkApi::buildArtifactVersion("p1", "v1"); }), "POST", v + "/build", "", "{}",
                  reply(R"({"queued":true})"), R"({"queued":true})"});
    add("tag", {call([] { return TrelkApi::tagArtifactVersion("p1", "v1"); }), "POST", v + "/tag", "", R"({"ref":""})",
                reply(""), "null"});
    add("preview", {call([] { return TrelkApi::previewVersion("p1", "v1"); }), "POST", v + "/preview", "", "{}",
                    reply(R"({"url":"http://pv"})"), R"({"url":"http://pv"})"});
    add("preview list", {call([] { return TrelkApi::previewVersion("p1", "v1"); }), "POST", v + "/preview", "", "{}",
                         reply("[]"), "JsonTypeError"});
    add("drop preview", {call([] { return TrelkApi::dropPreview("p1", "v1"); }), "DELETE", v + "/preview", "", "",
                         reply(""), "null"});
    add("switch dev", {call([] { return TrelkApi::switchDevToVersion("p1", "v1"); }), "POST", v + "/dev", "", "{}",
                       reply(""), "null"});
    add("start path", {call([] { return TrelkApi::startPath("p1", "v1", "hotfix"); }), "POST", v + "/path", "",
                       R"({"name":"hotfix"})", reply(R"({"branch":"hotfix"})"), R"({"branch":"hotfix"})"});
    add("version docs", {call([] { return TrelkApi::versionDocs("p1", "v1"); }), "GET", v + "/docs", "", "", reply(""), "{}"});
    add("version doc", {call([] { return TrelkApi::readVersionDoc("p1", "v1", "d/1"); }), "GET", v + "/docs/d%2F1", "", "",
                        reply(R"({"md":"x"})"), R"({"md":"x"})"});
    add("restore docs", {call([] { return TrelkApi::restoreVersionDocs("p1", "v1", {"d1", "d2"}); }), "POST",
                         v + "/restore-docs", "", R"({"document_ids":["d1","d2"]})", reply(""), "{}"});
    add("reset dev", {call([] { return TrelkApi::resetDevVersion("p1"); }), "POST", p + "/dev-version/reset", "", "{}",
                      reply(""), "null"});
    add("releases", {call([] { return TrelkApi::releases("p1"); }), "GET", p + "/releases", "", "",
                     reply(R"({"items":[{"id":"r1"}]})"), R"({"items":[{"id":"r1"}]})"});
    add("create release", {call([] { return TrelkApi::createRelease("p1"); }), "POST", p + "/releases", "", "{}",
                           reply(""), "{}"});
    add("ship", {call([] { return TrelkApi::shipRelease("p1", "r1"); }), "POST", p + "/releases/r1/ship", "", "{}",
                 reply(R"({"tag":"v1.0.0","build":"b1"})"), R"({"tag":"v1.0.0","build":"b1"})"});
    add("ship refused", {call([] { return TrelkApi::shipRelease("p1", "r1"); }), "POST", p + "/releases/r1/ship", "", "{}",
                         reply(R"({"message":"dev is behind","code":"BEHIND"})", 409), "ApiError 409 dev is behind [BEHIND]"});
}

void TestArtifactApi::operations()
{
    QFETCH(rows::Row, row);
    rows::check(platform, row);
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
    platform.clearRequests();
    platform.replyJson("POST", "/api/projects/p1/artifact-versions/v1/files", 200, Json{{"id", "f1"}});
    ArtifactUploadOptions options;
    options.note = QStringLiteral("n");
    options.title = QStringLiteral("Сборка");
    options.variant = variant;
    if (withMeta)
        options.meta = Json{{"w", 1}, {"a", "б"}};
    const QByteArray got = rows::outcome(call([file, options] { return TrelkApi::uploadArtifact("p1", "v1", file, "apk", options); }));
    QCOMPARE(got, QByteArray(R"({"id":"f1"})"));
    const FakeRequest request = platform.lastRequest("POST", "/api/projects/p1/artifact-versions/v1/files");
    QVERIFY(request.header("Content-Type").startsWith("multipart/form-data"));
    QCOMPARE(formParts(request), parts);
}

void TestArtifactApi::download()
{
    const QString target = dir.filePath(QStringLiteral("artifact.bin"));
    QByteArray content;
    for (int i = 0; i < 50000; ++i)
        content += char('a' + i % 26);
    platform.reply("GET", "/api/projects/p1/artifacts/a1/file", FakeReply(200, content).chunked(8192));
    QVERIFY(testenv::awaitVoid(TrelkApi::downloadArtifact("p1", "a1", target)));
    QCOMPARE(readFile(target), content);
    QCOMPARE(platform.lastRequest().header("Authorization"), QByteArray("Bearer tok"));
}

void TestArtifactApi::refusedDownloadKeepsFile()
{
    const QString target = dir.filePath(QStringLiteral("kept.bin"));
    QFile out(target);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("old");
    out.close();
    platform.reply("GET", "/api/projects/p1/artifacts/a2/file", 404, R"({"detail":"gone"})");
    QCOMPARE(rows::outcome(call([target] { return TrelkApi::downloadArtifact("p1", "a2", target); })),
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
    platform.reply("GET", "/api/projects/p1/artifacts/a3/file", FakeReply(200, QByteArray(1000, 'x')).cutAfter(400));
    QVERIFY(rows::outcome(call([target] { return TrelkApi::downloadArtifact("p1", "a3", target); })).startsWith("NetworkException"));
    QCOMPARE(readFile(target), QByteArray("old"));
}

QTEST_GUILESS_MAIN(TestArtifactApi)
#include "test_artifact_api.moc"
