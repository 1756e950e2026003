/*
 * Runs ProjectSockets against a fake server in the same process and checks the address, the join,
 * delivery, reconnecting and closing. A test attaches subscribers, waits until the server has seen
 * the join, then pushes frames or closes the connection and looks at both sides. The server is
 * replaced for each test, but AppSettings and ProjectSockets are shared by the whole run, so the
 * socket tests each use their own project id and keep their subscriptions in locals.
 */
#include "core/app_settings.h"
#include "services/platform_client/project_sockets.h"
#include "services/platform_client/telemetry.h"

#include "fake_platform.h"
#include "test_env.h"

#include <QElapsedTimer>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Records who got a frame, so that one list can show the order across subscribers.
struct Received {
    QString who;
    QString type;
    Json payload;
};

} // namespace

class TestProjectSockets : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> fake;

    // Both writes are awaited because ProjectSocket::address() takes no arguments and works from
    // these settings.
    void useServer(const QString &url, const QString &token)
    {
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setServerUrl(url)));
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setToken(token)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before AppSettings::init(), so that the settings are not read from or written
        // to the user's real folders.
        testenv::isolateUserFolders();
        QVERIFY(testenv::await(AppSettings::init()));
        // Holds for the whole run. The 290 ms and 900 ms limits further down are derived from this
        // delay and must change with it.
        ProjectSockets::limits().reconnect = 300ms;
    }

    void init()
    {
        fake = std::make_unique<FakePlatform>();
        QVERIFY(fake->isListening());
        // The token holds a space, "+", "/" and "&", characters that would change the query if
        // they were sent unescaped.
        useServer(fake->baseUrl(), QStringLiteral("tok en+/&"));
    }

    // Runs after the test's locals are gone, so subscriptions end before their server does.
    void cleanup() { fake.reset(); }

    void address_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("address");
        QTest::newRow("https") << "https://trelk.example" << "abc" << "wss://trelk.example/api/ws?token=abc";
        QTest::newRow("http") << "http://10.0.0.5:8080" << "abc" << "ws://10.0.0.5:8080/api/ws?token=abc";
        // Form encoding: the space becomes "+", "&" becomes %26, "=" %3D and "/" %2F, while "é"
        // gives its two UTF-8 bytes, %C3%A9.
        QTest::newRow("token encoded") << "https://trelk.example" << "a b&c=d/é"
                                       << "wss://trelk.example/api/ws?token=a+b%26c%3Dd%2F%C3%A9";
    }

    // Needs no connection; https must turn into wss and http into ws, with the port kept.
    void address()
    {
        QFETCH(QString, server);
        QFETCH(QString, token);
        QFETCH(QString, address);
        useServer(server, token);
        QCOMPARE(ProjectSocket::address(), address);
    }

    void connectsWithTokenHeadersAndJoin()
    {
        // The handle must be kept: destroying it ends the subscription.
        auto subscription = ProjectSockets::attach(QStringLiteral("p1"), [](const QString &, const Json &) {});
        // Queued while the connection opens; goes out right after the join.
        ProjectSockets::send(QStringLiteral("p1"), Json{{"type", "pointer"}, {"x", 1}});
        QVERIFY(fake->waitForWsClients(1));
        const FakeWsClient client = fake->wsClients().first();
        QCOMPARE(client.path, QStringLiteral("/api/ws"));
        QCOMPARE(client.rawQuery, QByteArray("token=tok+en%2B%2F%26"));
        QCOMPARE(client.header("X-Trelk-Session"), Telemetry::session().toUtf8());
        QVERIFY(client.header("X-Trelk-Client").startsWith("helper/"));
        // The token travels in the query, not in this header.
        QCOMPARE(client.header("Authorization"), QByteArray());
        QVERIFY(fake->waitForWsMessages(2));
        // Compared as text, so the order of the keys counts too.
        QCOMPARE(fake->wsMessages()[0].text, QStringLiteral(R"({"type":"join","room":"project:p1"})"));
        QCOMPARE(fake->wsMessages()[1].text, QStringLiteral(R"({"type":"pointer","x":1})"));
    }

    // Two subscribers to one project share one socket and are called in the order they attached.
    // Just the first passes the second callback, which gets the whole frame and not its type and
    // payload.
    void framesReachEverySubscriberInOrder()
    {
        QList<Received> got;
        QList<Json> frames;
        auto first = ProjectSockets::attach(
            QStringLiteral("p2"), [&](const QString &type, const Json &payload) { got.append({"first", type, payload}); },
            [&](const Json &frame) { frames.append(frame); });
        auto second = ProjectSockets::attach(QStringLiteral("p2"), [&](const QString &type, const Json &payload) {
            got.append({"second", type, payload});
        });
        // A frame pushed before the client has joined could be lost, so the join is awaited first.
        QVERIFY(fake->waitForWsMessages(1));
        QCOMPARE(fake->wsClients().size(), 1);

        fake->wsPush(QStringLiteral(R"({"type":"doc.updated","payload":{"id":"d1"}})"));
        QTRY_COMPARE(got.size(), 2);
        QCOMPARE(got[0].who, QStringLiteral("first"));
        QCOMPARE(got[0].type, QStringLiteral("doc.updated"));
        QCOMPARE(json::dump(got[0].payload), QByteArray(R"({"id":"d1"})"));
        QCOMPARE(got[1].who, QStringLiteral("second"));
        QCOMPARE(frames.size(), 1);
        QCOMPARE(json::dump(frames[0]), QByteArray(R"({"type":"doc.updated","payload":{"id":"d1"}})"));

        // Bad frames reach nobody and leave the socket open; the frame after them arrives.
        fake->wsPush(QStringLiteral("not json"));
        // Valid JSON, but not an object.
        fake->wsPush(QStringLiteral("[1,2]"));
        // Dropped because the payload is a list; a frame without a payload, as in the next push,
        // is delivered with {}.
        fake->wsPush(QStringLiteral(R"({"type":"x","payload":[1]})"));
        fake->wsPush(QStringLiteral(R"({"type":"stage.changed"})"));
        // Two entries from the first frame plus two from the last: the three bad ones added none.
        QTRY_COMPARE(got.size(), 4);
        QCOMPARE(got[2].type, QStringLiteral("stage.changed"));
        QCOMPARE(json::dump(got[2].payload), QByteArray("{}"));
        QCOMPARE(fake->wsClients().size(), 1);
        QCOMPARE(fake->connectedWsClients(), 1);
        // Still the one join, so the socket was not reopened along the way.
        QCOMPARE(fake->wsMessages().size(), 1);
    }

    void failingOrLeavingSubscriberDoesNotStopOthers()
    {
        QStringList got;
        // Declared ahead of attach() because the callback resets it through a reference.
        std::unique_ptr<ProjectSubscription> leaving;
        auto thrower = ProjectSockets::attach(QStringLiteral("p3"), [&](const QString &, const Json &) {
            got << QStringLiteral("thrower");
            throw std::runtime_error("subscriber failed");
        });
        leaving = ProjectSockets::attach(QStringLiteral("p3"), [&](const QString &type, const Json &) {
            got << QStringLiteral("leaving ") + type;
            leaving.reset(); // destroyed inside its own callback
        });
        auto last = ProjectSockets::attach(QStringLiteral("p3"), [&](const QString &type, const Json &) {
            got << QStringLiteral("last ") + type;
        });
        QVERIFY(fake->waitForWsMessages(1));
        fake->wsPush(QStringLiteral(R"({"type":"a"})"));
        // One entry from each of the three, although the first throws and the second removes
        // itself during delivery.
        QTRY_COMPARE(got.size(), 3);
        QCOMPARE(got, (QStringList{"thrower", "leaving a", "last a"}));
        fake->wsPush(QStringLiteral(R"({"type":"b"})"));
        QTRY_COMPARE(got.size(), 5);
        // The next frame finds two subscribers. Throwing does not end a subscription; destroying
        // the handle does.
        QCOMPARE(got.mid(3), (QStringList{"thrower", "last b"}));
    }

    void reconnectsAfterServerCloses()
    {
        QStringList types;
        auto subscription = ProjectSockets::attach(QStringLiteral("p4"),
                                                   [&](const QString &type, const Json &) { types << type; });
        QVERIFY(fake->waitForWsMessages(1));
        const int firstId = fake->wsClients().first().id;
        QElapsedTimer sinceClose;
        // Started before the close, so the measured time includes the full delay.
        sinceClose.start();
        fake->wsClose(firstId);
        // wsClients() keeps closed connections too, so 2 means one old and one new.
        QTRY_COMPARE(fake->wsClients().size(), 2);
        // 10 ms below the 300 ms delay, to allow for timer inaccuracy.
        QVERIFY2(sinceClose.elapsed() >= 290, qPrintable(QString::number(sinceClose.elapsed())));
        QVERIFY(fake->waitForWsMessages(2));
        const FakeWsMessage rejoin = fake->wsMessages()[1];
        QVERIFY(rejoin.clientId != firstId);
        // The new socket joins the room again without any action by the subscriber.
        QCOMPARE(rejoin.text, QStringLiteral(R"({"type":"join","room":"project:p4"})"));
        fake->wsPush(QStringLiteral(R"({"type":"after"})"));
        QTRY_COMPARE(types, QStringList{"after"});
    }

    void reconnectsWhileServerIsDown()
    {
        // The settings still point at this port, so the next server has to listen on the same one.
        const quint16 port = fake->port();
        fake.reset();
        auto subscription = ProjectSockets::attach(QStringLiteral("p5"), [](const QString &, const Json &) {});
        fake = std::make_unique<FakePlatform>(port);
        QVERIFY(fake->isListening());
        // 5000 ms leaves time for many retries at 300 ms each.
        QVERIFY(fake->waitForWsClients(1, 5000));
        QVERIFY(fake->waitForWsMessages(1));
        QCOMPARE(fake->wsMessages()[0].text, QStringLiteral(R"({"type":"join","room":"project:p5"})"));
    }

    void closesWithLastSubscriber()
    {
        auto first = ProjectSockets::attach(QStringLiteral("p6"), [](const QString &, const Json &) {});
        auto second = ProjectSockets::attach(QStringLiteral("p6"), [](const QString &, const Json &) {});
        QVERIFY(fake->waitForWsMessages(1));
        first->detach();
        // A second detach() must do nothing. Were it counted again, the socket would close while
        // the second subscriber still uses it.
        first->detach();
        QCOMPARE(fake->connectedWsClients(), 1);
        second.reset();
        QTRY_COMPARE(fake->connectedWsClients(), 0);
        // Nobody follows the project any more: nothing is sent.
        ProjectSockets::send(QStringLiteral("p6"), Json{{"type", "late"}});
        // A new subscription makes a new socket.
        auto again = ProjectSockets::attach(QStringLiteral("p6"), [](const QString &, const Json &) {});
        QTRY_COMPARE(fake->wsClients().size(), 2);
        QVERIFY(fake->waitForWsMessages(2));
        // Both messages are joins: "late" was neither sent nor kept for the new socket.
        QCOMPARE(fake->wsMessages().size(), 2);
        QCOMPARE(fake->wsMessages()[1].text, QStringLiteral(R"({"type":"join","room":"project:p6"})"));
    }

    void detachCancelsPendingReconnect()
    {
        auto subscription = ProjectSockets::attach(QStringLiteral("p7"), [](const QString &, const Json &) {});
        QVERIFY(fake->waitForWsMessages(1));
        fake->wsClose(fake->wsClients().first().id);
        QTRY_COMPARE(fake->connectedWsClients(), 0);
        // Has to come within the 300 ms delay, while the reconnect is still waiting.
        subscription.reset();
        // Three reconnect delays pass without a new connection.
        QVERIFY(!QTest::qWaitFor([&] { return fake->wsClients().size() > 1; }, 900));
        QCOMPARE(fake->wsClients().size(), 1);
    }
};

TRELK_TEST_MAIN(TestProjectSockets)
#include "test_project_sockets.moc"
