#include "services/agents/child_process.h"

#include "platform/process_tree.h"
#include "services/agents/agent_launch.h"
#include "services/agents/agent_processes.h"
#include "services/agents/kill_tree.h"
#include "services/agents/process_state.h"
#include "services/agents/shell_env.h"

#include <QDeadlineTimer>
#include <QProcess>

namespace {

QCoro::Task<ChildOutcome> finishProcess(std::unique_ptr<QProcess> process, std::optional<std::chrono::milliseconds> limit,
                                        std::optional<QByteArray> input, std::optional<QString> journalFolder)
{
    const QDeadlineTimer deadline = limit ? QDeadlineTimer(*limit) : QDeadlineTimer(QDeadlineTimer::Forever);
    prepareProcessTree(*process);
    process->start(input ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    ChildOutcome outcome;
    auto starting = leaveState(process.get(), QProcess::Starting, deadline);
    co_await std::move(starting);
    const qint64 pid = process->state() == QProcess::Running ? process->processId() : 0;
    std::optional<QCoro::Task<void>> recording;
    if (pid > 0 && journalFolder)
        recording.emplace(AgentProcesses::started(pid, process->program(), *journalFolder));
    if (pid > 0 && input) {
        process->write(*input);
        process->closeWriteChannel();
    }
    auto waiting = stopRunning(process.get(), deadline);
    const bool inTime = co_await std::move(waiting);
    if (!inTime) {
        // What the process started goes with it.
        auto killing = killTree(startedProcessId(*process));
        co_await std::move(killing);
        auto dying = stopRunning(process.get(), QDeadlineTimer(std::chrono::seconds(5)));
        co_await std::move(dying);
        outcome.end = ChildOutcome::End::TimedOut;
    } else if (process->error() == QProcess::FailedToStart) {
        outcome.end = ChildOutcome::End::FailedToStart;
        outcome.error = process->errorString();
    } else if (process->exitStatus() == QProcess::CrashExit) {
        outcome.end = ChildOutcome::End::Crashed;
        outcome.error = process->errorString();
    } else {
        outcome.exitCode = process->exitCode();
    }
    outcome.out = process->readAllStandardOutput();
    if (process->processChannelMode() != QProcess::MergedChannels)
        outcome.err = process->readAllStandardError();
    if (recording) {
        co_await std::move(*recording);
        auto forgetting = AgentProcesses::exited(pid);
        co_await std::move(forgetting);
    }
    co_return outcome;
}

} // namespace

QCoro::Task<ChildOutcome> ChildProcess::run(QString program, QStringList arguments, std::chrono::milliseconds limit)
{
    auto computing = ShellEnv::env();
    const QMap<QString, QString> overrides = co_await std::move(computing);
    auto process = std::make_unique<QProcess>();
    try {
        prepareLaunch(*process, program, arguments, overrides);
    } catch (const ProcessStartError &error) {
        co_return ChildOutcome{ChildOutcome::End::FailedToStart, -1, {}, {}, QString::fromUtf8(error.what())};
    }
    auto running = finish(std::move(process), limit);
    ChildOutcome outcome = co_await std::move(running);
    co_return outcome;
}

QCoro::Task<ChildOutcome> ChildProcess::run(ChildRun run)
{
    auto process = std::make_unique<QProcess>();
    try {
        prepareLaunch(*process, run.program, run.arguments, run.environment, run.workingDirectory);
        if (run.mergedOutput)
            process->setProcessChannelMode(QProcess::MergedChannels);
        if (!run.outputFile.isEmpty())
            process->setStandardOutputFile(run.outputFile, QIODevice::Truncate);
    } catch (const ProcessStartError &error) {
        co_return ChildOutcome{ChildOutcome::End::FailedToStart, -1, {}, {}, QString::fromUtf8(error.what())};
    }
    auto running = finishProcess(std::move(process), run.limit, std::move(run.input),
                                 run.journal ? std::optional<QString>(run.journalFolder) : std::nullopt);
    ChildOutcome outcome = co_await std::move(running);
    co_return outcome;
}

QCoro::Task<ChildOutcome> ChildProcess::finish(std::unique_ptr<QProcess> process,
                                               std::optional<std::chrono::milliseconds> limit,
                                               std::optional<QByteArray> input)
{
    return finishProcess(std::move(process), limit, std::move(input), std::nullopt);
}
