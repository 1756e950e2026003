/*
 * Exercises the registry of agent runs: registering and removing runs, stopping one or all of
 * them, and the log entry that a stop leaves. Each test builds its own registry and hands it small
 * lambdas for the process id, the busy state and the stop, so most cases need no real process.
 * Stops are coroutines awaited through the test environment, after which the tests look at the run
 * list, the change signal and the log. The log is a single instance shared by the tests, so it is
 * reset before each one. The last test starts a real shell with a child to check that stopping
 * ends actual processes.
 */
#include "services/agents/child_process.h"
#include "services/agents/agent_registry.h"
#include "services/agents/ai_log.h"

#include "test_env.h"

#include <QFile>
#include <QProcess>

#include <memory>
#include <stdexcept>

namespace {

// For runs without a process: the empty optional means there is no id to log.
AgentRun::PidSource noPid()
{
    return [] { return std::optional<qint64>(); };
}

AgentRun::BusySource idle()
{
    return [] { return false; };
}

// A stop that notes its run's name in `order` and ends at once.
AgentRun::Stopper noting(QStringList &order, const QString &name)
{
    // The name is captured by value because callers pass a temporary that is gone by the time the
    // stop runs; the list is captured by reference, so it must still exist then.
    return [&order, name]() -> QCoro::Task<void> {
        order << name;
        co_return;
    };
}


// Picks out the manual-stop entries by their exact title, so other log entries do not disturb the
// counts.
QList<AiLogEntry> stopEntries()
{
    QList<AiLogEntry> found;
    for (const AiLogEntry &entry : AiLog::instance().entries())
        if (entry.title == QStringLiteral("Агент остановлен вручную"))
            found << entry;
    return found;
}

} // namespace

