/*
 * Checks that a burst of changes is thinned to one notification at once and one more when a period
 * of about 250 ms ends. Sources are poked by hand and a spy counts what the throttle passes on. A
 * count read right after a poke shows what came synchronously, while trailing notifications need
 * the event loop that wait() runs. The later slots check that sources are listened to while
 * somebody listens to the throttle, and let go afterwards.
 */
#include "core/throttled_listenable.h"

#include "test_env.h"

#include <QElapsedTimer>

namespace {

// A subclass is needed because isSignalConnected() is protected in QObject.
class Source : public Notifier {
public:
    void poke() { notifyChanged(); }
    bool listened() const { return isSignalConnected(QMetaMethod::fromSignal(&Notifier::changed)); }
};

} // namespace

class TestThrottledListenable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void burstGivesLeadingAndOneTrailing()
    {
        Source a;
        Source b;
        ThrottledListenable throttled({&a, &b});
        QSignalSpy spy(&throttled, &Notifier::changed);
        QElapsedTimer clock;
        clock.start();
        // The pokes go a, b, a, b, a, so both sources share one period: five changes give one
        // notification now and one later.
        for (int i = 0; i < 5; ++i)
            (i % 2 ? a : b).poke();
        QCOMPARE(spy.count(), 1);
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.count(), 2);
        QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));
        // Nothing was pending after the trailing one: the period ends quietly.
        QVERIFY(!spy.wait(400));
        QCOMPARE(spy.count(), 2);
    }

    void singleChangeGivesOneNotification()
    {
        Source a;
        ThrottledListenable throttled({&a});
        QSignalSpy spy(&throttled, &Notifier::changed);
        a.poke();
        QCOMPARE(spy.count(), 1);
        QVERIFY(!spy.wait(400));
        QCOMPARE(spy.count(), 1);
        // The period is over: the next change is passed on at once.
        a.poke();
        QCOMPARE(spy.count(), 2);
    }

    void changeRightAfterTrailingWaitsForItsPeriod()
    {
        Source a;
        ThrottledListenable throttled({&a});
        QSignalSpy spy(&throttled, &Notifier::changed);
        a.poke();
        a.poke();
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.count(), 2);
        QElapsedTimer sinceTrailing;
        sinceTrailing.start();
        a.poke();
        QCOMPARE(spy.count(), 2);
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.count(), 3);
        // The trailing notification opens a period of its own. The clock starts slightly after it,
        // once wait() has returned, hence 245 and not 250.
        QVERIFY2(sinceTrailing.elapsed() >= 245, qPrintable(QString::number(sinceTrailing.elapsed())));
    }

    void listensOnlyWhileConnected()
    {
        Source a;
        ThrottledListenable throttled({&a});
        int calls = 0;
        a.poke(); // nobody listens yet: no period starts
        auto connection = connect(&throttled, &Notifier::changed, this, [&] { ++calls; });
        a.poke();
        a.poke();
        QCOMPARE(calls, 1);
        // Removing the last listener cancels the pending trailing notification.
        disconnect(connection);
        QSignalSpy spy(&throttled, &Notifier::changed);
        QCOMPARE(spy.count(), 0);
        // The spy is a new listener and starts from a clean state: at once, no leftover trailing one.
        a.poke();
        QCOMPARE(spy.count(), 1);
        QVERIFY(!spy.wait(400));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(calls, 1);
        QObject::disconnect(&throttled, nullptr, &spy, nullptr);
        // Retried through the event loop, so letting go of the source may come a little after the
        // disconnect.
        QTRY_VERIFY(!a.listened());
    }

    void destroyedReceiverDetaches()
    {
        Source a;
        ThrottledListenable throttled({&a});
        {
            QObject receiver;
            connect(&throttled, &Notifier::changed, &receiver, [] {});
            // Without this the check after the receiver's end would also pass for a throttle that
            // had not listened at all.
            QVERIFY(a.listened());
        }
        QTRY_VERIFY(!a.listened());
    }

    void otherSignalAsSource()
    {
        QObject named;
        ThrottledListenable throttled;
        // A source may be another object's signal, even one with an argument, which the throttled
        // signal does not carry on.
        throttled.addSource(&named, &QObject::objectNameChanged);
        QSignalSpy spy(&throttled, &Notifier::changed);
        named.setObjectName(QStringLiteral("busy"));
        QCOMPARE(spy.count(), 1);
    }
};

TRELK_TEST_MAIN(TestThrottledListenable)
#include "test_throttled_listenable.moc"
