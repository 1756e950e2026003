/*
 * Checks how running agents are described, listed, redrawn and stopped. A run enters the registry
 * with three callables, which give its process id, tell whether it is busy and stop it; the panel
 * built on that registry shows a card for the run and asks them for its live state. The text tests
 * call the state's static functions with fixed times, while the panel tests click real buttons and
 * use stoppers that the test controls. The registry is declared before the panel in these tests,
 * so it outlives the panel that points to it.
 */
#include "services/agents/agent_registry.h"
// After a Qt header: moc cannot read <coroutine> when it comes first.
#include "core/wake.h"
#include "ui/agents/agent_run_card.h"
#include "ui/agents/agent_runs_panel.h"
#include "ui/agents/agent_runs_state.h"
#include "ui/common/busy_button.h"
#include "ui/common/elided_label.h"

#include "layout_check.h"
#include "test_env.h"

#include <QLabel>
#include <QPushButton>

namespace {

// The AI settings window at its widest and at its narrowest.
constexpr QSize wideWindow{760, 612};
constexpr QSize narrowWindow{320, 612};

// A stopper that finishes without ever suspending, for runs whose stopping is not held up by the
// test.
AgentRun::Stopper instantStop()
{
    return []() -> QCoro::Task<void> { co_return; };
}

// The start is passed in, so the elapsed time in the texts can be predicted. An empty model is
// shown as the agent's default and an empty effort is left out.
AgentRun runAt(const QDateTime &started, QString model = {}, QString effort = {})
{
    AgentRun run;
    run.agent = QStringLiteral("claude");
    run.model = std::move(model);
    run.effort = std::move(effort);
    run.started = started;
    return run;
}

} // namespace

class TestAgentRunsPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows sit around the change of form at one hour: 59 stays in minutes, while 60 becomes 1
    // h 0 min. Days are not a unit of their own: 26 * 60 + 7 = 1567 minutes reads 26 h 7 min.
    void startAndElapsedTexts_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("just started") << 0 << QStringLiteral("с 09:05 (0 мин)");
        QTest::newRow("59 minutes") << 59 << QStringLiteral("с 09:05 (59 мин)");
        QTest::newRow("one hour") << 60 << QStringLiteral("с 09:05 (1 ч 0 мин)");
        QTest::newRow("61 minutes") << 61 << QStringLiteral("с 09:05 (1 ч 1 мин)");
        QTest::newRow("over a day") << 26 * 60 + 7 << QStringLiteral("с 09:05 (26 ч 7 мин)");
    }

    void startAndElapsedTexts()
    {
        QFETCH(int, minutes);
        QFETCH(QString, text);
        // Starts 40 seconds into the minute, yet the text says 09:05. Each row also adds 59
        // seconds: the row for 59 minutes gets 3599 s, one second short of an hour, and must not
        // be rounded up.
        const QDateTime started(QDate(2026, 3, 2), QTime(9, 5, 40));
        // Seconds past the last whole minute do not count.
        QCOMPARE(AgentRunsState::startText(started, started.addSecs(minutes * 60 + 59)), text);
    }

    void titleAndDetail_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("effort");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<std::optional<qint64>>("pid");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        // With all parts present the order is model, effort, busy state, start time, pid.
        QTest::newRow("express build, all parts")
            << "codex" << "express_build" << "gpt-5-codex" << "high" << true << std::optional<qint64>(4242)
            << "Codex · Сборка экспресса" << "модель: gpt-5-codex · усилие: high · работает · с 09:05 (61 мин) · pid 4242";
        // Without an effort or a process those parts vanish together with their separators, and an
        // idle agent is shown as waiting for its turn.
        QTest::newRow("default model, waiting, no process")
            << "claude" << "coding" << "" << "" << false << std::optional<qint64>()
            << "Claude Code · Кодинг" << "модель: по умолчанию агента · ждёт хода · с 09:05 (61 мин)";
        // A kind of work with no known title is shown by its raw key, so the card still says
        // something about it.
        QTest::newRow("work outside the table") << "trelk" << "night_batch" << "" << "" << false << std::optional<qint64>()
                                                << "модель Trelk · night_batch"
                                                << "модель: по умолчанию агента · ждёт хода · с 09:05 (61 мин)";
    }

    void titleAndDetail()
    {
        QFETCH(QString, agent);
        QFETCH(QString, work);
        QFETCH(QString, model);
        QFETCH(QString, effort);
        QFETCH(bool, busy);
        QFETCH(std::optional<qint64>, pid);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        // The start is fixed and the end is passed to detail() as 61 minutes later, so the result
        // does not depend on the clock.
        AgentRun run = runAt(QDateTime(QDate(2026, 3, 2), QTime(9, 5)), model, effort);
        run.agent = agent;
        run.work = work;
        QCOMPARE(AgentRunsState::title(run), title);
        QString shown = AgentRunsState::detail(run, busy, pid, run.started.addSecs(61 * 60));
        // The elapsed part is checked in minutes only; the hour form is the case above.
        shown.replace(QStringLiteral("1 ч 1 мин"), QStringLiteral("61 мин"));
        QCOMPARE(shown, detail);
    }

    // The panel is never shown here, so visibility is asked relative to it: would this widget be
    // seen if the panel were? A plain isVisible() would be false throughout.
    void emptyAndListed()
    {
        AgentRegistry registry;
        AgentRunsPanel panel(&registry);
        QVERIFY(panel.emptyLabel()->isVisibleTo(&panel));
        QCOMPARE(panel.emptyLabel()->text(), QStringLiteral("Сейчас ни один агент не запущен."));
        QVERIFY(!panel.stopAllButton()->isVisibleTo(&panel));
        LAYOUT_CHECK(&panel, wideWindow, QStringLiteral("no agents"));

        // The panel must follow the registry at once: the checks after add() and remove() do not
        // wait for events. This run has no context and no process, so the card must hide the one
        // and not mention the other.
        const AgentRunRef run = registry.add({.agent = QStringLiteral("kimi"), .work = QStringLiteral("mockup")},
                                             [] { return std::optional<qint64>(); }, [] { return false; }, instantStop());
        QVERIFY(!panel.emptyLabel()->isVisibleTo(&panel));
        QVERIFY(panel.stopAllButton()->isVisibleTo(&panel));
        QCOMPARE(panel.stopAllButton()->text(), QStringLiteral("Остановить все (1)"));
        QCOMPARE(panel.cards().size(), 1);
        AgentRunCard *card = panel.cards().first();
        QCOMPARE(card->stopButton()->text(), QStringLiteral("Остановить"));
        QVERIFY(!card->contextLabel()->isVisibleTo(card));
        QVERIFY(!card->detailLabel()->text().contains(QStringLiteral("pid")));

        // Removing needs the reference that add() returned.
        registry.remove(run);
        QVERIFY(panel.cards().isEmpty());
        QVERIFY(panel.emptyLabel()->isVisibleTo(&panel));
    }

    void severalAgentsLayout()
    {
        AgentRegistry registry;
        // The 300 letters in a row have no place to break and are far wider than the window, so
        // the label has to cut them.
        const QString longContext = QStringLiteral("Экспресс · дорожка «Личный кабинет» · ") + QString(300, QChar(0x0436));
        registry.add({.agent = QStringLiteral("claude-server"), .model = QStringLiteral("qwen3-coder-480b-a35b-instruct"),
                      .effort = QStringLiteral("high"), .work = QStringLiteral("express_build"), .context = longContext},
                     [] { return std::optional<qint64>(123456); }, [] { return true; }, instantStop());
        registry.add({.agent = QStringLiteral("codex"), .work = QStringLiteral("coding"), .context = QStringLiteral("Чат 3")},
                     [] { return std::optional<qint64>(); }, [] { return false; }, instantStop());
        registry.add({.agent = QStringLiteral("remote"), .model = QStringLiteral("llama-3.3-70b"), .work = QStringLiteral("design")},
                     [] { return std::optional<qint64>(); }, [] { return true; }, instantStop());
        // Built after the runs were added, so it must pick up the ones already in the registry,
        // not just later changes.
        AgentRunsPanel panel(&registry);
        QCOMPARE(panel.stopAllButton()->text(), QStringLiteral("Остановить все (3)"));
        LAYOUT_CHECK(&panel, wideWindow, QStringLiteral("three agents"));
        LAYOUT_CHECK(&panel, narrowWindow, QStringLiteral("three agents, narrow"));
        // The long context stays on one cut line and keeps its whole text for the tool tip.
        ElidedLabel *context = panel.cards().first()->contextLabel();
        // The label's text() is the cut version, ending in an ellipsis (U+2026); the full string
        // is left in the tool tip.
        QVERIFY(context->text().endsWith(QChar(0x2026)));
        QCOMPARE(context->toolTip(), longContext);
        // Less than two line heights means the text did not wrap.
        QVERIFY(context->height() < 2 * context->fontMetrics().height());
    }

    // Busy state and elapsed time change without the registry noticing: the panel redraws every 2 s
    // while shown, and not while hidden.
    void redrawsWhileShown()
    {
        AgentRegistry registry;
        // The run reads this through a reference, so the test can change the busy state without
        // the registry being told.
        bool busy = false;
        registry.add({.agent = QStringLiteral("claude"), .work = QStringLiteral("coding")}, [] { return std::optional<qint64>(); },
                     [&busy] { return busy; }, instantStop());
        AgentRunsPanel panel(&registry);
        panel.resize(wideWindow);
        panel.show();
        // Showing the panel is enough to start the redraws.
        QVERIFY(panel.redrawing());
        AgentRunCard *card = panel.cards().first();
        QVERIFY(!card->showsBusy());
        QVERIFY(card->detailLabel()->text().contains(QStringLiteral("ждёт хода")));
        busy = true;
        // 3 seconds cover one redraw period of 2 seconds with a second to spare.
        QTRY_VERIFY_WITH_TIMEOUT(card->showsBusy(), 3000);
        QVERIFY(card->detailLabel()->text().contains(QStringLiteral("работает")));
        panel.hide();
        QVERIFY(!panel.redrawing());
    }

    // While a stop is under way the button gives way to the progress circle and a second press stops
    // nothing; the card goes once the stop is done.
    void stopOneByHand()
    {
        AgentRegistry registry;
        // Holds the stopper suspended until fire() is called, so the state in the middle of a stop
        // can be checked at leisure.
        Wake release;
        bool waiting = false;
        int stops = 0;
        registry.add({.agent = QStringLiteral("codex"), .work = QStringLiteral("coding")}, [] { return std::optional<qint64>(); },
                     [] { return true; }, [&]() -> QCoro::Task<void> {
                         // Counts how often the stopper was started; "waiting" is true only while
                         // it is held at the wait.
                         ++stops;
                         waiting = true;
                         co_await release.wait();
                         waiting = false;
                     });
        // A second run shows that stopping one leaves the others alone.
        const AgentRunRef other = registry.add({.agent = QStringLiteral("kimi")}, [] { return std::optional<qint64>(); },
                                               [] { return false; }, instantStop());
        AgentRunsPanel panel(&registry);
        panel.resize(wideWindow);
        panel.show();
        AgentRunCard *card = panel.cards().first();
        QTest::mouseClick(card->stopButton(), Qt::LeftButton);
        // The stopper may start only after the click has returned, so its start is waited for.
        QTRY_VERIFY(waiting);
        QVERIFY(card->stopButton()->busy());
        QVERIFY(!card->stopButton()->isEnabled());
        QVERIFY(!panel.cards().last()->stopButton()->busy());
        // The click lands on a disabled button. The direct call to stop() then goes round the
        // button, so the state itself is tested for refusing a second stop.
        QTest::mouseClick(card->stopButton(), Qt::LeftButton);
        // This returns while the first stop is still held, as "waiting" shows below: a repeated
        // stop neither starts the stopper again nor waits for the first one.
        QVERIFY(testenv::awaitVoid(panel.state().stop(card->run())));
        QCOMPARE(stops, 1);
        QVERIFY(waiting);

        release.fire();
        QTRY_COMPARE(panel.cards().size(), 1);
        // The test does not remove the run itself; finishing the stop takes it out of the registry
        // as well as off the panel.
        QCOMPARE(registry.runs(), QList<AgentRunRef>{other});
        QVERIFY(!panel.state().stopping(other->id));
        // The count on the button drops with the card.
        QCOMPARE(panel.stopAllButton()->text(), QStringLiteral("Остановить все (1)"));
    }

    void stopAllByHand()
    {
        AgentRegistry registry;
        QStringList order;
        // The name is captured by value because the loop variable ends with its pass, while the
        // order list is shared by reference and outlives both runs.
        for (const QString &name : {QStringLiteral("first"), QStringLiteral("second")})
            registry.add({.agent = QStringLiteral("claude")}, [] { return std::optional<qint64>(); }, [] { return true; },
                         [&order, name]() -> QCoro::Task<void> {
                             order << name;
                             co_return;
                         });
        AgentRunsPanel panel(&registry);
        panel.resize(wideWindow);
        panel.show();
        QTest::mouseClick(panel.stopAllButton(), Qt::LeftButton);
        // One press has to empty the whole panel.
        QTRY_VERIFY(panel.cards().isEmpty());
        // The runs are stopped in the order they were added.
        QCOMPARE(order, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        // The flag for stopping all must be cleared at the end, and the label for an empty panel
        // must come back.
        QVERIFY(!panel.state().stoppingAll());
        QVERIFY(panel.emptyLabel()->isVisibleTo(&panel));
    }
};

TRELK_TEST_MAIN(TestAgentRunsPanel)
#include "test_agent_runs_panel.moc"
