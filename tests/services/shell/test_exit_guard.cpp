#include "services/shell/exit_guard.h"

#include "test_env.h"

#include <QElapsedTimer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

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

QCoro::Task<void> hangFor(std::chrono::milliseconds time)
{
    co_await QCoro::sleepFor(time);
}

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
    QStringList log;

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
        ExitGuard::setConfirm([&asked](QStringList work) { return answer(ExitGuard::Confirmation::Refused, &asked, work); });
        const auto result = testenv::await(ExitGuard::onExitRequested());
        QCOMPARE(*result, ExitGuard::Answer::Cancel);
        QCOMPARE(asked, QStringList{"Чат «Вход»"});
        QVERIFY(log.isEmpty());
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
            co_await QCoro::sleepFor(50ms);
            co_return ExitGuard::Confirmation::Refused;
        });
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
            co_return ExitGuard::Confirmation::Confirmed;
        });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testenv::await(ExitGuard::onExitRequested()));
        QVERIFY(!ExitGuard::asking());
    }

    // One step throws, one hangs past the whole limit: every step still runs and the sequence ends in 3 s.
    void failingAndHangingStepsDoNotBlockTheRest()
    {
        addStop(1, QStringLiteral("resume"));
        ExitGuard::addStop(3, QStringLiteral("express"), [this]() -> QCoro::Task<void> {
            log << QStringLiteral("express");
            throw std::runtime_error("kill failed");
            co_return;
        });
        ExitGuard::addStop(4, QStringLiteral("coding"), [this]() -> QCoro::Task<void> {
            log << QStringLiteral("coding");
            co_await hangFor(10s);
        });
        addStop(9, QStringLiteral("tunnels"));
        ExitGuard::addStop(10, QStringLiteral("runner"), [this]() -> QCoro::Task<void> {
            log << QStringLiteral("runner");
            co_await hangFor(10s);
        });
        QElapsedTimer clock;
        clock.start();
        const auto result = testenv::await(ExitGuard::onExitRequested(), 8000);
        QCOMPARE(*result, ExitGuard::Answer::Exit);
        QCOMPARE(log, (QStringList{"resume", "express", "coding", "tunnels", "runner"}));
        // The first hanging step had only its share (a third of 3 s), the last one all that was left.
        QVERIFY2(clock.elapsed() >= 2900 && clock.elapsed() < 3500, qPrintable(QString::number(clock.elapsed())));
    }
};

TRELK_TEST_MAIN(TestExitGuard)
#include "test_exit_guard.moc"
