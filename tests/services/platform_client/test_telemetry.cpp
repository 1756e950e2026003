/*
 * Drives the usage telemetry through its static interface and checks both the events it queues and
 * the batches it posts. Calls such as screen(), tap() and step() lead to events in one queue, and
 * a flush or a full batch sends them when a token is set. That state is shared by the whole
 * process, so init() resets it before each test. Event times come from a clock moved by hand,
 * while send limits run in real time. Screen changes take effect in the event loop, which is why
 * tests call settle() before reading the queue.
 */
#include "core/app_settings.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/tracked_screen.h"

#include "dripping_server.h"
#include "fake_platform.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// 2026-01-02T03:04:05.006Z
constexpr Telemetry::TimePoint start{microseconds{1767323045006000}};

// Telemetry reads this once initTestCase() has installed the clock. Adding to it gives exact
// stamps and durations without waiting; it has no effect on network delays or on QElapsedTimer.
Telemetry::TimePoint fakeNow = start;

// Reduces events to "type name" in queue order, so a test can compare a whole sequence and look at
// single fields separately.
QStringList summary(const Json &events)
{
    QStringList out;
    for (const Json &event : events)
        out << json::string(event, "type") + QLatin1Char(' ') + json::string(event, "name");
    return out;
}

} // namespace

// Q_ENUM makes the enumerator names readable at run time through the meta-object; valueKeys()
// needs that to get "board" from Mode::board.
class Holder : public QObject {
    Q_OBJECT
public:
    enum class Mode { list, board };
    Q_ENUM(Mode)
};

