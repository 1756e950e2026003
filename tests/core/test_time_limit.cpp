// Qt's headers before the coroutine header: moc cannot read <coroutine> on its own.
#include "test_env.h"

#include "core/time_limit.h"

#include <QElapsedTimer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Work that runs until it is ended from outside, as a request runs until it is aborted.
struct EndlessWork {
    // Firing only makes the loop in runUntilEnded look at ended again, so whoever ends the work
    // sets ended first and fires afterwards.
    Wake wake;
    bool ended = false;
    bool finished = false;
};

// The coroutine keeps its own share of the work, so the state stays alive while the coroutine is
// suspended, even if the caller has given up on it.
QCoro::Task<void> runUntilEnded(std::shared_ptr<EndlessWork> work)
{
    // The flag is tested before each wait: work ended beforehand finishes without suspending, and
    // a wake-up that finds ended still false goes back to waiting.
    while (!work->ended)
        co_await work->wake.wait();
    // Reached only by leaving the loop, so finished tells a coroutine that ran to its end from one
    // still suspended or dropped.
    work->finished = true;
}

} // namespace

class TestTimeLimit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timeLimit_data()
    {
        QTest::addColumn<int>("workMs");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("inTime");
        // With 0 ms the lambda skips its sleep, so the task is complete before the limit can
        // matter.
        QTest::newRow("immediate") << 0 << 100 << true;
        QTest::newRow("within") << 10 << 2000 << true;
        QTest::newRow("overrun") << 5000 << 50 << false;
        // A limit of 0 means that the time is already used up: unfinished work counts as late.
        QTest::newRow("no time left") << 5000 << 0 << false;
    }
    void timeLimit()
    {
        QFETCH(int, workMs);
        QFETCH(int, limitMs);
        QFETCH(bool, inTime);
        auto work = [](int ms) -> QCoro::Task<void> {
            if (ms > 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
        };
        // The dereference takes off the wrapper that await adds; what is left is the bool that a
        // task without a value yields.
        const auto result = testenv::await(withinTimeLimit(work(workMs), std::chrono::milliseconds(limitMs)));
        QCOMPARE(*result, inTime);
    }

    void resultComesOnlyInTime()
    {
        auto answer = [](int ms) -> QCoro::Task<int> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
            co_return 42;
        };
        // For a task with a value the result is an optional: 1 ms of work against 2 s gives 42,
        // while 5000 ms against 20 ms gives an empty one.
        QCOMPARE(*testenv::await(withinTimeLimit(answer(1), 2s)), std::optional<int>(42));
        QCOMPARE(*testenv::await(withinTimeLimit(answer(5000), 20ms)), std::optional<int>());
    }

    void failureInTimeIsRethrown()
    {
        auto failing = []() -> QCoro::Task<void> {
            co_await QCoro::sleepFor(1ms);
            throw std::runtime_error("stop failed");
        };
        // The throw comes after 1 ms, far inside the 2 s, and must pass through both
        // withinTimeLimit and await with its type intact.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testenv::await(withinTimeLimit(failing(), 2s)));
    }

    // At the limit the stop ends the bounded work before the wait gives up; work done in time is never stopped.
    void theLimitEndsWhatItBounds_data()
    {
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("endsInTime");
        QTest::newRow("limit passes") << 100 << false;
        QTest::newRow("in time") << 5000 << true;
    }
    void theLimitEndsWhatItBounds()
    {
        QFETCH(int, limitMs);
        QFETCH(bool, endsInTime);
        auto work = std::make_shared<EndlessWork>();
        int stops = 0;
        // With a limit of 5000 ms this timer ends the work at about 10 ms, long before the stop
        // could be called. In the other row nothing but the stop ends it.
        if (endsInTime)
            QTimer::singleShot(10, [work] {
                work->ended = true;
                work->wake.fire();
            });
        QElapsedTimer clock;
        clock.start();
        // With a limit of 100 ms the stop lets the work run to its end, yet the result must still
        // be false: what counts is that the limit passed first.
        const auto inTime = testenv::await(withinTimeLimit(runUntilEnded(work), std::chrono::milliseconds(limitMs), [work, &stops] {
            ++stops;
            work->ended = true;
            work->wake.fire();
        }));
        QVERIFY(inTime);
        QCOMPARE(*inTime, endsInTime);
        QCOMPARE(stops, endsInTime ? 0 : 1);
        // Holds in both rows. When the limit passed, it shows that the stop had already ended the
        // work by the time the wait returned.
        QVERIFY(work->finished);
        if (!endsInTime)
            QVERIFY2(clock.elapsed() >= limitMs, qPrintable(QString::number(clock.elapsed())));
    }

    // A break wakes every wait that watches it at once, and the work it bounded runs on by itself.
    void aBreakWakesEveryWait()
    {
        // Declared before the tasks that watch it, so it is destroyed after them.
        WaitBreak breaks;
        auto work = std::make_shared<EndlessWork>();
        // The outer optional is empty while the race is still running. Once it is set, an empty
        // inner one means that a break ended the race, and a bool would be the race's own outcome.
        std::optional<std::optional<bool>> first;
        std::optional<std::optional<bool>> second;
        // A lambda coroutine reads its captures from the closure object, not from its frame, so
        // this variable has to outlive the tasks made from it. The parameters are copied into the
        // frame.
        auto watching = [&breaks](std::shared_ptr<EndlessWork> bounded, std::optional<std::optional<bool>> *into) -> QCoro::Task<void> {
            auto racing = timelimit::runRace(runUntilEnded(bounded), {std::nullopt, {}, &breaks});
            *into = co_await std::move(racing);
        };
        auto one = watching(work, &first);
        auto otherWork = std::make_shared<EndlessWork>();
        auto other = watching(otherWork, &second);
        // A QCoro task starts running when it is created, so both are already suspended in their
        // race here.
        QVERIFY(!first && !second);
        // No event loop runs between this call and the checks below, so both waiters must be
        // resumed inside breakAll itself.
        breaks.breakAll();
        QVERIFY(first && !first->has_value());
        QVERIFY(second && !second->has_value());
        QVERIFY(!work->finished);
        // The break left the work suspended but alive: it can still be ended by hand, and fire
        // resumes it before returning.
        for (const auto &bounded : {work, otherWork}) {
            bounded->ended = true;
            bounded->wake.fire();
            QVERIFY(bounded->finished);
        }
    }

    // A limit timer fires once at its limit, never after its holder dropped it, and may be dropped while it fires.
    void aLimitTimerBelongsToItsHolder()
    {
        int dropped = 0;
        auto early = std::make_unique<LimitTimer>(20ms, [&dropped] { ++dropped; });
        early.reset();
        int fired = 0;
        std::unique_ptr<LimitTimer> own;
        // The callback destroys the very timer that is calling it, through the holder it captured
        // by reference.
        own = std::make_unique<LimitTimer>(30ms, [&fired, &own] {
            ++fired;
            own.reset();
        });
        QVERIFY(testenv::waitFor([&own] { return !own; }, 5000));
        // At 60 ms a timer dropped before its 20 ms, or one firing a second time after 30 ms,
        // would have shown itself, so the counts below are final.
        const LimitTimer marker(60ms, [] {});
        QVERIFY(testenv::waitFor([&marker] { return marker.passed(); }, 5000));
        QCOMPARE(fired, 1);
        QCOMPARE(dropped, 0);
    }
};

TRELK_TEST_MAIN(TestTimeLimit)
#include "test_time_limit.moc"
