/*
 * Sends raw HTTP requests to the local mockup server and checks both its answers and what it
 * forwards to a fake platform. Before each test and each data row, init opens the same mockup,
 * takes the viewer's key from the returned URL, uses it to read the frame's key from the state,
 * and then clears the recorded requests. Tests can therefore count platform requests from zero.
 * The server is a singleton, so a test that closes it or opens another mockup relies on the next
 * init to restore the usual session.
 */
#include "services/prototypes/mockup_server.h"
#include "services/prototypes/viewer_bridge.h"

#include "fake_platform.h"
#include "raw_http.h"
#include "test_env.h"

#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

namespace {

using testenv::RawHttp;

const char *const mockupPath = "/api/projects/p1/mockups/m1";

// The session's user is u1, so pin a is their own and pin b is not. The third entry is a plain
// string, there to show that the state leaves out pins that are not objects.
Json record()
{
    return Json::parse(R"({"id":"m1","title":"Экран входа","status":"archived","version":3,"manifest":{"start":"s1"},
        "pins":[{"id":"a","text":"моя","author_id":"u1"},{"id":"b","text":"чужая","author_id":"u2"},"мусор"]})");
}

// A URL without the parameter gives an empty string, which the length check in init rejects.
QString keyOf(const QString &url) { return QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("key")); }

// The one request a route is expected to forward. The body is compared byte for byte, so the order
// of its JSON keys counts.
struct Sent {
    QByteArray method; // empty: nothing reaches the platform
    QString path;
    QByteArray body;
};

} // namespace

// Lets a test column hold the struct in a QVariant. The macro specialises a Qt template and so has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Sent)

