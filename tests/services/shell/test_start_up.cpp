#include "services/shell/global_keys.h"
#include "services/shell/start_up.h"
#include "test_env.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <stdexcept>

class TestStartUp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A table of the test's own: the program's real steps are never started here.
    void stepsRunInTheirOrderAndAFailureDoesNotStopTheRest()
    {
        QStringList ran;
        StartUp table;
        table.add(StartUpStep::UpdateCheck, [&] { ran << QStringLiteral("update"); });
        table.add(StartUpStep::AccountRefresh, [&] { ran << QStringLiteral("account"); });
        table.add(StartUpStep::AgentProcessJournal, [&] { ran << QStringLiteral("journal"); });
        table.add(StartUpStep::BenchKey, [&] {
            ran << QStringLiteral("bench");
            throw std::runtime_error("broken");
        });
        table.add(StartUpStep::AiLogAccess, [&] { ran << QStringLiteral("ai-log"); });
        // A second registration of a place replaces the first (a test's stand-in for a real step).
        table.add(StartUpStep::AgentProcessJournal, [&] { ran << QStringLiteral("journal stand-in"); });
        table.run();
        QCOMPARE(ran, (QStringList{"journal stand-in", "bench", "ai-log", "account", "update"}));
    }

    // Work that can wait for the first frame runs at once unless start-up holds it; held, it runs in
    // the order it came once the frame is shown, and what it asks for then runs at once.
    void workWaitsForTheFirstFrameOnlyWhileHeld()
    {
        QStringList ran;
        StartUp::afterFirstFrame([&] { ran << QStringLiteral("free"); });
        QCOMPARE(ran, QStringList{"free"});
        StartUp::holdUntilFirstFrame();
        StartUp::afterFirstFrame([&] {
            ran << QStringLiteral("steps");
            StartUp::afterFirstFrame([&] { ran << QStringLiteral("later"); });
        });
        StartUp::afterFirstFrame([&] { ran << QStringLiteral("options"); });
        QCOMPARE(ran, QStringList{"free"});
        StartUp::firstFrameShown();
        QCOMPARE(ran, (QStringList{"free", "steps", "later", "options"}));
        StartUp::firstFrameShown();
        QCOMPARE(ran.size(), 4);
    }

    // The steps the program registered, from every subsystem built so far, in the order they start.
    void programStepsAreInOrder()
    {
        QStringList names;
        for (StartUpStep step : StartUp::program().steps())
            names << StartUp::name(step);
        QCOMPARE(names, (QStringList{"agent-process journal", "self-update leftovers", "bench key", "agent setup key", "ai-log key",
                                     "ai-log access", "account refresh", "update check", "agent jobs", "agent resume",
                                     "coding chats", "usage polling", "meetings", "wizard", "express build", "express run", "prototypes", "critic",
                                     "designs", "standups"}));
    }

    // A global key sees the press before the focused field; other keys reach the field unchanged.
    void globalKeysComeBeforeTheFocusedControl()
    {
        int acted = 0;
        GlobalKeys::instance().add([&](const QKeyEvent &key) {
            if (key.key() != Qt::Key_Q || !(key.modifiers() & Qt::ShiftModifier))
                return false;
            ++acted;
            return true;
        });
        QLineEdit field;
        field.show();
        field.activateWindow();
        field.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&field));
        // Without the handler the field would take this as the letter "Q".
        QTest::keyClick(&field, Qt::Key_Q, Qt::ShiftModifier);
        QCOMPARE(acted, 1);
        QCOMPARE(field.text(), QString());
        QTest::keyClicks(&field, QStringLiteral("qo"));
        QCOMPARE(field.text(), QStringLiteral("qo"));
        QCOMPARE(acted, 1);
    }
};

TRELK_TEST_MAIN(TestStartUp)
#include "test_start_up.moc"
