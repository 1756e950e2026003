/*
 * Checks the state machine of a build's phase from two sides. One table takes pairs of phases and
 * compares the free function expressPhaseMay with the answer and effect of move on a real object;
 * the other plays sequences of start and end calls and compares their answers and the phase left
 * at the end. Both tables work on a fresh ExpressBuildPhase per row, so rows share no state and
 * may run alone or in any order.
 */
#include "services/express/express_build_phase.h"

#include "test_env.h"

#include <QTest>

// The data tables keep their cells as meta-type values, so addColumn and QFETCH need the enum
// known to Qt. The macro has to stand at global scope, before its first use in a table.
Q_DECLARE_METATYPE(ExpressPhase)

namespace {

// Brings a phase about through the moves that reach it.
ExpressBuildPhase at(ExpressPhase phase)
{
    // A new object is expected to be at rest, so that case needs no move. The answers of the start
    // calls are dropped here; moves() compares now() with the wanted phase before it goes on, and
    // so catches a setup that failed.
    ExpressBuildPhase made;
    switch (phase) {
    case ExpressPhase::resting:
        break;
    case ExpressPhase::planning:
        made.startPlanning();
        break;
    case ExpressPhase::approving:
        made.startApproving();
        break;
    case ExpressPhase::applyingChange:
        made.startChange();
        break;
    case ExpressPhase::changePlanning:
        // The order matters: planning refuses a change, so with the two calls swapped the object
        // would stay in planning.
        made.startChange();
        made.startPlanning();
        break;
    }
    return made;
}

} // namespace

