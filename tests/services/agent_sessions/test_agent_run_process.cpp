#include "services/agent_sessions/agent_run_process.h"
#include "services/agent_sessions/agent_run_wait.h"
#include "services/agents/ai_log.h"
#include "platform/process_tree.h"

#include "fake_agent_scenario.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// The stand-in's lines "yes" and "no" end its work, as a result line ends Claude Code's.
std::optional<bool> yesOrNo(const AgentLine &line)
{
    if (line.text() == QLatin1String("yes"))
        return true;
    if (line.text() == QLatin1String("no"))
        return false;
    return std::nullopt;
}

} // namespace

class TestAgentRunProcess : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;

    // What one start and wait gave.
    struct Ended {
        std::optional<qint64> pid; // while it ran
        QStringList out;
        int code = -2;
    };
    // Starts `program` in the test's folder with its input open, as Claude Code runs, and waits for its
    // end straight after, as a run does: no event comes in between to take its first lines.
    QCoro::Task<void> startAndWait(AgentRunProcess &process, QString program, QStringList arguments, std::shared_ptr<Ended> ended)
    {
        const std::shared_ptr<Ended> into = ended;
        auto starting = process.start(program, arguments, _dir.path(), {}, false, [] { return true; });
        co_await std::move(starting);
        into->pid = process.runningPid();
        auto waiting = process.waitForEnd(std::make_shared<AgentRunProcess::Wait>(), {},
                                          [into](const AgentLine &line) { into->out << line.text(); }, &yesOrNo, QStringLiteral("Ревью кода"));
        into->code = co_await std::move(waiting);
    }
    std::shared_ptr<Ended> run(AgentRunProcess &process, const QString &program, const QStringList &arguments = {})
    {
        auto ended = std::make_shared<Ended>();
        if (!testenv::awaitVoid(startAndWait(process, program, arguments, ended), 30000))
            ended->code = -3;
        return ended;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY(testenv::systemPathOnly());
    }
    void init()
    {
        AgentRunProcess::limits() = {};
        AiLog::instance().reset();
        AiLog::instance().setEnabled(true);
    }

    // A final line ends the waiting; a process that does not exit within the settle time is ended with
    // its tree, its code taken from the final line, and the log says so under the run's context.
    void lingeringAfterTheFinalLine_data()
    {
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<int>("code");
        QTest::newRow("success") << "yes" << 0;
        QTest::newRow("error") << "no" << 1;
    }
    void lingeringAfterTheFinalLine()
    {
        QFETCH(QString, verdict);
        testenv::fakeAgentScenario(_dir.path(), {"out working", "out " + verdict});
        AgentRunProcess::limits().settle = 300ms;
        AgentRunProcess process;
        QElapsedTimer clock;
        clock.start();
        const std::shared_ptr<Ended> ended = run(process, testenv::fakeAgent());
        QTEST(ended->code, "code");
        QVERIFY2(clock.elapsed() >= 285, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(ended->out.mid(0, 2), (QStringList{"working", verdict}));
        QVERIFY(ended->pid.has_value());
        QVERIFY(!processTreeRuns(*ended->pid));
        QStringList log;
        for (const AiLogEntry &entry : AiLog::instance().entries())
            log << entry.source + " · " + entry.title + " · " + entry.context;
        QCOMPARE(log, QStringList{"Helper · Процесс агента не закрылся сам · Ревью кода"});
    }

    // An agent that exits while a process it started still holds its output: the wait gives the drain
    // time to it, then ends it with the tree; the agent's own exit code stands.
    void drainWaitsForWhatTheAgentLeft()
    {
        const QString child = _dir.filePath("child");
        AgentRunProcess::limits().drain = 300ms;
        AgentRunProcess process;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(run(process, "sh", {"-c", "sleep 30 & echo $! > '" + child + "'; exit 5"})->code, 5);
        QVERIFY2(clock.elapsed() >= 285, qPrintable(QString::number(clock.elapsed())));
        QFile file(child);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 pid = file.readAll().trimmed().toLongLong();
        QVERIFY(pid > 0);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QVERIFY(!stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z"));
        QVERIFY(AiLog::instance().entries().isEmpty());
    }

    // An owner that goes while its agent works takes the agent's tree with it.
    void ownerGoesWhileTheAgentWorks()
    {
        testenv::fakeAgentScenario(_dir.path(), {"sleep 30"});
        auto process = std::make_unique<AgentRunProcess>();
        QVERIFY(testenv::awaitVoid(process->start(testenv::fakeAgent(), {}, _dir.path(), {}, false, [] { return true; }), 20000));
        const std::optional<qint64> pid = process->runningPid();
        QVERIFY(pid.has_value());
        process.reset();
        QVERIFY(testenv::waitFor([&] { return !processTreeRuns(*pid); }, 20000));
    }
};

TRELK_TEST_MAIN(TestAgentRunProcess)
#include "test_agent_run_process.moc"
