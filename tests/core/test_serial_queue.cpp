#include "core/serial_queue.h"

#include "test_env.h"

#include <qcoro/qcorotimer.h>

#include <QCoreApplication>
#include <QTimer>
#include <memory>

#include <stdexcept>

class TestSerialQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An operation that waits keeps the next one out; a failing one passes its turn on and its caller sees the failure.
    void operationsRunOneAfterAnother()
    {
        SerialQueue queue;
        QStringList log;
        auto first = queue.run([&]() -> QCoro::Task<int> {
            log << QStringLiteral("first begins");
            co_await testenv::pause(50);
            log << QStringLiteral("first ends");
            co_return 1;
        });
        auto second = queue.run([&]() -> QCoro::Task<int> {
            log << QStringLiteral("second begins");
            co_await testenv::pause(1);
            throw std::runtime_error("broken");
        });
        auto third = queue.run([&]() -> QCoro::Task<int> {
            log << QStringLiteral("third");
            co_return 3;
        });
        QCOMPARE(log, QStringList{"first begins"});

        QCOMPARE(testenv::await(std::move(third)), std::optional<int>(3));
        QCOMPARE(testenv::await(std::move(first)), std::optional<int>(1));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testenv::await(std::move(second)));
        QCOMPARE(log, (QStringList{"first begins", "first ends", "second begins", "third"}));

        // Idle again: the next operation starts at once.
        auto fourth = queue.run([&]() -> QCoro::Task<int> {
            log << QStringLiteral("fourth");
            co_return 4;
        });
        QCOMPARE(log.last(), QStringLiteral("fourth"));
        QCOMPARE(testenv::await(std::move(fourth)), std::optional<int>(4));
    }

    // The owner of a queue goes while an operation runs (a build closed during a save): the operation
    // ends without reaching the gone queue, and what waited behind it is not started.
    void queueGoneDuringAnOperation()
    {
        auto queue = std::make_unique<SerialQueue>();
        QStringList log;
        auto running = queue->run([&]() -> QCoro::Task<int> {
            co_await testenv::pause(30);
            log << QStringLiteral("first ends");
            co_return 1;
        });
        auto waiting = queue->run([&]() -> QCoro::Task<int> {
            log << QStringLiteral("second");
            co_return 2;
        });
        queue.reset();
        QCOMPARE(testenv::await(std::move(running)), std::optional<int>(1));
        // A hand-over would come from the event loop's next round.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(log, QStringList{"first ends"});
        QVERIFY(!waiting.isReady());
    }
};

TRELK_TEST_MAIN(TestSerialQueue)
#include "test_serial_queue.moc"
