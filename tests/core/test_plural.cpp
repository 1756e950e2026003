/*
 * Checks how a count is joined with the Russian noun form that agrees with it. A table of counts
 * and expected texts drives one slot, which passes each count to plural::counted as a number and
 * again as its decimal text, so both ways in must give the same result. A second slot covers text
 * that is no whole number.
 */
#include "core/plural.h"
#include "test_env.h"

#include <QTest>

class TestPlural : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void counted_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 задач";
        QTest::newRow("1") << qint64(1) << "1 задача";
        QTest::newRow("2") << qint64(2) << "2 задачи";
        QTest::newRow("4") << qint64(4) << "4 задачи";
        QTest::newRow("5") << qint64(5) << "5 задач";
        // 11, 12 and 14 take the third form although they end in 1, 2 and 4; 111 and 112 show that
        // the last two digits decide this.
        QTest::newRow("11") << qint64(11) << "11 задач";
        QTest::newRow("12") << qint64(12) << "12 задач";
        QTest::newRow("14") << qint64(14) << "14 задач";
        QTest::newRow("21") << qint64(21) << "21 задача";
        QTest::newRow("22") << qint64(22) << "22 задачи";
        QTest::newRow("25") << qint64(25) << "25 задач";
        QTest::newRow("101") << qint64(101) << "101 задача";
        QTest::newRow("111") << qint64(111) << "111 задач";
        QTest::newRow("112") << qint64(112) << "112 задач";
        QTest::newRow("1002") << qint64(1002) << "1002 задачи";
        // The sign stays in the text but has no part in the choice: -1 goes as 1 and -12 as 12.
        QTest::newRow("-1") << qint64(-1) << "-1 задача";
        QTest::newRow("-12") << qint64(-12) << "-12 задач";
    }
    void counted()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        const QString one = QStringLiteral("задача"), few = QStringLiteral("задачи"), many = QStringLiteral("задач");
        QCOMPARE(plural::counted(count, one, few, many), text);
        QCOMPARE(plural::counted(QString::number(count), one, few, many), text);
    }
    void textThatIsNoWholeNumber()
    {
        const QString one = QStringLiteral("строка"), few = QStringLiteral("строки"), many = QStringLiteral("строк");
        QCOMPARE(plural::counted(QStringLiteral("2.5"), one, few, many), QStringLiteral("2.5 строк"));
        QCOMPARE(plural::counted(QStringLiteral("много"), one, few, many), QStringLiteral("много строк"));
    }
};

TRELK_TEST_MAIN(TestPlural)
#include "test_plural.moc"