class TestExpressBuildPhase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The table: a refused move changes nothing.
    void moves_data()
    {
        using P = ExpressPhase;
        // The names of the columns must match the variables of QFETCH in moves(), which finds them
        // by name.
        QTest::addColumn<P>("from");
        QTest::addColumn<P>("to");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("rest to planning") << P::resting << P::planning << true;
        QTest::newRow("rest to approving") << P::resting << P::approving << true;
        QTest::newRow("rest to change") << P::resting << P::applyingChange << true;
        QTest::newRow("rest to change planning") << P::resting << P::changePlanning << false;
        QTest::newRow("rest to rest") << P::resting << P::resting << false;
        QTest::newRow("planning to rest") << P::planning << P::resting << true;
        QTest::newRow("planning to approving") << P::planning << P::approving << false;
        QTest::newRow("planning to change") << P::planning << P::applyingChange << false;
        QTest::newRow("planning to change planning") << P::planning << P::changePlanning << false;
        QTest::newRow("approving to rest") << P::approving << P::resting << true;
        QTest::newRow("approving to planning") << P::approving << P::planning << false;
        QTest::newRow("approving to change") << P::approving << P::applyingChange << false;
        QTest::newRow("change to its planning") << P::applyingChange << P::changePlanning << true;
        QTest::newRow("change to rest") << P::applyingChange << P::resting << true;
        QTest::newRow("change to planning") << P::applyingChange << P::planning << false;
        QTest::newRow("change to approving") << P::applyingChange << P::approving << false;
        QTest::newRow("change planning back to change") << P::changePlanning << P::applyingChange << true;
        QTest::newRow("change planning on to planning") << P::changePlanning << P::planning << true;
        // With a change and its planning both under way, one of them has to end first. Rest is
        // reached in two moves, through applyingChange or through planning.
        QTest::newRow("change planning to rest") << P::changePlanning << P::resting << false;
        QTest::newRow("change planning to approving") << P::changePlanning << P::approving << false;
    }
    void moves()
    {
        QFETCH(ExpressPhase, from);
        QFETCH(ExpressPhase, to);
        QFETCH(bool, allowed);
        // The rule is asked on its own first and then through the object, so the two can't drift
        // apart unnoticed.
        QCOMPARE(expressPhaseMay(from, to), allowed);
        ExpressBuildPhase phase = at(from);
        QCOMPARE(phase.now(), from);
        QCOMPARE(phase.move(to), allowed);
        QCOMPARE(phase.now(), allowed ? to : from);
    }

    // Every way out of planning, approving and applying a change, in either order, ends at rest;
    // a start that the phase refuses leaves it as it was, and an end of another phase's work does nothing.
    void waysOut_data()
    {
        // Steps and answers are parallel lists split at single blanks: the n-th answer belongs to
        // the n-th step, "1" for accepted and "0" for refused.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("answers");
        QTest::addColumn<ExpressPhase>("last");
        QTest::newRow("planning") << "plan endPlan" << "1 1" << ExpressPhase::resting;
        QTest::newRow("planning ended twice") << "plan endPlan endPlan" << "1 1 0" << ExpressPhase::resting;
        QTest::newRow("approving") << "approve endApprove" << "1 1" << ExpressPhase::resting;
        QTest::newRow("change") << "change endChange" << "1 1" << ExpressPhase::resting;
        QTest::newRow("change, its plan ends first") << "change plan endPlan endChange" << "1 1 1 1" << ExpressPhase::resting;
        // Traced: resting, applyingChange, changePlanning, then planning. Ending the change takes
        // away only the change, and the plan still needs its own endPlan, as the next row shows.
        QTest::newRow("change ends first, its plan goes on") << "change plan endChange" << "1 1 1" << ExpressPhase::planning;
        QTest::newRow("change ends first, then its plan") << "change plan endChange endPlan" << "1 1 1 1" << ExpressPhase::resting;
        QTest::newRow("second planning refused") << "plan plan endPlan" << "1 0 1" << ExpressPhase::resting;
        // The refused approval leaves planning in place, so endApprove finds nothing of its own to
        // end and answers 0, while endPlan still succeeds.
        QTest::newRow("approval refused while planning") << "plan approve endApprove endPlan" << "1 0 0 1" << ExpressPhase::resting;
        QTest::newRow("change refused while planning") << "plan change endChange endPlan" << "1 0 0 1" << ExpressPhase::resting;
        QTest::newRow("planning refused while approving") << "approve plan endPlan endApprove" << "1 0 0 1" << ExpressPhase::resting;
        QTest::newRow("second change refused") << "change change endChange" << "1 0 1" << ExpressPhase::resting;
        QTest::newRow("ends at rest do nothing") << "endPlan endApprove endChange" << "0 0 0" << ExpressPhase::resting;
    }
    void waysOut()
    {
        QFETCH(QString, steps);
        QFETCH(QString, answers);
        QFETCH(ExpressPhase, last);
        ExpressBuildPhase phase;
        const QStringList moves = steps.split(QLatin1Char(' '));
        const QStringList expected = answers.split(QLatin1Char(' '));
        // Must come before the loop, which reads expected.at(i) for the indexes of moves; a
        // shorter list of answers would be read past its end.
        QCOMPARE(moves.size(), expected.size());
        for (qsizetype i = 0; i < moves.size(); ++i) {
            const QString &step = moves.at(i);
            // A misspelled step in the table aborts the run instead of counting as a refusal. The
            // comma expression only gives that last branch the bool type the conditional needs.
            const bool answer = step == QLatin1String("plan")          ? phase.startPlanning()
                                : step == QLatin1String("approve")     ? phase.startApproving()
                                : step == QLatin1String("change")      ? phase.startChange()
                                : step == QLatin1String("endPlan")     ? phase.endPlanning()
                                : step == QLatin1String("endApprove")  ? phase.endApproving()
                                : step == QLatin1String("endChange")   ? phase.endChange()
                                                                       : (qFatal("unknown step"), false);
            // The message carries the zero-based index and the word, since one row may hold the
            // same step twice.
            QVERIFY2(answer == (expected.at(i) == QLatin1String("1")), qPrintable(QString::number(i) + QLatin1Char(' ') + step));
        }
        QCOMPARE(phase.now(), last);
    }
};

TRELK_TEST_MAIN(TestExpressBuildPhase)
#include "test_express_build_phase.moc"