class TestTelemetry : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> fake;

    static void setToken(const QString &token) { QVERIFY(testenv::awaitVoid(AppSettings::instance()->setToken(token))); }
    // Runs the work waiting in the event loop. Screen and layer changes are gathered until then,
    // so reading the queue without it would miss them.
    static void settle() { QCoreApplication::processEvents(); }

    // Gives an empty array when fewer requests have arrived, so the comparison fails instead of
    // the index running past the list.
    Json sentEvents(int request)
    {
        const QList<FakeRequest> sent = fake->requests("POST", QStringLiteral("/api/telemetry"));
        return sent.size() > request ? json::array(sent[request].json(), "events") : Json::array();
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::await(AppSettings::init()));
        Telemetry::limits().clock = [] { return fakeNow; };
    }

    void init()
    {
        fakeNow = start;
        Telemetry::resetForTests();
        // Put back for each test, because some of them shorten it to 300 ms.
        Telemetry::limits().send = seconds(10);
        fake = std::make_unique<FakePlatform>();
        fake->reply("POST", QStringLiteral("/api/telemetry"), 200, "{}");
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setServerUrl(fake->baseUrl())));
        // Tests start without a token, so events stay queued until a test sets one and decides
        // when sending may begin.
        setToken(QString());
    }

    void cleanup() { fake.reset(); }

    // Compares the body as bytes rather than as parsed JSON, so key order, left-out fields and
    // number formats count as well.
    void sentBatchKeepsKeyOrder()
    {
        Telemetry::screen(QStringLiteral("projects"));
        settle();
        // 1507 microseconds after 05.006 is 05.007507. The later stamps therefore show six
        // decimals, while the first, which falls on a whole millisecond, shows three.
        fakeNow += microseconds(1507);
        // Only plain values survive in props: the null, the array and the object are dropped, and
        // n, s, on and f keep the order given here.
        Telemetry::command(QStringLiteral("app.open"), QStringLiteral("p1"),
                           Json{{"n", 2}, {"gone", nullptr}, {"list", Json::array({1})}, {"map", Json::object()},
                                {"s", "x"}, {"on", true}, {"f", 1.5}});
        Telemetry::tap(QStringLiteral("projects.add"));
        // Set after the events are queued, so that a single flush carries all three in one
        // request.
        setToken(QStringLiteral("secret"));
        QVERIFY(testenv::awaitVoid(Telemetry::flush()));
        QCOMPARE(fake->requestCount("POST", QStringLiteral("/api/telemetry")), 1);
        const FakeRequest request = fake->lastRequest("POST", QStringLiteral("/api/telemetry"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer secret"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("X-Trelk-Session"), Telemetry::session().toUtf8());
        QCOMPARE(request.header("X-Trelk-Client"), Telemetry::client().toUtf8());
        const QByteArray expected = "{\"session\":\"" + Telemetry::session().toUtf8() + "\",\"client\":\""
            + Telemetry::client().toUtf8() + "\",\"events\":["
            R"({"type":"screen","name":"projects","screen":"projects","ts":"2026-01-02T03:04:05.006Z"},)"
            R"({"type":"command","name":"app.open","screen":"projects","project_id":"p1","ts":"2026-01-02T03:04:05.007507Z","props":{"n":2,"s":"x","on":true,"f":1.5}},)"
            R"({"type":"click","name":"projects.add","screen":"projects","ts":"2026-01-02T03:04:05.007507Z"}]})";
        QCOMPARE(request.body, expected);
        // A batch that was accepted must not remain queued, or the next flush would send it again.
        QCOMPARE(Telemetry::queued().size(), size_t(0));
    }

    void sessionShape()
    {
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-z]{9,15}$")).match(Telemetry::session()).hasMatch());
        QCOMPARE(Telemetry::headers().size(), 2);
    }

    // With a cap of 500, the 501st event pushes out s1, so the queue runs from s2 to s501. Passing
    // fifty events starts no send here, because there is no token.
    void queueKeepsNewest500WithoutToken()
    {
        for (int i = 1; i <= 501; ++i)
            Telemetry::step(QStringLiteral("s%1").arg(i));
        const Json queued = Telemetry::queued();
        QCOMPARE(queued.size(), size_t(500));
        QCOMPARE(json::string(queued.front(), "name"), QStringLiteral("s2"));
        QCOMPARE(json::string(queued.back(), "name"), QStringLiteral("s501"));
        // Gives a send that might have been started from the event loop the chance to show up
        // before the count is checked.
        settle();
        QCOMPARE(fake->requests().size(), 0);
    }

    // No flush is called: 49 events stay queued and the fiftieth sets off the send, with all fifty
    // in one request.
    void fiftiethEventStartsSend()
    {
        setToken(QStringLiteral("secret"));
        for (int i = 1; i <= 49; ++i)
            Telemetry::step(QStringLiteral("s%1").arg(i));
        settle();
        QCOMPARE(fake->requests().size(), 0);
        Telemetry::step(QStringLiteral("s50"));
        QVERIFY(fake->waitForRequests(1));
        QCOMPARE(sentEvents(0).size(), size_t(50));
        QCOMPARE(Telemetry::queued().size(), size_t(0));
    }

    // The server errors and the lost connection put both events back in the queue. The 401 and 404
    // replies discard them, so a refused batch is not sent over and over.
    void replyDecidesRequeue_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<int>("kept");
        QTest::newRow("500 put back") << 500 << false << 2;
        QTest::newRow("503 put back") << 503 << false << 2;
        QTest::newRow("connection dropped put back") << 0 << true << 2;
        QTest::newRow("404 dropped") << 404 << false << 0;
        QTest::newRow("401 dropped") << 401 << false << 0;
        QTest::newRow("200 sent") << 200 << false << 0;
    }

    void replyDecidesRequeue()
    {
        QFETCH(int, status);
        QFETCH(bool, drop);
        QFETCH(int, kept);
        FakeReply reply(status, "{}");
        if (drop)
            reply.droppedBeforeHeaders();
        // Takes the place of the 200 reply that init() set for the same path.
        fake->reply("POST", QStringLiteral("/api/telemetry"), reply);
        Telemetry::step(QStringLiteral("a"));
        Telemetry::step(QStringLiteral("b"));
        setToken(QStringLiteral("secret"));
        // The flush ends normally in all these cases: a failed send is visible in the queue, not
        // as an exception for the caller.
        QVERIFY(testenv::awaitVoid(Telemetry::flush()));
        // Qt itself sends a request again once when the connection closes before any reply.
        if (!drop)
            QCOMPARE(fake->requestCount("POST", QStringLiteral("/api/telemetry")), 1);
        QCOMPARE(Telemetry::queued().size(), size_t(kept));
        // Events that are put back must keep their order.
        if (kept)
            QCOMPARE(summary(Telemetry::queued()), (QStringList{"step a", "step b"}));
    }

    // The reply would take 5 s while the send limit is 300 ms. Ending in under 3 s shows that
    // flush() gave up by itself, and the event is queued again. The hand-moved clock stands still
    // throughout.
    void hangingEndpointPutsBatchBackAfterTimeout()
    {
        Telemetry::limits().send = milliseconds(300);
        fake->reply("POST", QStringLiteral("/api/telemetry"), 200, "{}").withDelay(5000);
        Telemetry::step(QStringLiteral("a"));
        setToken(QStringLiteral("secret"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(testenv::awaitVoid(Telemetry::flush()));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(summary(Telemetry::queued()), QStringList{"step a"});
    }

    // A reply that keeps dripping: the send ends the request at its limit instead of leaving it open, one
    // more connection per send.
    void aDrippingEndpointIsCutOffAtTheLimit()
    {
        DrippingServer server;
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setServerUrl(server.baseUrl())));
        Telemetry::limits().send = milliseconds(300);
        setToken(QStringLiteral("secret"));
        // The first batch is put back, so the second flush carries both events and the queue ends
        // with two of them. Each flush opens a connection of its own, hence two accepted.
        for (int send = 0; send < 2; ++send) {
            Telemetry::step(QStringLiteral("a"));
            QVERIFY(testenv::awaitVoid(Telemetry::flush()));
        }
        QCOMPARE(server.accepted(), 2);
        // The server notices the closed connections a little after flush() has returned, so the
        // count needs a wait.
        QTRY_COMPARE_WITH_TIMEOUT(server.open(), 0, 5000);
        QCOMPARE(summary(Telemetry::queued()), (QStringList{"step a", "step a"}));
    }

    // The sent batch e1 to e500 returns in front of f1 to f30, which makes 530 events. The cap
    // then removes the 30 oldest, so e31 is first, e500 sits at index 500 - 31 = 469 and f30 is
    // last.
    void failedBatchGoesInFrontAndCapDropsItsOldest()
    {
        fake->reply("POST", QStringLiteral("/api/telemetry"), 500, "{}").withDelay(300);
        for (int i = 1; i <= 500; ++i)
            Telemetry::step(QStringLiteral("e%1").arg(i));
        setToken(QStringLiteral("secret"));
        bool done = false;
        // The flag is passed as a parameter and not captured. The lambda object is gone after this
        // statement while the coroutine is still suspended; captures would go with it, whereas
        // parameters live in the coroutine's own frame.
        auto flushing = [](bool &finished) -> QCoro::Task<void> {
            co_await Telemetry::flush();
            finished = true;
        }(done);
        // The new events must be added after the batch has left the queue, so wait until the
        // server has the request. The 300 ms delay keeps the reply open meanwhile.
        QVERIFY(fake->waitForRequests(1));
        for (int i = 1; i <= 30; ++i)
            Telemetry::step(QStringLiteral("f%1").arg(i));
        QTRY_VERIFY(done);
        const Json queued = Telemetry::queued();
        QCOMPARE(queued.size(), size_t(500));
        QCOMPARE(json::string(queued.front(), "name"), QStringLiteral("e31"));
        QCOMPARE(json::string(queued[469], "name"), QStringLiteral("e500"));
        QCOMPARE(json::string(queued.back(), "name"), QStringLiteral("f30"));
    }

    // The same 500 reply that normally puts a batch back must not do so once the token has
    // changed, or events recorded under the first token would go out under the second.
    void batchOfOtherAccountIsNotPutBack()
    {
        fake->reply("POST", QStringLiteral("/api/telemetry"), 500, "{}").withDelay(300);
        Telemetry::step(QStringLiteral("a"));
        setToken(QStringLiteral("first"));
        bool done = false;
        auto flushing = [](bool &finished) -> QCoro::Task<void> {
            co_await Telemetry::flush();
            finished = true;
        }(done);
        QVERIFY(fake->waitForRequests(1));
        // Changes the token while the reply is still held back, so the send finishes under another
        // one than it started with.
        setToken(QStringLiteral("second"));
        QTRY_VERIFY(done);
        QCOMPARE(Telemetry::queued().size(), size_t(0));
    }

    // A flush called while another is running neither waits its turn nor is skipped: it sends what
    // has been queued since, in a second request.
    void flushDuringSendStartsSecondSend()
    {
        fake->reply("POST", QStringLiteral("/api/telemetry"), 200, "{}").withDelay(300);
        setToken(QStringLiteral("secret"));
        Telemetry::step(QStringLiteral("a"));
        bool firstDone = false;
        auto first = [](bool &finished) -> QCoro::Task<void> {
            co_await Telemetry::flush();
            finished = true;
        }(firstDone);
        // The coroutine above has run up to its first wait, so "a" has already left the queue and
        // "b" can only go with the second flush.
        Telemetry::step(QStringLiteral("b"));
        QVERIFY(testenv::awaitVoid(Telemetry::flush()));
        QTRY_VERIFY(firstDone);
        QCOMPARE(fake->requestCount("POST", QStringLiteral("/api/telemetry")), 2);
        // Two connections: the batches may arrive in either order.
        QStringList sent = summary(sentEvents(0)) + summary(sentEvents(1));
        sent.sort();
        QCOMPARE(sent, (QStringList{"step a", "step b"}));
    }

    // Shutdown closes the current screen, adds the exit command and sends, but does not wait for
    // the 8 s reply. A second call adds and sends nothing.
    void shutdownQueuesExitOnceAndIsBounded()
    {
        Telemetry::screen(QStringLiteral("projects"));
        settle();
        fake->reply("POST", QStringLiteral("/api/telemetry"), 200, "{}").withDelay(8000);
        setToken(QStringLiteral("secret"));
        fakeNow += seconds(4);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(testenv::awaitVoid(Telemetry::shutdown(), 6000));
        // Qt timers may fire up to 5 % early.
        QVERIFY2(clock.elapsed() >= 1800 && clock.elapsed() < 3500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(fake->waitForRequests(1));
        const Json events = sentEvents(0);
        QCOMPARE(summary(events), (QStringList{"screen projects", "leave projects", "command app.exit"}));
        // The four seconds come from the hand-moved clock, not from the time the shutdown took.
        QCOMPARE(json::integer(events[1], "duration_ms"), 4000);
        // The exit command is queued after the screen was left, so it names no screen.
        QCOMPARE(json::string(events[2], "screen"), QString());
        clock.restart();
        QVERIFY(testenv::awaitVoid(Telemetry::shutdown()));
        QVERIFY(clock.elapsed() < 500);
        // Recording still works after shutdown; the event is queued without a screen and causes no
        // further request.
        Telemetry::step(QStringLiteral("after"));
        QCOMPARE(json::string(Telemetry::queued().back(), "screen"), QString());
        QCOMPARE(fake->requestCount("POST", QStringLiteral("/api/telemetry")), 1);
    }

    // The count is read right after shutdown() with no extra wait, so both the send already
    // running and the last one must have reached the server by then.
    void shutdownWaitsForInFlightAndLastSend()
    {
        fake->reply("POST", QStringLiteral("/api/telemetry"), 200, "{}").withDelay(50);
        setToken(QStringLiteral("secret"));
        Telemetry::step(QStringLiteral("a"));
        // Left running on purpose: the 50 ms reply delay means that this send is still open when
        // the shutdown starts.
        auto first = Telemetry::flush();
        QVERIFY(testenv::awaitVoid(Telemetry::shutdown()));
        QCOMPARE(fake->requestCount("POST", QStringLiteral("/api/telemetry")), 2);
        // The two sends run side by side, so they may arrive in either order.
        QStringList batches{summary(sentEvents(0)).join(','), summary(sentEvents(1)).join(',')};
        batches.sort();
        QCOMPARE(batches, (QStringList{"command app.exit", "step a"}));
    }

    // A longer screen path holds against its own parent for the same project. The parent is
    // accepted when it reports for another project, here p2.
    void screensAndLayers()
    {
        Telemetry::screen(QStringLiteral("project/files/docs"), QStringLiteral("p1"));
        settle();
        // A parent reporting itself for the same project does not override its child's screen.
        Telemetry::screen(QStringLiteral("project"), QStringLiteral("p1"));
        settle();
        QCOMPARE(summary(Telemetry::queued()), QStringList{"screen project/files/docs"});
        Telemetry::screen(QStringLiteral("project"), QStringLiteral("p2"));
        settle();
        QCOMPARE(summary(Telemetry::queued()).mid(1),
                 (QStringList{"leave project/files/docs", "screen project"}));
        QCOMPARE(json::string(Telemetry::queued().back(), "project_id"), QStringLiteral("p2"));
    }

    // Work already waiting in the event loop when the screen changes still sees the new screen.
    void commitComesBeforeQueuedWork()
    {
        Telemetry::screen(QStringLiteral("projects"));
        settle();
        QObject receiver;
        // Posted before the screen change, so plain queue order would run the tap first. The
        // expected list shows the change committed ahead of it.
        QMetaObject::invokeMethod(&receiver, [] { Telemetry::tap(QStringLiteral("files.open")); }, Qt::QueuedConnection);
        Telemetry::screen(QStringLiteral("files"));
        settle();
        QCOMPARE(summary(Telemetry::queued()),
                 (QStringList{"screen projects", "leave projects", "screen files", "click files.open"}));
        QCOMPARE(json::string(Telemetry::queued().back(), "screen"), QStringLiteral("files"));
    }

    // Layers lie over the base screen and the topmost one is current. Opening one leaves what was
    // shown before; closing it reports the base screen anew.
    void layersOverBaseScreen()
    {
        Telemetry::screen(QStringLiteral("projects"));
        settle();
        // Opened and closed in one turn: nothing at all.
        Telemetry::open(QStringLiteral("dialog/x"));
        Telemetry::close(QStringLiteral("dialog/x"));
        settle();
        QCOMPARE(summary(Telemetry::queued()), QStringList{"screen projects"});

        // Three seconds on the projects and one in the dialog give the durations 3000 and 1000
        // checked below.
        fakeNow += seconds(3);
        Telemetry::open(QStringLiteral("dialog/whats-new"));
        settle();
        fakeNow += seconds(1);
        Telemetry::close(QStringLiteral("dialog/whats-new"));
        settle();
        const Json events = Telemetry::queued();
        QCOMPARE(summary(events), (QStringList{"screen projects", "leave projects", "screen dialog/whats-new",
                                                "leave dialog/whats-new", "screen projects"}));
        QCOMPARE(json::integer(events[1], "duration_ms"), 3000);
        QCOMPARE(json::integer(events[3], "duration_ms"), 1000);

        // Two layers of one name: closing removes the later; the name stays current.
        Telemetry::open(QStringLiteral("settings"));
        Telemetry::open(QStringLiteral("settings"));
        settle();
        // One of the two settings layers is still open, so no event follows, and closing a name
        // that was never opened is ignored.
        Telemetry::close(QStringLiteral("settings"));
        Telemetry::close(QStringLiteral("never-opened"));
        settle();
        QCOMPARE(summary(Telemetry::queued()).mid(5), (QStringList{"leave projects", "screen settings"}));
        // Replacing an absent layer opens the new one.
        Telemetry::replace(QStringLiteral("absent"), QStringLiteral("agent-setup/claude/install"));
        settle();
        // Skips the five events from the dialog part and the two from opening the settings.
        QCOMPARE(summary(Telemetry::queued()).mid(7),
                 (QStringList{"leave settings", "screen agent-setup/claude/install"}));
    }

    void trackedScreenIsLayerWhileAlive()
    {
        Telemetry::screen(QStringLiteral("projects"));
        settle();
        {
            // The object opens its layer when it is built and closes it at the end of the block,
            // so the scope stands for the lifetime of a visible screen.
            TrackedScreen tracked(QStringLiteral("standups/team"));
            settle();
            QCOMPARE(summary(Telemetry::queued()).last(), QStringLiteral("screen standups/team"));
        }
        settle();
        QCOMPARE(summary(Telemetry::queued()).mid(1),
                 (QStringList{"leave projects", "screen standups/team", "leave standups/team", "screen projects"}));
    }

    // At 299 s without input nothing happens, at 300 s one idle event is queued, and a repeated
    // check adds no second one.
    void idleIsExcludedFromActiveTime()
    {
        Telemetry::watchInput();
        Telemetry::screen(QStringLiteral("projects"));
        settle();
        fakeNow += seconds(299);
        Telemetry::idleCheck();
        QCOMPARE(summary(Telemetry::queued()), QStringList{"screen projects"});
        fakeNow += seconds(1);
        Telemetry::idleCheck();
        Telemetry::idleCheck();
        QCOMPARE(summary(Telemetry::queued()).mid(1), QStringList{"idle projects"});
        fakeNow += seconds(100);
        Telemetry::markInput();
        const Json back = Telemetry::queued().back();
        QCOMPARE(json::string(back, "type"), QStringLiteral("screen"));
        // 299 + 1 + 100 s: idle time counts from the last activity, not from the moment the idle
        // event was queued.
        QCOMPARE(json::dump(back["props"]), QByteArray(R"({"back":true,"idle_ms":400000})"));
        fakeNow += seconds(10);
        Telemetry::screen(QStringLiteral("login"));
        settle();
        // The queue holds screen, idle, screen, leave. The duration is just the 10 s since the
        // return, so the 400 s before it are not counted as active time again.
        const Json leave = Telemetry::queued()[3];
        QCOMPARE(json::string(leave, "type"), QStringLiteral("leave"));
        QCOMPARE(json::integer(leave, "duration_ms"), 10000);
    }

    // The two rows sit on either side of the limit: a press 1999 ms old still lends its label, one
    // of exactly 2000 ms does not.
    void tapBorrowsLabelOfRecentPress_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<QString>("label");
        QTest::newRow("1.999 s") << 1999 << "Сохранить";
        QTest::newRow("2 s") << 2000 << "";
    }

    void tapBorrowsLabelOfRecentPress()
    {
        QFETCH(int, afterMs);
        QFETCH(QString, label);
        Telemetry::pointerPressed(0, QPointF(10, 10), Telemetry::Hit{"button", true, "Сохранить"});
        fakeNow += milliseconds(afterMs);
        // The release comes before the tap, yet no automatic click is queued for it: the press is
        // held until it is clear whether a wrapper reports it.
        Telemetry::pointerReleased(0, QPointF(12, 10));
        Telemetry::tap(QStringLiteral("files.save"));
        settle();
        // The wrapper's click is the only one: the press counts as reported whatever its age.
        const Json events = Telemetry::queued();
        QCOMPARE(summary(events), QStringList{"click files.save"});
        QCOMPARE(json::string(json::object(events[0], "props"), "label"), label);
    }

    // A press that no wrapper reports gives a click by itself, marked auto and named after the
    // area of the screen and the kind of control: files.button.
    void automaticClickForUnwrappedPress()
    {
        Telemetry::screen(QStringLiteral("project/files/docs"), QStringLiteral("p1"));
        settle();
        // Not committed yet when the press and release happen, so the click carries the old screen
        // and project although it is queued after the change.
        Telemetry::screen(QStringLiteral("login"));
        Telemetry::pointerPressed(0, QPointF(10, 10), Telemetry::Hit{"button", true, "Открыть"});
        Telemetry::pointerReleased(1, QPointF(10, 10)); // another pointer: nothing
        // A move of 18 along one axis still counts as a click.
        Telemetry::pointerReleased(0, QPointF(10, 28));
        settle();
        const Json click = Telemetry::queued().back();
        QCOMPARE(json::dump(click),
                 QByteArray(R"({"type":"click","name":"files.button","screen":"project/files/docs","project_id":"p1",)"
                            R"("ts":"2026-01-02T03:04:05.006Z","props":{"label":"Открыть","auto":true}})"));
        // A drag gives nothing.
        Telemetry::pointerPressed(0, QPointF(10, 10), Telemetry::Hit{"button", true, "Открыть"});
        // 13 on both axes is about 18.4 in a straight line and counts as a drag, although each
        // offset alone is smaller than the 18 accepted above. The axes are therefore not judged
        // separately.
        Telemetry::pointerReleased(0, QPointF(23, 23));
        settle();
        QCOMPARE(json::dump(Telemetry::queued().back()), json::dump(click));
    }

    // Labels are shortened button texts. Text with a slash, an at sign, quotation marks or
    // something like a file name gives no label at all, as it may contain a user's own data.
    void safeLabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::newRow("whitespace") << "  Новый \n   проект " << "Новый проект";
        QTest::newRow("slash") << "docs/readme" << "";
        QTest::newRow("backslash") << "C:\\work" << "";
        QTest::newRow("at") << "ivan@example.com" << "";
        QTest::newRow("guillemets") << "Проект «Альфа»" << "";
        QTest::newRow("quote") << "say \"hi\"" << "";
        QTest::newRow("file name at end") << "Открыть report.pdf" << "";
        QTest::newRow("file name inside") << "report.docx открыть" << "";
        // Six letters after the dot are too many for a file extension, so the text is kept.
        QTest::newRow("long extension is no file") << "v.abcdef end" << "v.abcdef end";
        // The version number is turned down just like a file name, at the price of losing a
        // harmless label.
        QTest::newRow("version number") << "Версия 1.4.2" << "";
        // 59 + 2 + 14 makes 75 characters. With the two spaces merged into one, the sixtieth
        // character is a space, and the label must end before it without a trailing blank.
        QTest::newRow("75 characters")
            << QString(QString(59, QLatin1Char('a')) + QStringLiteral("  ") + QString(14, QLatin1Char('b')))
            << QString(59, QLatin1Char('a'));
        QTest::newRow("empty") << "   " << "";
        // Unicode spaces are merged and trimmed like ordinary ones: two no-break spaces become one
        // blank, and so do an em space and an ideographic space together.
        QTest::newRow("no-break and other spaces")
            << QString::fromUtf8("Новый\u00A0\u00A0проект\u2003\u3000ok\u00A0") << "Новый проект ok";
        // 59 letters and a character outside the basic plane: the cut never splits its surrogate pair.
        QTest::newRow("cut before a surrogate pair")
            << QString(QString(59, QLatin1Char('a')) + QString::fromUtf8("😀") + QString(10, QLatin1Char('b')))
            << QString(59, QLatin1Char('a'));
    }

    void safeLabel()
    {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QCOMPARE(Telemetry::safeLabel(text), label);
    }

    // A value becomes part of an event name only if it is a switch, an enumerator or a short
    // lower-case word. Other values give an empty key, so free text and numbers stay out of the
    // names.
    void valueKeys()
    {
        QCOMPARE(Telemetry::valueKey(true), QStringLiteral("on"));
        QCOMPARE(Telemetry::valueKey(false), QStringLiteral("off"));
        QCOMPARE(Telemetry::valueKey(Holder::Mode::board), QStringLiteral("board"));
        QCOMPARE(Telemetry::valueKey(QSet<Holder::Mode>{Holder::Mode::list}), QStringLiteral("list"));
        // A set has a key only when it holds a single value; with two there is no one name to
        // choose.
        QCOMPARE(Telemetry::valueKey(QSet<Holder::Mode>{Holder::Mode::list, Holder::Mode::board}), QString());
        QCOMPARE(Telemetry::valueKey(QStringLiteral("week_view-2")), QString());
        QCOMPARE(Telemetry::valueKey(QStringLiteral("week_view")), QStringLiteral("week_view"));
        QCOMPARE(Telemetry::valueKey(QStringLiteral("Week")), QString());
        // 31 characters is the longest key accepted; 32 gives an empty one instead of a shortened
        // one.
        QCOMPARE(Telemetry::valueKey(QString(31, QLatin1Char('a'))), QString(31, QLatin1Char('a')));
        QCOMPARE(Telemetry::valueKey(QString(32, QLatin1Char('a'))), QString());
        QCOMPARE(Telemetry::valueKey(42), QString());
        // A dollar sign in a pattern also matches just before a final newline, so this value tells
        // a match of the whole string from one that would let the newline through.
        QCOMPARE(Telemetry::valueKey(QStringLiteral("abc\n")), QString());
    }

    void wrappers()
    {
        // Wrapping an empty handler gives an empty wrapper, so code that tests whether a handler
        // is set gets the same answer as without telemetry.
        QVERIFY(!Telemetry::on(QStringLiteral("x"), {}));
        QVERIFY(!Telemetry::act(QStringLiteral("x"), {}));
        QVERIFY(!Telemetry::onArg<int>(QStringLiteral("x"), {}));
        QVERIFY(!Telemetry::onValue<bool>(QStringLiteral("x"), {}));
        QStringList calls;
        // The handler notes the last queued event while it runs, which shows that the click is
        // recorded before the handler is called. The final parentheses invoke the returned
        // wrapper.
        Telemetry::on(QStringLiteral("a.on"), [&] { calls << summary(Telemetry::queued()).last(); }, QStringLiteral("Да"))();
        Telemetry::act(QStringLiteral("a.act"), [&] { calls << summary(Telemetry::queued()).last(); })();
        Telemetry::onArg<int>(QStringLiteral("a.arg"), [&](int v) { calls << QString::number(v); })(7);
        const auto choose = Telemetry::onValue<QString>(QStringLiteral("calendar.view"), [&](const QString &v) { calls << v; });
        choose(QStringLiteral("week"));
        // "Week" has no valid key, so the event keeps the bare name, but the handler still gets
        // the value unchanged.
        choose(QStringLiteral("Week"));
        QCOMPARE(calls, (QStringList{"click a.on", "click a.act", "7", "week", "Week"}));
        QCOMPARE(summary(Telemetry::queued()), (QStringList{"click a.on", "click a.act", "click a.arg",
                                                            "click calendar.view.week", "click calendar.view"}));
        QCOMPARE(json::dump(Telemetry::queued()[0]["props"]), QByteArray(R"({"label":"Да"})"));
    }

    // The area is the first part of the screen path, except that a leading project or dialog is
    // skipped in favour of the part after it. An empty screen counts as app.
    void areas_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("area");
        QTest::newRow("projects") << "projects" << "projects";
        QTest::newRow("project section") << "project/files/docs" << "files";
        QTest::newRow("dialog") << "dialog/whats-new" << "whats-new";
        QTest::newRow("standups") << "standups/team" << "standups";
        QTest::newRow("empty") << "" << "app";
    }

    void areas()
    {
        QFETCH(QString, screen);
        QFETCH(QString, area);
        QCOMPARE(Telemetry::area(screen), area);
    }

    // Only a repeat of the latest step is dropped: going back from review to files is reported
    // again. The memory belongs to the object passed in, so the second one starts afresh and
    // reports files once more.
    void wizardStepOncePerStateAndStep()
    {
        auto first = std::make_unique<QObject>();
        Telemetry::wizardStep(first.get(), QStringLiteral("import"), QStringLiteral("files"));
        Telemetry::wizardStep(first.get(), QStringLiteral("import"), QStringLiteral("files"));
        Telemetry::wizardStep(first.get(), QStringLiteral("import"), QStringLiteral("review"));
        Telemetry::wizardStep(first.get(), QStringLiteral("import"), QStringLiteral("files"));
        first.reset();
        QObject second;
        Telemetry::wizardStep(&second, QStringLiteral("import"), QStringLiteral("files"));
        QCOMPARE(summary(Telemetry::queued()), (QStringList{"step wizard/import/files", "step wizard/import/review",
                                                            "step wizard/import/files", "step wizard/import/files"}));
    }

    // A pending version equal to the running one means the update worked. A pending version that
    // differs, with the running version unchanged since last time, means it failed. With neither
    // value stored, only the start is reported.
    void initReportsStartAndVersionChange_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("updated to pending version")
            << "1.4.2" << "1.4.1" << "1.4.2"
            << QStringList{"step helper_first_run", R"(command app.start {"os":"windows","version":"1.4.2"})",
                           R"(command app.updated {"from":"1.4.1","to":"1.4.2"})"};
        QTest::newRow("swap failed")
            << "1.4.1" << "1.4.1" << "1.4.2"
            << QStringList{"step helper_first_run", R"(command app.start {"os":"windows","version":"1.4.1"})",
                           R"(command app.update.failed {"to":"1.4.2","reason":"install"})"};
        QTest::newRow("first run") << "1.4.1" << "" << ""
                                   << QStringList{"step helper_first_run",
                                                  R"(command app.start {"os":"windows","version":"1.4.1"})"};
    }

    void initReportsStartAndVersionChange()
    {
        QFETCH(QString, running);
        QFETCH(QString, last);
        QFETCH(QString, pending);
        QFETCH(QStringList, events);
        AppSettings *settings = AppSettings::instance();
        // The stored versions must be in place before init() and noteVersion(), as they stand for
        // what the previous run left behind.
        QVERIFY(testenv::awaitVoid(settings->setLastVersion(last)));
        QVERIFY(testenv::awaitVoid(settings->setUpdatePending(pending)));
        QCoreApplication::setApplicationVersion(running);
        QVERIFY(testenv::awaitVoid(Telemetry::init()));
        QVERIFY(testenv::awaitVoid(Telemetry::noteVersion()));
        // The application version is global to the process and would otherwise remain set for the
        // tests that follow.
        QCoreApplication::setApplicationVersion(QString());
        QStringList got;
        for (const Json &event : Telemetry::queued()) {
            QString line = json::string(event, "type") + QLatin1Char(' ') + json::string(event, "name");
            // Events without props, such as the first-run step, are listed by type and name alone.
            if (event.contains("props"))
                line += QLatin1Char(' ') + QString::fromUtf8(json::dump(event["props"]));
            got << line;
        }
        QCOMPARE(got, events);
        QCOMPARE(Telemetry::client(), QStringLiteral("helper/") + running);
        // The pending version is cleared and the running one stored even after a failed update, so
        // the next start does not report the same outcome again.
        QCOMPARE(settings->updatePending(), QString());
        QCOMPARE(settings->lastVersion(), running);
    }
};

TRELK_TEST_MAIN(TestTelemetry)
#include "test_telemetry.moc"
