/*
 * Drives ExitGuard through its static interface: the tests register work listings and stop steps
 * under order numbers, install a confirmation, then await onExitRequested() for the answer Exit or
 * Cancel. Stop steps append to a shared log, so comparing that list shows both which steps ran and
 * in what order. The guard's state is global to the process, so init() resets it together with the
 * log before each test function. The later tests cover steps that are slow, that throw, or that
 * outlast the time limit.
 */
#include "services/shell/exit_guard.h"

#include "test_env.h"

#include <QElapsedTimer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// A service that records when its stop ran.
struct FakeService {
    QString name;
    QStringList work;
    QStringList *log;

    void registerWith(int order)
    {
        ExitGuard::addWork(order, name, [this] { return work; });
    }
};

// Suspends the calling step without blocking the event loop, so other timers and tasks go on while
// a step hangs.
QCoro::Task<void> hangFor(std::chrono::milliseconds time)
{
    co_await QCoro::sleepFor(time);
}

// Stores the listing before the first suspension, so the caller can compare what the guard passed
// on. The short sleep makes the reply arrive through the event loop rather than inside the call.
// The pointer must outlive the task; the listing is taken by value and so lives in the coroutine
// frame.
QCoro::Task<ExitGuard::Confirmation> answer(ExitGuard::Confirmation confirmation, QStringList *asked, QStringList work)
{
    *asked = work;
    co_await QCoro::sleepFor(1ms);
    co_return confirmation;
}

} // namespace

class TestExitGuard : public QObject {
    Q_OBJECT
private:
    // A step can still write here after the exit has been answered, so the list belongs to the
    // test object and not to a single test function.
    QStringList log;

    // Registers a step that logs its name and ends without suspending. The name is captured by
    // copy because the step runs after this call has returned.
    void addStop(int order, const QString &name)
    {
        ExitGuard::addStop(order, name, [this, name]() -> QCoro::Task<void> {
            log << name;
            co_return;
        });
    }

private Q_SLOTS:
    void init()
    {
        ExitGuard::reset();
        log.clear();
    }

    void workIsListedInOrderOfRegistrationPlace()
    {
        // Registered as 9, 2, 5 but listed as 2, 5, 9: the two builds come before the recording,
        // and the empty list at 5 adds no line.
        ExitGuard::addWork(9, QStringLiteral("recorder"), [] { return QStringList{"Запись интервью — она оборвётся на этом месте"}; });
        ExitGuard::addWork(2, QStringLiteral("express"), [] { return QStringList{"Сборка «Альфа»", "Сборка «Бета»"}; });
        ExitGuard::addWork(5, QStringLiteral("jobs"), [] { return QStringList{}; });
        QCOMPARE(ExitGuard::activeWork(), (QStringList{"Сборка «Альфа»", "Сборка «Бета»",
                                                        "Запись интервью — она оборвётся на этом месте"}));
    }

    void nothingRunningStopsAndExitsWithoutAsking()
    {
        bool asked = false;
        ExitGuard::setConfirm([&asked](QStringList) -> QCoro::Task<ExitGuard::Confirmation> {
            asked = true;
            co_return ExitGuard::Confirmation::Confirmed;
        });
        // Registered as 3 and then 1, so the expected log, resume before express, shows that the
        // order number decides and not the sequence of calls. No work is listed, so the
        // confirmation must stay uncalled.
        addStop(3, QStringLiteral("express"));
        addStop(1, QStringLiteral("resume"));
        const auto result = testenv::await(ExitGuard::onExitRequested());
        QCOMPARE(*result, ExitGuard::Answer::Exit);
        QVERIFY(!asked);
        QCOMPARE(log, (QStringList{"resume", "express"}));
    }

