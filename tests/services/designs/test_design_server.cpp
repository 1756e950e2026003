#include "services/designs/design_server.h"

#include "fake_platform.h"
#include "raw_http.h"
#include "test_env.h"
#include "ui_stall.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <limits>

namespace {

using testenv::RawHttp;

const QByteArray first = "0b3c6c1e-1111-4222-8333-444455556666";
const QByteArray second = "0b3c6c1e-1111-4222-8333-777788889999";

QCoro::Task<QString> copyAt(QString folder) { co_return folder; }

// Four parts and a bit, each byte telling where it is, so a part sent twice or left out shows.
QByteArray bigPicture()
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < 4 * (256 << 10) + 1000; ++i)
        bytes += QByteArray::number(i) + ' ';
    return bytes;
}

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestDesignServer : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    QTemporaryDir _tmp;
    QString _copy;
    QString _key;
    QByteArray _frameKey; // opens the variant files alone
    quint16 _port = 0;
    int _copies = 0;

    RawHttp::Headers keyed(RawHttp::Headers headers = {}) const
    {
        headers.prepend({"X-Viewer-Key", _key.toUtf8()});
        return headers;
    }
    int passedOn() const { return _platform.requests().size(); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::signedInTo(_platform));
        QCOMPARE(DesignServer::instance().url(), QString());

        _copy = _tmp.filePath("copy");
        write(_copy + "/index.html", "<html><BODY><main data-screen=\"s1\">A</main></BODY></html>");
        write(_copy + "/style.css", "main{}");
        write(_copy + "/data.bin", "\x01\x02");
        write(_copy + "/v1.2/README", "readme");
        write(_copy + "/sub/index.html", "<body>sub</body>");
        write(_copy + "/big.png", bigPicture());
        write(_tmp.filePath("outside/secret.txt"), "secret");
        QVERIFY(QFile::link(_tmp.filePath("outside/secret.txt"), _copy + "/out.txt"));
        QVERIFY(QFile::link(_tmp.filePath("outside"), _copy + "/linked"));
        DesignServer::instance().setLocalCopy([this](QString, QString) {
            ++_copies;
            return copyAt(_copy);
        });

        const QList<Json> variants{
            Json::parse(R"({"id":"0b3c6c1e-1111-4222-8333-444455556666","variant":"A","version":1,"status":"chosen","summary":{"problems":["мелкий текст"]}})"),
            Json::parse(R"({"id":"0b3c6c1e-1111-4222-8333-777788889999","variant":"B","version":2,"summary":{}})")};
        const std::optional<QString> url = testenv::await(DesignServer::instance().open("p1", QString::fromLatin1(first), "Магазин · Витрина", variants));
        QVERIFY(url);
        _port = quint16(DesignServer::instance().port());
        _key = QUrlQuery(QUrl(*url)).queryItemValue("key");
        QCOMPARE(*url, QStringLiteral("http://127.0.0.1:%1/?key=%2").arg(_port).arg(_key));
        const std::optional<QString> again = testenv::await(DesignServer::instance().open("p1", QString::fromLatin1(second), "Магазин · Витрина", variants));
        QVERIFY(again);
        QCOMPARE(DesignServer::instance().port(), int(_port));

        RawHttp state(_port, "GET", "/api/state", keyed());
        state.finish();
        _frameKey = QByteArray::fromStdString(Json::parse(state.body().toStdString()).value("frame_key", std::string()));
        QCOMPARE(_frameKey.size(), 32);
        QVERIFY(_frameKey != _key.toUtf8());

        _platform.replyJson("GET", QString::fromLatin1("/api/projects/p1/designs/" + first), 200, Json{{"id", first.constData()}});
        _platform.replyJson("POST", QString::fromLatin1("/api/projects/p1/designs/" + first + "/pins"), 200, Json{{"id", "n1"}, {"text", "t"}});
    }

    void init() { _platform.clearRequests(); }

    void routes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("reply"); // the whole body; empty: not compared
        QTest::addColumn<int>("sent");
        const QByteArray html = "text/html; charset=utf-8";
        const QByteArray json = "application/json; charset=utf-8";
        const QByteArray bytes = "application/octet-stream";
        QTest::newRow("state") << QByteArray("GET") << QByteArray("/api/state") << QByteArray() << 200 << json
                               << QByteArray(R"({"title":"Магазин · Витрина","current":"0b3c6c1e-1111-4222-8333-777788889999","variants":[)"
                                             R"({"id":"0b3c6c1e-1111-4222-8333-444455556666","variant":"A","version":1,"chosen":true,"problems":["мелкий текст"]},)"
                                             R"({"id":"0b3c6c1e-1111-4222-8333-777788889999","variant":"B","version":2,"chosen":false,"problems":[]}],"frame_key":"{fk}"})")
                               << 0;
        QTest::newRow("notes of a record without pins") << QByteArray("GET") << "/api/notes?design=" + first << QByteArray() << 200 << json
                                                        << QByteArray(R"({"items":[]})") << 1;
        QTest::newRow("notes of a design not on show") << QByteArray("GET") << QByteArray("/api/notes?design=x") << QByteArray() << 500 << json
                                                       << QByteArray(R"({"error":"чужой макет"})") << 0;
        QTest::newRow("a note added") << QByteArray("POST") << QByteArray("/api/notes") << "{\"design_id\":\"" + first + "\",\"text\":\"t\"}" << 200 << json
                                      << QByteArray(R"({"id":"n1","text":"t"})") << 1;
        QTest::newRow("notes are not replaced") << QByteArray("PUT") << QByteArray("/api/notes") << QByteArray("{}") << 404 << QByteArray() << QByteArray() << 0;
        QTest::newRow("the first page with its bridge") << QByteArray("GET") << "/v/{fk}/" + first + "/" << QByteArray() << 200 << html << QByteArray() << 0;
        QTest::newRow("a style") << QByteArray("GET") << "/v/{fk}/" + first + "/style.css" << QByteArray() << 200 << QByteArray("text/css; charset=utf-8")
                                 << QByteArray("main{}") << 0;
        QTest::newRow("unknown extension") << QByteArray("GET") << "/v/{fk}/" + first + "/data.bin" << QByteArray() << 200 << bytes << QByteArray("\x01\x02") << 0;
        QTest::newRow("README in a dotted folder") << QByteArray("GET") << "/v/{fk}/" + first + "/v1.2/README" << QByteArray() << 200 << bytes
                                                   << QByteArray("readme") << 0;
        QTest::newRow("a subfolder's page has no bridge") << QByteArray("GET") << "/v/{fk}/" + first + "/sub/index.html" << QByteArray() << 200 << html
                                                          << QByteArray("<body>sub</body>") << 0;
        QTest::newRow("a picture of several parts") << QByteArray("GET") << "/v/{fk}/" + first + "/big.png" << QByteArray() << 200 << QByteArray("image/png")
                                                    << bigPicture() << 0;
        QTest::newRow("missing file") << QByteArray("GET") << "/v/{fk}/" + first + "/none.png" << QByteArray() << 404 << QByteArray() << QByteArray() << 0;
        QTest::newRow("upper-case id") << QByteArray("GET") << "/v/{fk}/" + first.toUpper() + "/" << QByteArray() << 404 << QByteArray() << QByteArray() << 0;
        QTest::newRow("an id not on show") << QByteArray("GET") << QByteArray("/v/{fk}/0b3c6c1e-1111-4222-8333-000000000000/") << QByteArray() << 500
                                           << json << QByteArray(R"({"error":"чужой макет"})") << 0;
        QTest::newRow("unknown path") << QByteArray("GET") << QByteArray("/nothing") << QByteArray() << 404 << QByteArray() << QByteArray() << 0;
    }

    void routes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, reply);
        QFETCH(int, sent);
        target.replace("{fk}", _frameKey);
        reply.replace("{fk}", _frameKey);
        RawHttp http(_port, method, target, keyed({{"Content-Type", "application/json"}}), body);
        http.finish();
        QCOMPARE(http.status(), status);
        QCOMPARE(http.header("Cache-Control"), QByteArray("no-store"));
        // The viewer's address holds its key: no page it loads learns it as a referrer.
        QCOMPARE(http.header("Referrer-Policy"), QByteArray("no-referrer"));
        QCOMPARE(http.header("Access-Control-Allow-Origin"), QByteArray());
        QCOMPARE(http.header("Content-Type"), type);
        if (!reply.isEmpty()) {
            QCOMPARE(http.body(), reply);
            QCOMPARE(http.header("Content-Length"), QByteArray::number(reply.size()));
        }
        QCOMPARE(passedOn(), sent);
        if (target.startsWith("/v/") && status == 200) {
            QCOMPARE(http.header("Content-Security-Policy"),
                     QByteArray("sandbox allow-scripts allow-forms allow-modals allow-popups; default-src 'self' http://127.0.0.1:* data: blob:; "
                                "script-src 'self' http://127.0.0.1:* 'unsafe-inline'; style-src 'self' http://127.0.0.1:* 'unsafe-inline'; "
                                "img-src 'self' http://127.0.0.1:* data: blob:; font-src 'self' http://127.0.0.1:* data:; connect-src 'none'; "
                                "form-action 'none'"));
        }
        if (target.endsWith("/") && status == 200) {
            QVERIFY(http.body().startsWith("<html><BODY><main data-screen=\"s1\">A</main><script>\n"));
            QVERIFY(http.body().endsWith("\n</script></BODY></html>"));
            QVERIFY(http.body().contains("trelk-design-target"));
        }
    }

    void hostileRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("headers"); // "Name: value" lines; {key} and {port} filled in
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("streamed"); // a body of this length sent piece by piece in place of `body`
        QTest::addColumn<int>("status");
        const QByteArray v = "/v/{fk}/" + first + "/";
        const QByteArray json = "X-Viewer-Key: {key}\nContent-Type: application/json";
        const QByteArray note = "{\"design_id\":\"" + first + "\",\"text\":\"t\"}";
        QTest::newRow("%2e%2e") << QByteArray("GET") << v + "%2e%2e/outside/secret.txt" << QByteArray() << QByteArray() << qint64(0) << 404;
        QTest::newRow("..%5C..%5C") << QByteArray("GET") << v + "..%5C..%5Coutside%5Csecret.txt" << QByteArray() << QByteArray() << qint64(0) << 404;
        QTest::newRow("a dot part") << QByteArray("GET") << v + "sub/%2e/index.html" << QByteArray() << QByteArray() << qint64(0) << 404;
        QTest::newRow("a drive") << QByteArray("GET") << v + "C:%5Cwindows%5Cwin.ini" << QByteArray() << QByteArray() << qint64(0) << 404;
        QTest::newRow("an absolute path") << QByteArray("GET") << v + "%2Fetc%2Fpasswd" << QByteArray() << QByteArray() << qint64(0) << 404;
        QTest::newRow("a link to a file outside") << QByteArray("GET") << v + "out.txt" << QByteArray() << QByteArray() << qint64(0) << 404;
        QTest::newRow("a link to a folder outside") << QByteArray("GET") << v + "linked/secret.txt" << QByteArray() << QByteArray() << qint64(0) << 404;
        QTest::newRow("no key for the state") << QByteArray("GET") << QByteArray("/api/state") << QByteArray() << QByteArray() << qint64(0) << 403;
        QTest::newRow("no key for the events") << QByteArray("GET") << QByteArray("/events") << QByteArray() << QByteArray() << qint64(0) << 403;
        QTest::newRow("no key for a note") << QByteArray("POST") << QByteArray("/api/notes") << QByteArray("Content-Type: application/json") << note << qint64(0) << 403;
        QTest::newRow("localhost") << QByteArray("GET") << v << QByteArray("Host: localhost:{port}") << QByteArray() << qint64(0) << 403;
        QTest::newRow("a rebinding name") << QByteArray("POST") << QByteArray("/api/notes") << json + "\nHost: attacker.example:{port}" << note << qint64(0) << 403;
        QTest::newRow("foreign origin") << QByteArray("POST") << QByteArray("/api/notes") << json + "\nOrigin: http://attacker.example" << note << qint64(0) << 403;
        QTest::newRow("the variant page itself") << QByteArray("POST") << QByteArray("/api/notes") << json + "\nOrigin: null" << note << qint64(0) << 403;
        QTest::newRow("a form's post") << QByteArray("POST") << QByteArray("/api/notes") << QByteArray("X-Viewer-Key: {key}\nContent-Type: text/plain") << note << qint64(0) << 415;
        QTest::newRow("5 MB body") << QByteArray("POST") << QByteArray("/api/notes") << json << QByteArray(5 << 20, ' ') + note << qint64(0) << 413;
        QTest::newRow("a variant without the frame's key") << QByteArray("GET") << "/v/" + first + "/" << QByteArray() << QByteArray() << qint64(0) << 403;
        QTest::newRow("a variant by the viewer's key") << QByteArray("GET") << "/v/{key}/" + first + "/" << QByteArray() << QByteArray() << qint64(0) << 403;
        QTest::newRow("the key in a referrer alone") << QByteArray("GET") << QByteArray("/api/state")
                                                     << QByteArray("Referer: http://127.0.0.1:{port}/?key={key}") << QByteArray() << qint64(0) << 403;
        QTest::newRow("the frame's key opens no API") << QByteArray("GET") << QByteArray("/api/state?key={fk}") << QByteArray() << QByteArray() << qint64(0) << 403;
        QTest::newRow("200 MB keyless, foreign Host") << QByteArray("POST") << QByteArray("/api/notes") << QByteArray("Host: attacker.example:{port}")
                                                      << QByteArray() << qint64(200) * 1024 * 1024 << 403;
        QTest::newRow("200 MB with the key") << QByteArray("POST") << QByteArray("/api/notes") << json << QByteArray() << qint64(200) * 1024 * 1024 << 413;
        QTest::newRow("not UTF-8") << QByteArray("POST") << QByteArray("/api/notes") << json << "{\"design_id\":\"" + first + "\",\"text\":\"\xc3\x28\"}" << qint64(0) << 500;
    }

    void hostileRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(qint64, streamed);
        QFETCH(int, status);
        target.replace("{fk}", _frameKey).replace("{key}", _key.toUtf8());
        const RawHttp::Headers fields = RawHttp::fromLines(headers, _key.toUtf8(), _port);
        if (streamed > 0) {
            // Refused from its head: the body is never held, so memory stays far below its size.
            testenv::RawUpload upload(_port, RawHttp::headOf(method, target, fields, _port), streamed);
            QCOMPARE(upload.status(), status);
            QVERIFY2(upload.memoryGrowth() < 64 << 20, qPrintable(QString::number(upload.memoryGrowth())));
            QCOMPARE(passedOn(), 0);
            return;
        }
        RawHttp http(_port, method, target, fields, body);
        http.finish(30000);
        QCOMPARE(http.status(), status);
        QVERIFY(!http.body().contains("secret"));
        QCOMPARE(passedOn(), 0);
    }

    // The variant runs sandboxed and loads with no referrer, so it never reads the viewer's address
    // (which holds the key) from document.referrer.
    void theVariantFrameKnowsNoKey()
    {
        RawHttp viewer(_port, "GET", "/");
        viewer.finish();
        const QRegularExpression frame(QStringLiteral("<iframe[^>]*>"));
        const QString tag = frame.match(QString::fromUtf8(viewer.body())).captured(0);
        QVERIFY2(tag.contains(QStringLiteral("referrerpolicy=\"no-referrer\"")), qPrintable(tag));
        QVERIFY(tag.contains(QStringLiteral("sandbox=\"")) && !tag.contains(QStringLiteral("allow-same-origin")));
        QCOMPARE(viewer.header("Referrer-Policy"), QByteArray("no-referrer"));
        RawHttp page(_port, "GET", "/v/" + _frameKey + "/" + first + "/");
        page.finish();
        QCOMPARE(page.status(), 200);
        QVERIFY(!page.body().contains(_key.toUtf8()));
        QCOMPARE(page.header("Referrer-Policy"), QByteArray("no-referrer"));
    }

    // A first page of tens of megabytes (pictures inline) gets its bridge off the UI thread.
    void aLargePageNeverStallsTheWindow()
    {
        const QString big = _tmp.filePath("big");
        QByteArray page = "<html><body><img src=\"data:image/png;base64,";
        page += QByteArray(48 << 20, 'A');
        page += "\"></body></html>";
        write(big + "/index.html", page);
        DesignServer::instance().setLocalCopy([big](QString, QString) { return copyAt(big); });
        const auto restore = qScopeGuard([this] { DesignServer::instance().setLocalCopy([this](QString, QString) { return copyAt(_copy); }); });
        qint64 least = std::numeric_limits<qint64>::max();
        for (int attempt = 0; attempt < 3 && least >= stallBound(60); ++attempt) {
            UiStallMeter meter;
            RawHttp http(_port, "GET", "/v/" + _frameKey + "/" + first + "/");
            http.finish(60000);
            least = std::min(least, meter.longest());
            QCOMPARE(http.status(), 200);
            QVERIFY(http.body().endsWith("\n</script></body></html>"));
        }
        QVERIFY2(least < stallBound(60), qPrintable(QStringLiteral("the UI thread stood still for %1 ms").arg(least)));
    }

    void notesChangedReachesTheViewersStillOpen()
    {
        const QByteArray events = "/events?key=" + _key.toUtf8();
        RawHttp closing(_port, "GET", events);
        RawHttp staying(_port, "GET", events);
        QVERIFY(closing.waitForText("\r\n\r\n: ok\n\n"));
        QVERIFY(staying.waitForText("\r\n\r\n: ok\n\n"));
        QCOMPARE(staying.header("Content-Type"), QByteArray("text/event-stream"));
        closing.close();
        DesignServer::instance().notesChanged();
        QVERIFY(staying.waitForText(": ok\n\ndata: {}\n\n"));
        DesignServer::instance().notesChanged();
        QVERIFY(staying.waitForText("data: {}\n\ndata: {}\n\n"));
    }
};

TRELK_TEST_MAIN(TestDesignServer)
#include "test_design_server.moc"
