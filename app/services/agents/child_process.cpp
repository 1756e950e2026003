#include "services/agents/child_process.h"

#include "platform/process_tree.h"
#include "services/agents/agent_launch.h"
#include "services/agents/kill_tree.h"
#include "services/agents/process_state.h"
#include "services/agents/shell_env.h"

#include <QDeadlineTimer>
#include <QProcess>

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

QCoro::Task<ChildOutcome> ChildProcess::finish(std::unique_ptr<QProcess> process,
                                               std::optional<std::chrono::milliseconds> limit)
{
    prepareProcessTree(*process);
    process->start(QIODevice::ReadOnly);
    ChildOutcome outcome;
    auto waiting = stopRunning(process.get(), limit ? QDeadlineTimer(*limit) : QDeadlineTimer(QDeadlineTimer::Forever));
    const bool inTime = co_await std::move(waiting);
    if (!inTime) {
        // What the process started goes with it.
        auto killing = killTree(process->processId());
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
    outcome.err = process->readAllStandardError();
    co_return outcome;
}