    void refusalKeepsRunningAndStopsNothing()
    {
        ExitGuard::addWork(1, QStringLiteral("coding"), [] { return QStringList{"Чат «Вход»"}; });
        addStop(1, QStringLiteral("coding"));
        QStringList asked;
        // This lambda is no coroutine itself: it hands the pointer on to answer(), whose frame
        // holds it, so nothing depends on the closure after the call returns.
        ExitGuard::setConfirm([&asked](QStringList work) { return answer(ExitGuard::Confirmation::Refused, &asked, work); });
        const auto result = testenv::await(ExitGuard::onExitRequested());
        QCOMPARE(*result, ExitGuard::Answer::Cancel);
        QCOMPARE(asked, QStringList{"Чат «Вход»"});
        QVERIFY(log.isEmpty());
        // The flag must drop after a refusal too, or the next request would be turned away as a
        // second one.
        QVERIFY(!ExitGuard::asking());
    }

    void confirmationStopsThenExits()
    {
        ExitGuard::addWork(1, QStringLiteral("coding"), [] { return QStringList{"Чат «Вход»"}; });
        addStop(4, QStringLiteral("coding"));
        QStringList asked;
        ExitGuard::setConfirm([&asked](QStringList work) { return answer(ExitGuard::Confirmation::Confirmed, &asked, work); });
        const auto result = testenv::await(ExitGuard::onExitRequested());
        QCOMPARE(*result, ExitGuard::Answer::Exit);
        QCOMPARE(log, QStringList{"coding"});
    }

    // A request while the question is open is refused without a second question.
    void secondRequestWhileAskingIsRefused()
    {
        ExitGuard::addWork(1, QStringLiteral("coding"), [] { return QStringList{"Чат"}; });
        int questions = 0;
        ExitGuard::setConfirm([&questions](QStringList) -> QCoro::Task<ExitGuard::Confirmation> {
            ++questions;
            // The pause keeps the question open long enough for the second request to arrive while
            // the first is still waiting.
            co_await QCoro::sleepFor(50ms);
            co_return ExitGuard::Confirmation::Refused;
        });
        // The task starts running at the call and gets as far as the pause in the confirmation, so
        // asking() is already true on the next line. It is held unawaited so that the second
        // request overlaps it.
        auto first = ExitGuard::onExitRequested();
        QVERIFY(ExitGuard::asking());
        const auto second = testenv::await(ExitGuard::onExitRequested());
        QCOMPARE(*second, ExitGuard::Answer::Cancel);
        const auto firstAnswer = testenv::await(std::move(first));
        QCOMPARE(*firstAnswer, ExitGuard::Answer::Cancel);
        QCOMPARE(questions, 1);
    }

    // Without a window to ask in, the listed work is still stopped before the program ends.
    void noWindowStillStopsTheWork()
    {
        ExitGuard::addWork(1, QStringLiteral("coding"), [] { return QStringList{"Чат"}; });
        addStop(4, QStringLiteral("coding"));
        // An empty function stands for having nowhere to ask. Work is listed, so a question would
        // otherwise be due; the guard answers Exit without one.
        ExitGuard::setConfirm({});
        const auto result = testenv::await(ExitGuard::onExitRequested());
        QCOMPARE(*result, ExitGuard::Answer::Exit);
        QCOMPARE(log, QStringList{"coding"});
    }

    void failedConfirmationClearsTheQuestion()
    {
        ExitGuard::addWork(1, QStringLiteral("coding"), [] { return QStringList{"Чат"}; });
        ExitGuard::setConfirm([](QStringList) -> QCoro::Task<ExitGuard::Confirmation> {
            throw std::runtime_error("no dialog");
            // Never reached, but it makes the lambda a coroutine: the exception is then stored in
            // the task and rethrown at the await, instead of leaving the call directly.
            co_return ExitGuard::Confirmation::Confirmed;
        });
        // The failure reaches whoever awaits the exit request; it is turned neither into Exit nor
        // into Cancel.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testenv::await(ExitGuard::onExitRequested()));
        QVERIFY(!ExitGuard::asking());
    }

