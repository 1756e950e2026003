// The prototype viewer's pages in a real browser engine: the viewer page loads the prototype in its
// sandboxed frame, which reaches neither the viewer nor the server; the bridge inside the frame tells
// the viewer which element was picked, and the note goes to the platform through the server. Skipped
// where the browser engine is not built.
#include "services/prototypes/mockup_server.h"

#include "fake_platform.h"
#include "test_env.h"

#include <QTest>
#include <QUrl>

#if __has_include(<QWebEnginePage>)
#include <QWebEnginePage>
#include <QWebEngineProfile>
#define TRELK_HAS_WEBENGINE 1
#endif

namespace {

const char *const mockupPath = "/api/projects/p1/mockups/m1";

#ifdef TRELK_HAS_WEBENGINE
// Runs a script in the viewer page and waits for its value.
std::optional<QVariant> run(QWebEnginePage &page, const QString &script)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    page.runJavaScript(script, [result](const QVariant &value) { *result = value; });
    if (!testenv::waitFor([result] { return result->has_value(); }, 10000))
        return std::nullopt;
    return *result;
}

// Whether the script's value comes out true within the time.
bool becomes(QWebEnginePage &page, const QString &script, int timeoutMs = 20000)
{
    return testenv::waitFor(
        [&] {
            const std::optional<QVariant> value = run(page, script);
            return value && value->toBool();
        },
        timeoutMs);
}
#endif

} // namespace

class TestViewerPage : public QObject {
    Q_OBJECT

    FakePlatform _platform;

private Q_SLOTS:
    void initTestCase()
    {
#ifndef TRELK_HAS_WEBENGINE
        QSKIP("the browser engine is not built here");
#else
        // The browser engine's sandbox cannot start as root; the program itself never turns it off.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        testenv::isolateUserFolders();
        QVERIFY(testenv::signedInTo(_platform));
#endif
    }

    void cleanupTestCase() { QVERIFY(testenv::awaitVoid(MockupServer::instance().close())); }

    void aPickedElementsNoteReachesThePlatform()
    {
#ifdef TRELK_HAS_WEBENGINE
        _platform.replyJson("GET", mockupPath, 200,
                            Json::parse(R"({"id":"m1","title":"Вход","status":"draft","version":2,"pins":[]})"));
        // The prototype's own script: on the test's word it clicks its button, or says what it could reach.
        _platform.reply("GET", QString::fromLatin1(mockupPath) + "/html", 200, R"(<html><body><button id="buy" style="margin:40px">Купить</button>
<script>
window.addEventListener('message', function (event) {
  if (event.source !== parent) return;
  if (event.data === 'test-click') document.getElementById('buy').click();
  if (event.data !== 'test-probe') return;
  var report = { type: 'test-probe', referrer: document.referrer, origin: String(self.origin) };
  try { report.parent = String(parent.location.href); } catch (e) { report.parent = 'blocked'; }
  fetch('/api/state').then(function () { report.fetch = 'done'; }, function () { report.fetch = 'refused'; })
    .then(function () { parent.postMessage(report, '*'); });
});
</script></body></html>)");
        _platform.replyJson("POST", QString::fromLatin1(mockupPath) + "/pins", 200, Json{{"id", "n1"}});
        const std::optional<QString> url = testenv::await(MockupServer::instance().open({"p1", "m1", "team", "u1"}));
        QVERIFY(url);

        QWebEngineProfile profile; // off the record: nothing of the page stays on the disk
        QWebEnginePage page(&profile);
        bool loaded = false;
        connect(&page, &QWebEnginePage::loadFinished, this, [&loaded](bool ok) { loaded = ok; });
        page.load(QUrl(*url));
        QVERIFY(testenv::waitFor([&loaded] { return loaded; }, 30000));
        // The state came through the key in the address, and the prototype's page with its bridge is in the frame.
        QVERIFY(becomes(page, "document.getElementById('status').textContent === 'черновик'"));
        // The frame is of an opaque origin: the viewer cannot look into it, nor it out at the viewer, its
        // address, a referrer or the server's API.
        QVERIFY(run(page, "window.addEventListener('message', function (event) {"
                          "  if (event.data && event.data.type === 'test-probe') window.probe = event.data; }); true"));
        QVERIFY(becomes(page, "(function () { if (!window.probe) document.getElementById('frame').contentWindow.postMessage('test-probe', '*');"
                              "  return !!window.probe; })()"));
        QCOMPARE(run(page, "JSON.stringify(window.probe)")->toString(),
                 QStringLiteral(R"({"type":"test-probe","referrer":"","origin":"null","parent":"blocked","fetch":"refused"})"));
        QCOMPARE(run(page, "document.getElementById('frame').contentDocument === null")->toBool(), true);

        // Picking on; a click inside the prototype opens the note for that element.
        QVERIFY(run(page, "var box = document.getElementById('picking'); box.checked = true;"
                          "box.dispatchEvent(new Event('change')); true"));
        QVERIFY(becomes(page, "document.getElementById('frame').contentWindow.postMessage('test-click', '*');"
                              "!document.getElementById('compose').hidden"));
        QCOMPARE(run(page, "document.getElementById('composeTarget').textContent")->toString(), QStringLiteral("buy"));
        QVERIFY(run(page, "document.getElementById('noteText').value = 'Крупнее';"
                          "document.getElementById('noteSave').click(); true"));

        QVERIFY(_platform.waitForRequests("POST", QString::fromLatin1(mockupPath) + "/pins", 1, 20000));
        const Json sent = _platform.lastRequest("POST", QString::fromLatin1(mockupPath) + "/pins").json();
        QCOMPARE(json::string(sent, "text"), QStringLiteral("Крупнее"));
        QCOMPARE(json::string(sent, "target"), QStringLiteral("buy"));
        QCOMPARE(json::string(sent, "kind"), QStringLiteral("element"));
        QCOMPARE(_platform.lastRequest("POST", QString::fromLatin1(mockupPath) + "/pins").header("Authorization"), QByteArray("Bearer t"));
        // After the pins event the viewer reads the state again and closes the note.
        QVERIFY(becomes(page, "document.getElementById('compose').hidden"));
#endif
    }
};

TRELK_TEST_MAIN(TestViewerPage)
#include "test_viewer_page.moc"
