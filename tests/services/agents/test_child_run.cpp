/*
 * Runs real shell processes through ChildProcess::run and checks the outcome it reports and the
 * journal that AgentProcesses keeps on disk. While a child runs its record is in the journal, and
 * once the run ends, normally or by its limit, the record is gone. The cases recognise their own
 * record by a temporary folder passed as the last field of ChildRun.
 */
#include "services/agents/agent_processes.h"
#include "services/agents/child_process.h"

#include "core/json.h"
#include "test_env.h"

#include <QFile>
#include <QTemporaryDir>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// A journal that cannot be opened reads as empty text, the same as an empty file. Callers that
// care about the difference must parse the result.
QByteArray journalText()
{
    QFile file(*testenv::await(AgentProcesses::journalPath()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the process state from Linux's /proc; with no such entry the process is gone. The state
// letter follows the command name in parentheses, as in "(sleep) Z".
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // A zombie has ended; only its parent has not read its status yet.
    return !stat.readAll().contains(") Z ");
}

} // namespace

// The plain run of the process layer: arguments, environment, working folder, input, limit, journal.
class TestChildRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsWithInputFolderAndEnvironment();
    void isJournaledWhileItRuns();
    void pastItsLimitTheTreeIsStopped();
    void aMissingProgramDoesNotStart();
};

void TestChildRun::runsWithInputFolderAndEnvironment()
{
    QTemporaryDir folder;
    // The length of 19 is needed because the text holds a NUL byte, at which a plain string
    // conversion would stop: 8 bytes, the NUL, then 10 bytes. The script's cat ends only when its
    // input is closed, so the run must close it after writing.
    ChildRun run{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("pwd; printf '%s\\n' \"$TRELK_X\"; cat; echo oops >&2; exit 3")},
                 {{QStringLiteral("TRELK_X"), QStringLiteral("значение")}}, folder.path(), 10s, QByteArray("ввод\0конец", 19), {}};
    const ChildOutcome outcome = *testenv::await(ChildProcess::run(run));
    QCOMPARE(outcome.end, ChildOutcome::End::Exited);
    // A non-zero code still counts as a normal exit; the caller has to look at exitCode itself.
    QCOMPARE(outcome.exitCode, 3);
    QCOMPARE(outcome.out, (folder.path() + QStringLiteral("\nзначение\n")).toUtf8() + QByteArray("ввод\0конец", 19));
    QCOMPARE(outcome.err, QByteArray("oops\n"));
}

void TestChildRun::isJournaledWhileItRuns()
{
    QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("go"));
    bool done = false;
    // Runs until the test lets it go by creating the marker file.
    auto running = [](QString marker, QString dir, bool *done) -> QCoro::Task<void> {
        // The "sh" after the script becomes $0 and the marker path $1, so the path needs no
        // quoting inside the script.
        ChildRun run{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while [ ! -e \"$1\" ]; do sleep 0.05; done"), QStringLiteral("sh"), marker},
                     {}, {}, 30s, std::nullopt, dir};
        co_await ChildProcess::run(run);
        *done = true;
    }(marker, folder.path(), &done);
    // Waits with the event loop turning, since the record is written while the coroutine is under
    // way.
    QTRY_VERIFY_WITH_TIMEOUT(journalText().contains(folder.path().toUtf8()), 10000);
    const std::optional<Json> records = json::parse(journalText());
    QVERIFY(records && records->is_array() && records->size() == 1);
    QCOMPARE(json::string(records->at(0), "exe"), QStringLiteral("/bin/sh"));
    // Opening for writing creates the marker file, which ends the shell's loop.
    QFile(marker).open(QIODevice::WriteOnly);
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    // The finished run must leave an empty array. A missing file would parse to nothing and fail
    // here.
    QVERIFY(json::parse(journalText()).value_or(Json()) == Json::array());
    Q_UNUSED(running);
}

void TestChildRun::pastItsLimitTheTreeIsStopped()
{
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(QStringLiteral("child.pid"));
    // The shell starts sleep in the background and notes its pid, so sleep is a grandchild of this
    // test. Stopping only the shell would leave it running for 300 seconds.
    ChildRun run{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 300 & echo $! > \"$1\"; wait"), QStringLiteral("sh"), pidFile},
                 {}, {}, 700ms, std::nullopt, folder.path()};
    const ChildOutcome outcome = *testenv::await(ChildProcess::run(run));
    QCOMPARE(outcome.end, ChildOutcome::End::TimedOut);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint64 grandchild = file.readAll().trimmed().toLongLong();
    // Text that is not a number converts to 0, which must not pass for a process.
    QVERIFY(grandchild > 0);
    // Polled, because a killed process may take a moment to disappear.
    QTRY_VERIFY_WITH_TIMEOUT(!alive(grandchild), 5000);
    QVERIFY(!journalText().contains(folder.path().toUtf8()));
}

void TestChildRun::aMissingProgramDoesNotStart()
{
    // A program that cannot be started is reported through the outcome with an error text, not
    // thrown.
    const ChildOutcome outcome = *testenv::await(ChildProcess::run(ChildRun{QStringLiteral("/nonexistent/git"), {}, {}, {}, 5s, {}, {}}));
    QCOMPARE(outcome.end, ChildOutcome::End::FailedToStart);
    QVERIFY(!outcome.error.isEmpty());
}

TRELK_TEST_MAIN(TestChildRun)
#include "test_child_run.moc"