class TestMockupServer : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // The viewer's key, sent as a header or, for events, in the query. It changes when the server
    // is opened anew, so keyed() reads it at each call.
    QString _key;
    QByteArray _frameKey; // opens the prototype's page alone
    quint16 _port = 0;

    // The platform's requests beside the record's reads.
    QList<FakeRequest> passedOn() const
    {
        // The server rereads the record after a change, for example after adding a pin. Leaving
        // those reads out lets a test expect exactly one forwarded request. A read of the
        // prototype's HTML has another path and still counts.
        QList<FakeRequest> sent;
        for (const FakeRequest &request : _platform.requests())
            if (!(request.method == "GET" && request.path == QLatin1String(mockupPath)))
                sent << request;
        return sent;
    }
    RawHttp::Headers keyed(RawHttp::Headers headers = {}) const
    {
        headers.prepend({"X-Viewer-Key", _key.toUtf8()});
        return headers;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::signedInTo(_platform));
    }

    // Qt Test calls this before every test function and every data row, so no row sees replies or
    // requests left by the one before.
    void init()
    {
        _platform.clearReplies();
        _platform.replyJson("GET", mockupPath, 200, record());
        _platform.reply("GET", QString::fromLatin1(mockupPath) + "/html", 200, "<html><BODY><p>макет</p></BODY></html>");
        // Pin zz gets no reply here; the row where the platform refuses depends on that.
        for (const char *route : {"/pins", "/pins/a/moderate", "/present"})
            _platform.replyJson("POST", QString::fromLatin1(mockupPath) + route, 200, Json{{"id", "n"}});
        _platform.replyJson("DELETE", QString::fromLatin1(mockupPath) + "/pins/a", 200, Json::object());
        _platform.replyJson("PATCH", mockupPath, 200, Json::object());
        // The values are project, mockup, role and user. The role comes back in the state, and the
        // user decides which pins are marked as own.
        const std::optional<QString> url = testenv::await(MockupServer::instance().open({"p1", "m1", "team", "u1"}));
        QVERIFY(url);
        // Read again after each opening, since closing the server resets the port to 0.
        _port = quint16(MockupServer::instance().port());
        QCOMPARE(*url, QStringLiteral("http://127.0.0.1:%1/?key=").arg(_port) + keyOf(*url));
        _key = keyOf(*url);
        QCOMPARE(_key.size(), 32);
        RawHttp state(_port, "GET", "/api/state", keyed());
        state.finish();
        // A missing field gives an empty string, so the length check below fails instead of later
        // tests running with no key.
        _frameKey = QByteArray::fromStdString(Json::parse(state.body().toStdString()).value("frame_key", std::string()));
        QCOMPARE(_frameKey.size(), 32);
        // The two keys must differ: the prototype's page is opened with the frame's key, and that
        // key must not open the API.
        QVERIFY(_frameKey != _key.toUtf8());
        // Comes last, so that the reads made by opening and by the state request are not counted
        // in the tests.
        _platform.clearRequests();
    }

    // The singleton outlives this object, so the server is closed while the fake platform still
    // exists.
    void cleanupTestCase() { QVERIFY(testenv::awaitVoid(MockupServer::instance().close())); }

    // An empty reply means the answer's body is not compared, and a default Sent means nothing may
    // reach the platform.
    void routes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Sent>("sent");
        const QByteArray ok = R"({"ok":true})";
        // These three rows carry the right key, so the 404 comes from the route and not from the
        // key check.
        QTest::newRow("pins are not listed") << QByteArray("GET") << QByteArray("/api/pins") << QByteArray() << 404 << QByteArray() << Sent{};
        QTest::newRow("a pin is not replaced") << QByteArray("PUT") << QByteArray("/api/pins/x") << QByteArray("{}") << 404 << QByteArray() << Sent{};
        QTest::newRow("unknown path") << QByteArray("GET") << QByteArray("/nothing") << QByteArray() << 404 << QByteArray() << Sent{};
        // Fields the viewer leaves out are filled in before forwarding: kind becomes element,
        // screen an empty string and y 0.0, while the given x of 0.5 is kept. The platform answers
        // with an id, yet the viewer gets just the ok object.
        QTest::newRow("a pin added") << QByteArray("POST") << QByteArray("/api/pins") << QByteArray(R"({"text":"крупнее","target":"b1","x":0.5})") << 200 << ok
                                     << Sent{"POST", "/api/projects/p1/mockups/m1/pins", R"({"kind":"element","screen":"","target":"b1","x":0.5,"y":0.0,"text":"крупнее"})"};
        // A body without a status is forwarded as status new.
        QTest::newRow("moderation without status") << QByteArray("POST") << QByteArray("/api/pins/a/moderate") << QByteArray("{}") << 200 << ok
                                                   << Sent{"POST", "/api/projects/p1/mockups/m1/pins/a/moderate", R"({"status":"new"})"};
        QTest::newRow("a pin deleted") << QByteArray("DELETE") << QByteArray("/api/pins/a") << QByteArray() << 200 << ok
                                       << Sent{"DELETE", "/api/projects/p1/mockups/m1/pins/a", ""};
        // The body is the manifest itself; the server wraps it in a manifest field, as the
        // platform's PATCH is made on the whole mockup.
        QTest::newRow("manifest saved") << QByteArray("PATCH") << QByteArray("/api/manifest") << QByteArray(R"({"start":"s2"})") << 200 << ok
                                        << Sent{"PATCH", "/api/projects/p1/mockups/m1", R"({"manifest":{"start":"s2"}})"};
        // An array is valid JSON but has no fields to read, so screen and mode take their
        // defaults.
        QTest::newRow("present with nothing said") << QByteArray("POST") << QByteArray("/api/present") << QByteArray("[1]") << 200 << ok
                                                   << Sent{"POST", "/api/projects/p1/mockups/m1/present", R"({"screen":"","mode":"follow"})"};
        // The request does go out, with its status unchanged, and the platform's refusal reaches
        // the viewer as 500.
        QTest::newRow("the platform refuses") << QByteArray("POST") << QByteArray("/api/pins/zz/moderate") << QByteArray(R"({"status":"rejected"})") << 500
                                              << QByteArray() << Sent{"POST", "/api/projects/p1/mockups/m1/pins/zz/moderate", R"({"status":"rejected"})"};
    }

    void routes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(Sent, sent);
        RawHttp http(_port, method, target, keyed({{"Content-Type", "application/json"}}), body);
        http.finish();
        QCOMPARE(http.status(), status);
        // Checked for every row, so error answers must forbid caching too.
        QCOMPARE(http.header("Cache-Control"), QByteArray("no-store"));
        // No such header may be present: with it, a browser could let a page of another origin
        // read the answer.
        QCOMPARE(http.header("Access-Control-Allow-Origin"), QByteArray());
        if (!reply.isEmpty())
            QCOMPARE(http.body(), reply);
        const QList<FakeRequest> requests = passedOn();
        // The count is checked first because calling first() on an empty list is not allowed; a
        // failed comparison leaves the function.
        QCOMPARE(requests.size(), sent.method.isEmpty() ? 0 : 1);
        if (!sent.method.isEmpty()) {
            QCOMPARE(requests.first().method, sent.method);
            QCOMPARE(requests.first().path, sent.path);
            QCOMPARE(requests.first().body, sent.body);
            // The viewer sends no such header. The server adds the token of the signed-in user
            // itself.
            QCOMPARE(requests.first().header("Authorization"), QByteArray("Bearer t"));
        }
    }

    void stateMarksOwnPins()
    {
        RawHttp http(_port, "GET", "/api/state", keyed());
        http.finish();
        QCOMPARE(http.status(), 200);
        QCOMPARE(http.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        // Comparing the whole text also fixes the order of the keys. The archived status gains a
        // readable label, each pin gains an own flag, and the string among the pins is gone. The
        // page address comes without a key; the frame's key stands beside it.
        QCOMPARE(QString::fromUtf8(http.body()),
                 QStringLiteral(R"({"role":"team","html_url":"/mockup.html","frame_key":"{fk}","mockup":{"id":"m1","title":"Экран входа","status":"archived","version":3,)"
                                R"("status_label":"архив"},"manifest":{"start":"s1"},"pins":[{"id":"a","text":"моя","author_id":"u1","own":true},)"
                                R"({"id":"b","text":"чужая","author_id":"u2","own":false}]})")
                     .replace(QStringLiteral("{fk}"), QString::fromLatin1(_frameKey)));
    }

    // Qt Test builds the rows before init runs for them, so the current keys are not known yet.
    // The placeholder is filled in by the test itself.
    void pagesAreServed_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("holds");
        QTest::newRow("viewer") << QByteArray("/") << QByteArray("text/html; charset=utf-8") << QByteArray("<script src=\"/viewer.js\"></script>");
        // A query on the viewer's page does not change which page is served.
        QTest::newRow("viewer by name") << QByteArray("/viewer.html?x=1") << QByteArray("text/html; charset=utf-8") << QByteArray("/viewer.js");
        QTest::newRow("script") << QByteArray("/viewer.js") << QByteArray("text/javascript; charset=utf-8") << QByteArray("/api/state");
        QTest::newRow("prototype with its bridge") << QByteArray("/mockup.html?key={fk}") << QByteArray("text/html; charset=utf-8")
                                                   << QByteArray("<p>макет</p><script>\n");
    }

    void pagesAreServed()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, holds);
        target.replace("{fk}", _frameKey);
        // No key header is sent: the viewer's page and script are served without one, and the
        // prototype's page takes its own key from the query.
        RawHttp http(_port, "GET", target);
        http.finish();
        QCOMPARE(http.status(), 200);
        QCOMPARE(http.header("Content-Type"), type);
        QCOMPARE(http.header("Referrer-Policy"), QByteArray("no-referrer"));
        QVERIFY2(http.body().contains(holds), http.body().left(300).constData());
        // Since the viewer's page and script can be fetched without a key, they must not reveal
        // it. The prototype must not learn it either.
        QVERIFY(!http.body().contains(_key.toUtf8()));
        if (target.startsWith("/mockup.html"))
            QVERIFY(http.body().endsWith("\n</script></BODY></html>"));
    }

    // What no page of the viewer sends is refused before anything reaches the platform.
    void hostileRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("headers"); // "Name: value" lines; {key} and {port} filled in
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("streamed"); // a body of this length sent piece by piece in place of `body`
        QTest::addColumn<int>("status");
        // The right key and type, so that a row built on it is refused for the one thing it
        // changes.
        const QByteArray json = "X-Viewer-Key: {key}\nContent-Type: application/json";
        const QByteArray pin = R"({"text":"x"})";
        QTest::newRow("no key") << QByteArray("POST") << QByteArray("/api/pins") << QByteArray("Content-Type: application/json") << pin << qint64(0) << 403;
        // Has the right length of 32 characters, so it is refused for its value.
        QTest::newRow("wrong key") << QByteArray("POST") << QByteArray("/api/pins") << QByteArray("X-Viewer-Key: 0123456789abcdef0123456789abcdef\nContent-Type: application/json") << pin << qint64(0) << 403;
        QTest::newRow("no key for the state") << QByteArray("GET") << QByteArray("/api/state") << QByteArray() << QByteArray() << qint64(0) << 403;
        QTest::newRow("no key for the events") << QByteArray("GET") << QByteArray("/api/events") << QByteArray() << QByteArray() << qint64(0) << 403;
        // The Host must carry the address as in the opened URL. Even localhost, with the right
        // key, is refused.
        QTest::newRow("localhost") << QByteArray("POST") << QByteArray("/api/pins") << json + "\nHost: localhost:{port}" << pin << qint64(0) << 403;
        QTest::newRow("a rebinding name") << QByteArray("GET") << QByteArray("/mockup.html") << QByteArray("Host: attacker.example:{port}") << QByteArray() << qint64(0) << 403;
        QTest::newRow("foreign origin") << QByteArray("POST") << QByteArray("/api/pins") << json + "\nOrigin: http://attacker.example" << pin << qint64(0) << 403;
        // Browsers send null as the origin of a frame sandboxed without its own origin, which is
        // how the prototype runs. Its posts are refused even with the right key.
        QTest::newRow("sandboxed origin") << QByteArray("POST") << QByteArray("/api/pins") << json + "\nOrigin: null" << pin << qint64(0) << 403;
        // An HTML form can send text/plain to another origin without a preflight request, so the
        // type is refused although the key is right.
        QTest::newRow("a form's post") << QByteArray("POST") << QByteArray("/api/pins") << QByteArray("X-Viewer-Key: {key}\nContent-Type: text/plain") << pin << qint64(0) << 415;
        // A GET must not change anything, as a mere link or image can cause one.
        QTest::newRow("moderation by GET") << QByteArray("GET") << QByteArray("/api/pins/a/moderate?status=rejected") << QByteArray("X-Viewer-Key: {key}") << QByteArray() << qint64(0) << 404;
        QTest::newRow("5 MB body") << QByteArray("POST") << QByteArray("/api/pins") << json << QByteArray(5 << 20, 'a') << qint64(0) << 413;
        QTest::newRow("the page without a key") << QByteArray("GET") << QByteArray("/mockup.html") << QByteArray() << QByteArray() << qint64(0) << 403;
        // The viewer's key does not open the prototype's page, whether in the query or in the
        // header. Each key has its own use.
        QTest::newRow("the page by the viewer's key") << QByteArray("GET") << QByteArray("/mockup.html?key={key}") << QByteArray("X-Viewer-Key: {key}")
                                                      << QByteArray() << qint64(0) << 403;
        QTest::newRow("the key in a referrer alone") << QByteArray("GET") << QByteArray("/api/state")
                                                     << QByteArray("Referer: http://127.0.0.1:{port}/?key={key}") << QByteArray() << qint64(0) << 403;
        QTest::newRow("the frame's key opens no API") << QByteArray("GET") << QByteArray("/api/state?key={fk}") << QByteArray() << QByteArray()
                                                      << qint64(0) << 403;
        // Compare with the next row: the foreign Host gives 403 and the accepted request 413, so
        // the sender is judged before the size.
        QTest::newRow("200 MB keyless, foreign Host") << QByteArray("POST") << QByteArray("/api/pins") << QByteArray("Host: attacker.example:{port}")
                                                      << QByteArray() << qint64(200) * 1024 * 1024 << 403;
        QTest::newRow("200 MB with the key") << QByteArray("POST") << QByteArray("/api/pins") << json << QByteArray() << qint64(200) * 1024 * 1024 << 413;
        // The bytes FF and FE never occur in UTF-8. This row and the next pass the key and type
        // checks and fail on reading the body, still before anything is forwarded.
        QTest::newRow("not UTF-8") << QByteArray("POST") << QByteArray("/api/pins") << json << QByteArray("{\"text\":\"\xff\xfe\"}") << qint64(0) << 500;
        QTest::newRow("not JSON") << QByteArray("POST") << QByteArray("/api/pins") << json << QByteArray("{text") << qint64(0) << 500;
    }

    void hostileRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(qint64, streamed);
        QFETCH(int, status);
        // Only the target is filled in here; the placeholders in the header lines are handled by
        // fromLines, which gets the key and port.
        target.replace("{fk}", _frameKey).replace("{key}", _key.toUtf8());
        const RawHttp::Headers fields = RawHttp::fromLines(headers, _key.toUtf8(), _port);
        if (streamed > 0) {
            // Refused from its head: the body is never held, so memory stays far below its size.
            testenv::RawUpload upload(_port, RawHttp::headOf(method, target, fields, _port), streamed);
            QCOMPARE(upload.status(), status);
            // The limit is 64 MiB, or 67108864 bytes, against a body of 209715200. Holding even a
            // third of the body would exceed it.
            QVERIFY2(upload.memoryGrowth() < 64 << 20, qPrintable(QString::number(upload.memoryGrowth())));
        } else {
            RawHttp http(_port, method, target, fields, body);
            http.finish(30000);
            QCOMPARE(http.status(), status);
        }
        // Applies to every row: whatever the status, the platform has seen nothing.
        QCOMPARE(passedOn().size(), 0);
    }

    // A script of the prototype cannot reach the viewer around it: the frame is sandboxed without its
    // own origin, the page carries the same sandbox and connects nowhere, and neither learns the key.
    void thePrototypeRunsSandboxed()
    {
        RawHttp viewer(_port, "GET", "/");
        viewer.finish();
        // The class also matches line breaks, so a tag spread over several lines is caught whole.
        // Without a match the text is empty and the next check fails.
        const QRegularExpression frame(QStringLiteral("<iframe[^>]*>"));
        const QString tag = frame.match(QString::fromUtf8(viewer.body())).captured(0);
        // The closing quote is part of the match, so allow-scripts must be the only permission in
        // the attribute.
        QVERIFY2(tag.contains(QStringLiteral("sandbox=\"allow-scripts\"")), qPrintable(tag));
        QVERIFY(tag.contains(QStringLiteral("referrerpolicy=\"no-referrer\"")));
        QVERIFY(!viewer.body().contains("allow-same-origin"));

        RawHttp page(_port, "GET", "/mockup.html?key=" + _frameKey);
        page.finish();
        QCOMPARE(page.status(), 200);
        const QByteArray policy = page.header("Content-Security-Policy");
        // The header repeats the sandbox because the iframe attribute does not apply when the page
        // is opened directly in a tab.
        QVERIFY2(policy.startsWith("sandbox allow-scripts;"), policy.constData());
        QVERIFY(!policy.contains("allow-same-origin"));
        QVERIFY(policy.contains("connect-src 'none'"));
        // Names the viewer's own origin, port included, as the place where the page may be framed.
        QVERIFY(policy.contains(QByteArray(QByteArray("frame-ancestors http://127.0.0.1:") + QByteArray::number(_port))));
        QCOMPARE(page.header("Referrer-Policy"), QByteArray("no-referrer"));
        QVERIFY(!page.body().contains(_key.toUtf8()));
    }

    void eventsReachTheViewersStillOpen()
    {
        // A browser's EventSource cannot set custom headers, so here the key travels in the query.
        const QByteArray events = "/api/events?key=" + _key.toUtf8();
        RawHttp first(_port, "GET", events);
        RawHttp second(_port, "GET", events);
        // A line starting with a colon is a comment in an event stream, which clients ignore.
        // Waiting for it shows that the stream is open before anything is pushed.
        QVERIFY(first.waitForText("\r\n\r\n: ok\n\n"));
        QVERIFY(second.waitForText("\r\n\r\n: ok\n\n"));
        QCOMPARE(first.header("Content-Type"), QByteArray("text/event-stream"));
        QCOMPARE(first.header("Connection"), QByteArray("keep-alive"));
        // Closed before the push, so the push has to cope with a viewer that has left and still
        // reach the second one.
        first.close();
        MockupServer::instance().push(Json{{"type", "present"}, {"screen", "s2"}, {"mode", "follow"}});
        QVERIFY(second.waitForText("data: {\"type\":\"present\",\"screen\":\"s2\",\"mode\":\"follow\"}\n\n"));
        // A pin added here reloads and tells the viewers.
        RawHttp adding(_port, "POST", "/api/pins", keyed({{"Content-Type", "application/json"}}), R"({"text":"t"})");
        adding.finish();
        QCOMPARE(adding.status(), 200);
        QVERIFY(second.waitForText("data: {\"type\":\"pins\"}\n\n"));
        // Counting started after init, so this single read is the reload after the added pin. The
        // pushed event caused none.
        QCOMPARE(_platform.requestCount("GET", mockupPath), 1);
    }

    void pointerReportsReachTheCallback()
    {
        QList<Json> reports;
        MockupServer::instance().setPointerCallback([&](const Json &report) { reports << report; });
        RawHttp http(_port, "POST", "/api/pointer", keyed({{"Content-Type", "application/json"}}), R"({"x":0.25,"y":0.5,"screen":"s1"})");
        http.finish();
        // The callback refers to a local list, so it is removed before the comparisons, any of
        // which may leave the function early.
        MockupServer::instance().setPointerCallback({});
        QCOMPARE(http.status(), 200);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(json::dump(reports.first()), QByteArray(R"({"x":0.25,"y":0.5,"screen":"s1"})"));
        // Pointer reports stay on this machine; they go to the callback and not to the platform.
        QCOMPARE(passedOn().size(), 0);
    }

    void closingEndsTheServer()
    {
        MockupServer &server = MockupServer::instance();
        // An open stream is held across the close to show that closing ends it too.
        RawHttp stream(_port, "GET", "/api/events?key=" + _key.toUtf8());
        QVERIFY(stream.waitForText(": ok\n\n"));
        QVERIFY(testenv::awaitVoid(server.close()));
        QCOMPARE(server.url(), QString());
        QCOMPARE(server.port(), 0);
        QVERIFY(!server.session());
        stream.finish();
        // The stream ends right after its greeting, so closing sends no last event.
        QCOMPARE(stream.received().endsWith(": ok\n\n"), true);

        const std::optional<QString> url = testenv::await(server.open({"p1", "m1", "client", "u2"}));
        QVERIFY(url);
        QVERIFY(server.port() != 0);
        // Opening after a close makes a new key, so a URL from the earlier session is of no use.
        QVERIFY(keyOf(*url) != _key);
        // The old key opens nothing on the new server.
        RawHttp old(quint16(server.port()), "GET", "/api/state", keyed());
        old.finish();
        QCOMPARE(old.status(), 403);
        // keyed() reads this member, so it has to take the new key before the next request.
        _key = keyOf(*url);
        RawHttp state(quint16(server.port()), "GET", "/api/state", keyed());
        state.finish();
        QVERIFY(state.body().startsWith(R"({"role":"client",)"));
    }

    void aFailedReadFailsTheOpening()
    {
        _platform.replyJson("GET", "/api/projects/p2/mockups/m9", 404, Json{{"detail", "нет такого прототипа"}});
        // Taken before the failing call, to show that opening another mockup on a running server
        // keeps its port.
        const int port = MockupServer::instance().port();
        QString failure;
        try {
            (void)testenv::await(MockupServer::instance().open({"p2", "m9", "team", "u1"}));
        } catch (const std::exception &error) {
            // Waiting on the task rethrows its exception, whose text is the detail sent by the
            // platform. If nothing were thrown, failure would stay empty and the comparison would
            // fail.
            failure = QString::fromUtf8(error.what());
        }
        QCOMPARE(failure, QStringLiteral("нет такого прототипа"));
        // The session already names the new mockup although reading it failed, and the server goes
        // on running.
        QCOMPARE(MockupServer::instance().session()->mockupId, QStringLiteral("m9"));
        QCOMPARE(MockupServer::instance().port(), port);
    }

    void bridgeInjection_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("page");
        QTest::newRow("capitals") << "<HTML><BODY>a</BODY></HTML>" << "<HTML><BODY>a<script>\nB()\n</script></BODY></HTML>";
        // The script goes before the last closing body tag, so the first one and the trailing x
        // stay where they were.
        QTest::newRow("the last of two") << "<body>a</body><body>b</body>x" << "<body>a</body><body>b<script>\nB()\n</script></body>x";
        // With no closing body tag the script is added at the end.
        QTest::newRow("none") << "<p>a</p>" << "<p>a</p><script>\nB()\n</script>";
        QTest::newRow("mixed case") << "a</BoDy>" << "a<script>\nB()\n</script></BoDy>";
    }

    void bridgeInjection()
    {
        QFETCH(QString, html);
        QFETCH(QString, page);
        // The expected pages show that only the search ignores case: the tag itself keeps its
        // spelling.
        QCOMPARE(injectDesignBridge(html, QStringLiteral("B()")), page);
    }
};

TRELK_TEST_MAIN(TestMockupServer)
#include "test_mockup_server.moc"
