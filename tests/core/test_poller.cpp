#include "core/poller.h"
#include "test_env.h"

#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

class TestPoller : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Under the test clock a poller ticks once per period within the span, only while started, and a
    // start counts the period again from then.
    void ticksByTheTestClock()
    {
        Poller::TestClock clock;
        int ticks = 0;
        Poller poller(100ms, [&ticks] { ++ticks; });
        clock.advance(1000ms);
        QCOMPARE(ticks, 0);
        QVERIFY(!poller.active());
        poller.start();
        QVERIFY(poller.active());
        clock.advance(99ms);
        QCOMPARE(ticks, 0);
        clock.advance(1ms);
        QCOMPARE(ticks, 1);
        clock.advance(250ms);
        QCOMPARE(ticks, 3);
        poller.start(); // 50 ms into a period: the next tick is a whole period away
        clock.advance(99ms);
        QCOMPARE(ticks, 3);
        clock.advance(1ms);
        QCOMPARE(ticks, 4);
        poller.setPeriod(30ms);
        clock.advance(90ms);
        QCOMPARE(ticks, 7);
        poller.stop();
        QVERIFY(!poller.active());
        clock.advance(1000ms);
        QCOMPARE(ticks, 7);
    }

    // Two pollers tick in time order, and a tick may stop or drop another poller or itself.
    void ticksInOrderAndSurvivesItsHolder()
    {
        Poller::TestClock clock;
        QStringList order;
        auto slow = std::make_unique<Poller>(250ms, [&order] { order << QStringLiteral("slow"); });
        std::unique_ptr<Poller> fast;
        fast = std::make_unique<Poller>(100ms, [&] {
            order << QStringLiteral("fast");
            if (order.count(QStringLiteral("fast")) == 4)
                fast.reset();
        });
        slow->start();
        fast->start();
        clock.advance(700ms);
        QCOMPARE(order, (QStringList{"fast", "fast", "slow", "fast", "fast", "slow"}));
        QVERIFY(!fast);
    }

    // Without a test clock it ticks by time; a poller started before the clock was made waits for it,
    // and goes on by time once the clock is gone.
    void ticksByTimeOutsideTheClock()
    {
        int ticks = 0;
        Poller poller(20ms, [&ticks] { ++ticks; });
        poller.start();
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 2, 5000);
        {
            Poller::TestClock clock;
            const int before = ticks;
            // Five of its periods pass by time, and none of them ticks.
            bool passed = false;
            QTimer::singleShot(100ms, [&passed] { passed = true; });
            QTRY_VERIFY_WITH_TIMEOUT(passed, 5000);
            QCOMPARE(ticks, before);
            clock.advance(40ms);
            QCOMPARE(ticks, before + 2);
        }
        const int after = ticks;
        QTRY_VERIFY_WITH_TIMEOUT(ticks > after, 5000);
    }
};

TRELK_TEST_MAIN(TestPoller)
#include "test_poller.moc"
