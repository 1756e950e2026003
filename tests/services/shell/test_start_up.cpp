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
    void stepsRunInTheirOrderAndAFailureDoesNotStopTheRest()
    {
        QStringList ran;
        StartUp::add(100, QStringLiteral("account"), [&] { ran << QStringLiteral("account"); });
        StartUp::add(40, QStringLiteral("journal"), [&] { ran << QStringLiteral("journal"); });
        StartUp::add(60, QStringLiteral("bench"), [&] {
            ran << QStringLiteral("bench");
            throw std::runtime_error("broken");
        });
        StartUp::add(60, QStringLiteral("bench-2"), [&] { ran << QStringLiteral("bench-2"); });
        StartUp::runAll();
        QCOMPARE(ran, (QStringList{"journal", "bench", "bench-2", "account"}));
    }

    // The program's own steps take their places in the sequence.
    void programStepsAreInOrder()
    {
        const QStringList names = StartUp::names();
        QVERIFY(names.indexOf(QStringLiteral("server-notices")) >= 0);
        QVERIFY(names.indexOf(QStringLiteral("server-notices")) < names.indexOf(QStringLiteral("bench-reveal")));
        QVERIFY(names.indexOf(QStringLiteral("bench-reveal")) < names.indexOf(QStringLiteral("account")));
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
