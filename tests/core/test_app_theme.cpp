#include "core/app_theme.h"
#include "core/time_limit.h"
#include "core/trelk_tokens.h"

#include "test_env.h"

#include <qcoro/qcorotimer.h>

#include <stdexcept>

using namespace std::chrono_literals;

class TestAppTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsTheSystemPreference()
    {
        std::optional<bool> system = false;
        AppTheme &theme = AppTheme::instance();
        theme.setSource([&system] { return system; });
        QVERIFY(!theme.isDark());
        QSignalSpy changed(&theme, &AppTheme::changed);
        system = true;
        theme.refresh();
        QVERIFY(theme.isDark());
        QCOMPARE(changed.count(), 1);
        theme.refresh();
        QCOMPARE(changed.count(), 1);
        // No answer from the system keeps the variant in effect.
        system.reset();
        theme.refresh();
        QVERIFY(theme.isDark());
        QCOMPARE(TrelkTokens(theme.isDark()).muted().name(), QStringLiteral("#98a3b3"));
    }

    void timeLimit_data()
    {
        QTest::addColumn<int>("workMs");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("inTime");
        QTest::newRow("immediate") << 0 << 100 << true;
        QTest::newRow("within") << 10 << 2000 << true;
        QTest::newRow("overrun") << 5000 << 50 << false;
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
        const auto result = testenv::await(withinTimeLimit(work(workMs), std::chrono::milliseconds(limitMs)));
        QCOMPARE(*result, inTime);
    }

    void resultComesOnlyInTime()
    {
        auto answer = [](int ms) -> QCoro::Task<int> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
            co_return 42;
        };
        QCOMPARE(*testenv::await(withinTimeLimit(answer(1), 2s)), std::optional<int>(42));
        QCOMPARE(*testenv::await(withinTimeLimit(answer(5000), 20ms)), std::optional<int>());
    }

    void failureInTimeIsRethrown()
    {
        auto failing = []() -> QCoro::Task<void> {
            co_await QCoro::sleepFor(1ms);
            throw std::runtime_error("stop failed");
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testenv::await(withinTimeLimit(failing(), 2s)));
    }
};

TRELK_TEST_MAIN(TestAppTheme)
#include "test_app_theme.moc"