    // Each step is awaited before the next begins, however long it takes within the limit; a step that
    // throws is logged and the next one still runs.
    void stepsRunOneAfterAnother()
    {
        // Logging both ends of the pause shows overlap: if the next step began early, "express"
        // would land between "resume begins" and "resume ends".
        ExitGuard::addStop(1, QStringLiteral("resume"), [this]() -> QCoro::Task<void> {
            log << QStringLiteral("resume begins");
            co_await hangFor(300ms);
            log << QStringLiteral("resume ends");
        });
        ExitGuard::addStop(3, QStringLiteral("express"), [this]() -> QCoro::Task<void> {
            log << QStringLiteral("express");
            throw std::runtime_error("kill failed");
            co_return;
        });
        ExitGuard::addStop(4, QStringLiteral("coding"), [this]() -> QCoro::Task<void> {
            log << QStringLiteral("coding begins");
            co_await hangFor(100ms);
            log << QStringLiteral("coding ends");
        });
        for (int order = 5; order <= 10; ++order)
            addStop(order, QStringLiteral("step %1").arg(order));
        const auto result = testenv::await(ExitGuard::onExitRequested(), 8000);
        QCOMPARE(*result, ExitGuard::Answer::Exit);
        QCOMPARE(log, (QStringList{"resume begins", "resume ends", "express", "coding begins", "coding ends", "step 5", "step 6",
                                   "step 7", "step 8", "step 9", "step 10"}));
    }

    // A step that fails with something other than an exception is logged in Russian like any other failure.
    void aStepsOddFailureIsLoggedInRussian()
    {
        // An int does not derive from std::exception, so a handler for that type alone would miss
        // it and the step after this one would not run.
        ExitGuard::addStop(1, QStringLiteral("broken"), []() -> QCoro::Task<void> {
            throw 7;
            co_return;
        });
        addStop(2, QStringLiteral("coding"));
        // QtTest fails the test if this exact warning does not appear, so the line checks the
        // wording as well as silencing it.
        QTest::ignoreMessage(QtWarningMsg, "exit guard: broken failed to stop: неизвестная ошибка");
        const auto result = testenv::await(ExitGuard::onExitRequested(), 8000);
        QCOMPARE(*result, ExitGuard::Answer::Exit);
        QCOMPARE(log, QStringList{"coding"});
    }

    // Past the limit the exit goes on; the step under way and those after it still run while the program ends.
    void pastTheLimitTheExitGoesOn()
    {
        ExitGuard::limits().stop = 500ms;
        addStop(1, QStringLiteral("resume"));
        // The coding stop hangs until the test lets it go, however slow the machine.
        const auto released = std::make_shared<bool>(false);
        // The flag is shared with the closure, so it stays valid for the polling step even if a
        // failed check returns from the test function early.
        ExitGuard::addStop(4, QStringLiteral("coding"), [this, released]() -> QCoro::Task<void> {
            log << QStringLiteral("coding begins");
            // Polling through an awaited sleep returns to the event loop each round; a blocking
            // loop would keep the guard from noticing that its limit has passed.
            while (!*released)
                co_await hangFor(10ms);
            log << QStringLiteral("coding ends");
        });
        addStop(9, QStringLiteral("tunnels"));
        // Started before the request, so it covers the whole wait. The lower bound of 450 ms sits
        // just under the 500 ms limit to allow for timer rounding.
        QElapsedTimer clock;
        clock.start();
        const auto result = testenv::await(ExitGuard::onExitRequested(), 8000);
        QCOMPARE(*result, ExitGuard::Answer::Exit);
        // Well short of the default limit of 3 s.
        QVERIFY2(clock.elapsed() >= 450 && clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        // At the answer, coding is still held and tunnels, which comes after it, has not begun.
        QCOMPARE(log, (QStringList{"resume", "coding begins"}));
        *released = true;
        // Once released, the abandoned chain carries on in order: coding finishes first and then
        // tunnels runs.
        QTRY_COMPARE_WITH_TIMEOUT(log, (QStringList{"resume", "coding begins", "coding ends", "tunnels"}), 5000);
    }
};

TRELK_TEST_MAIN(TestExitGuard)
#include "test_exit_guard.moc"