class TestAgentRegistry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Without the reset, entries from an earlier test would break the exact counts below, such
        // as one entry after one stop.
        AiLog::instance().reset();
        AiLog::instance().setEnabled(true);
    }

    void addAndRemove()
    {
        AgentRegistry registry;
        QSignalSpy changes(&registry, &AgentRegistry::changed);
        const QDateTime before = QDateTime::currentDateTime();
        const AgentRunRef first = registry.add({.agent = QStringLiteral("codex"), .model = QStringLiteral("gpt-5"),
                                                .effort = QStringLiteral("high"), .work = QStringLiteral("coding"),
                                                .context = QStringLiteral("Чат 1"), .dir = QStringLiteral("C:\\w")},
                                               noPid(), idle(), [] () -> QCoro::Task<void> { co_return; });
        const AgentRunRef second = registry.add({.agent = QStringLiteral("claude")}, noPid(), idle(),
                                                []() -> QCoro::Task<void> { co_return; });
        QCOMPARE(changes.count(), 2);
        QCOMPARE(first->id, 1);
        QCOMPARE(second->id, 2);
        QCOMPARE(first->agent, QStringLiteral("codex"));
        QCOMPARE(first->model, QStringLiteral("gpt-5"));
        QCOMPARE(first->effort, QStringLiteral("high"));
        QCOMPARE(first->work, QStringLiteral("coding"));
        QCOMPARE(first->context, QStringLiteral("Чат 1"));
        QCOMPARE(second->model, QString());
        // The millisecond of slack keeps a start time equal to or just under the earlier clock
        // reading from failing the test.
        QVERIFY(first->started >= before.addMSecs(-1) && first->started <= QDateTime::currentDateTime());
        QCOMPARE(registry.runs(), (QList<AgentRunRef>{first, second}));

        registry.remove(first);
        QCOMPARE(changes.count(), 3);
        // Removing a run that is already gone, or null, changes nothing and emits no signal, so
        // the count stays at 3.
        registry.remove(first);
        registry.remove(nullptr);
        QCOMPARE(changes.count(), 3);
        QCOMPARE(registry.runs(), QList<AgentRunRef>{second});

        // Ids are never given again, even after every run has gone.
        registry.remove(second);
        const AgentRunRef third = registry.add({.agent = QStringLiteral("kimi")}, noPid(), idle(),
                                               []() -> QCoro::Task<void> { co_return; });
        QCOMPARE(third->id, 3);
    }

    void stopLogsAndRemoves_data()
    {
        QTest::addColumn<std::optional<qint64>>("pid");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("body");
        // An id that names no process: nothing is left to kill after the run's own stop.
        QTest::newRow("with pid") << std::optional<qint64>(999999999) << false << QStringLiteral("Kimi · pid 999999999");
        QTest::newRow("without pid") << std::optional<qint64>() << false << QStringLiteral("Kimi");
        // The stop throws, yet the outcome expected is the same as for a clean one: one log entry
        // and an empty list.
        QTest::newRow("failing stop") << std::optional<qint64>() << true << QStringLiteral("Kimi");
    }

    void stopLogsAndRemoves()
    {
        QFETCH(std::optional<qint64>, pid);
        QFETCH(bool, fails);
        QFETCH(QString, body);
        AgentRegistry registry;
        bool listedDuringStop = false;
        // Declared before it is assigned so that the stop lambda can capture it by reference; by
        // the time the stop runs it holds the registered run.
        AgentRunRef run;
        run = registry.add({.agent = QStringLiteral("kimi"), .work = QStringLiteral("mockup"), .context = QStringLiteral("Прототип входа")},
                           [pid] { return pid; }, idle(), [&]() -> QCoro::Task<void> {
                               // Proves that the run is still listed while its own stop is going
                               // on.
                               listedDuringStop = registry.runs().contains(run);
                               if (fails)
                                   throw std::runtime_error("stop failed");
                               // Makes the lambda a coroutine, so the exception above travels
                               // through the task to whoever awaits it.
                               co_return;
                           });
        QVERIFY(testenv::awaitVoid(registry.stop(run)));
        QVERIFY(listedDuringStop);
        QVERIFY(registry.runs().isEmpty());
        const QList<AiLogEntry> entries = stopEntries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().source, QStringLiteral("Helper"));
        QCOMPARE(entries.first().kind, AiLogKind::info);
        // The id is part of the text only when the run has one: "Kimi · pid 999999999" against
        // plain "Kimi".
        QCOMPARE(entries.first().body, body);
        QCOMPARE(entries.first().context, QStringLiteral("Прототип входа"));
    }

    void stopAllInOrder()
    {
        AgentRegistry registry;
        QStringList order;
        AgentRunRef late;
        registry.add({.agent = QStringLiteral("claude")}, noPid(), idle(), [&]() -> QCoro::Task<void> {
            order << QStringLiteral("first");
            // Registered while the stop goes on: not one of the runs being stopped.
            late = registry.add({.agent = QStringLiteral("codex")}, noPid(), idle(), noting(order, QStringLiteral("late")));
            co_return;
        });
        registry.add({.agent = QStringLiteral("codex")}, noPid(), idle(), noting(order, QStringLiteral("second")));
        registry.add({.agent = QStringLiteral("kimi")}, noPid(), idle(), noting(order, QStringLiteral("third")));
        const std::optional<int> stopped = testenv::await(registry.stopAll());
        // Three runs existed when the call began; the one added by the first stop is neither
        // counted nor stopped, and is the only run left.
        QCOMPARE(stopped, std::optional<int>(3));
        QCOMPARE(order, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
        QCOMPARE(registry.runs(), QList<AgentRunRef>{late});
        QCOMPARE(stopEntries().size(), 3);
    }

    // A stop that leaves the agent's children running still ends the whole tree, and the run leaves the
    // list only once its processes are gone.
    void stopEndsTheTreeBeforeTheRunGoes()
    {
        // The shell prints its background child's id, then waits, so both processes stay alive
        // until something kills them.
        std::unique_ptr<QProcess> process = *testenv::await(
            ChildProcess::start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 300 & echo $!; wait")}, {}));
        // Waits for a whole line, so that the id is not read half written.
        QTRY_VERIFY_WITH_TIMEOUT(process->canReadLine(), 5000);
        const qint64 child = process->readLine().trimmed().toLongLong();
        const qint64 root = process->processId();
        QVERIFY(testenv::processRunning(root) && testenv::processRunning(child));

        AgentRegistry registry;
        // This stop does nothing, so the processes can only end through the registry's own kill by
        // process id. The run also reports itself busy throughout, which must not hold the stop
        // back.
        const AgentRunRef run = registry.add({.agent = QStringLiteral("cli")}, [root] { return std::optional<qint64>(root); },
                                             [] { return true; }, []() -> QCoro::Task<void> { co_return; });
        bool goneWhenRemoved = false;
        // Connected after the run was added, so an empty list here means the run has just been
        // removed. The processes are checked at that very moment, since a check after the stop
        // would not show the order.
        connect(&registry, &AgentRegistry::changed, this, [&] {
            if (registry.runs().isEmpty())
                goneWhenRemoved = !testenv::processRunning(root) && !testenv::processRunning(child);
        });
        QVERIFY(testenv::awaitVoid(registry.stop(run)));
        QVERIFY(registry.runs().isEmpty());
        QVERIFY(goneWhenRemoved);
        // The agent "cli" is logged under a descriptive phrase instead of its key.
        QCOMPARE(stopEntries().first().body, QStringLiteral("своя программа-агент · pid ") + QString::number(root));
    }
};

TRELK_TEST_MAIN(TestAgentRegistry)
#include "test_agent_registry.moc"
