/*
 * Runs setup commands in the merged shell environment, either to their end with collected output
 * or as a live child that can be written to. A live child passes pieces of both streams on through
 * one signal and reports its end through another, after which its methods leave the process alone.
 * The start and end of a live child are also recorded in the process journal by detached tasks, so
 * nobody waits for them.
 */
#include "services/agent_setup/setup_process.h"

#include "core/detached.h"
#include "core/next_signal.h"
#include "core/plural.h"
#include "services/agent_sessions/agent_output_lines.h"
#include "services/agents/agent_launch.h"
#include "services/agents/agent_processes.h"
#include "services/agents/child_process.h"
#include "services/agents/kill_tree.h"
#include "services/agents/shell_env.h"

#include <QPointer>
#include <QProcess>


namespace {

// Whole minutes are cut, not rounded: 90 s reads as 1 minute, while 45 s stays in seconds.
QString limitText(std::chrono::milliseconds limit)
{
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(limit).count();
    if (minutes >= 1)
        return plural::counted(minutes, QStringLiteral("минуту"), QStringLiteral("минуты"), QStringLiteral("минут"));
    return QString::number(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + QStringLiteral(" с");
}

} // namespace

QCoro::Task<SetupRun> SetupProcess::run(QStringList command, std::chrono::milliseconds limit)
{
    const QString program = command.value(0);
    auto computing = ShellEnv::env();
    QMap<QString, QString> environment = co_await std::move(computing);
    ChildRun child{program, command.mid(1), std::move(environment), {}, limit, QByteArray(), {}, true};
    auto running = ChildProcess::run(std::move(child));
    const ChildOutcome outcome = co_await std::move(running);
    const QString output = QString::fromUtf8(outcome.out);
    switch (outcome.end) {
    case ChildOutcome::End::FailedToStart:
        // Nothing was written by a command that did not start, so the system's reason stands in
        // for its output.
        co_return SetupRun{notStarted, program + QStringLiteral(": ") + outcome.error};
    case ChildOutcome::End::TimedOut:
        // What the command wrote before the limit is kept, with the reason added on a line of its
        // own.
        co_return SetupRun{timedOut, output + QStringLiteral("\nне закончилось за ") + limitText(limit) + QStringLiteral(" (timed out)")};
    case ChildOutcome::End::Crashed:
    case ChildOutcome::End::Exited:
        break;
    }
    co_return SetupRun{outcome.exitCode, output};
}

// startError is written after suspensions, so the caller's string must live until the task ends;
// it is set just when the returned pointer is null.
QCoro::Task<std::shared_ptr<SetupProcess>> SetupProcess::start(QStringList command, QString *startError)
{
    const QString program = command.value(0);
    auto computing = ShellEnv::env();
    const QMap<QString, QString> environment = co_await std::move(computing);
    std::unique_ptr<QProcess> process;
    try {
        auto starting = ChildProcess::start(program, command.mid(1), environment);
        process = co_await std::move(starting);
    } catch (const ProcessStartError &error) {
        *startError = error.message();
        co_return std::shared_ptr<SetupProcess>();
    }
    std::shared_ptr<SetupProcess> started(new SetupProcess(std::move(process)));
    runDetached(AgentProcesses::started(started->_pid, program, {}), "journal of a setup process");
    co_return started;
}

// The pid is copied at once because the journal and the tree kill need it later. _process is
// declared before _pid, so it is already filled when the pid is read.
SetupProcess::SetupProcess(std::unique_ptr<QProcess> process) : _process(std::move(process)), _pid(_process->processId())
{
    const auto forward = [this](const QString &piece) { Q_EMIT output(piece); };
    _reader = new AgentOutputLines(_process.get(), AgentOutputLines::Pieces{}, forward, forward, this);
    connect(_process.get(), &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // The reader is finished before the end is announced, so that output still held in it is
        // not left behind the finished signal.
        _reader->finish();
        _ended = true;
        // A crash has no meaningful exit code, so -1 stands for it.
        _exitCode = status == QProcess::NormalExit ? code : -1;
        runDetached(AgentProcesses::exited(_pid), "journal of a setup process");
        Q_EMIT finished(_exitCode);
    });
}

SetupProcess::~SetupProcess()
{
    if (_ended)
        return;
    // Ownership leaves the unique_ptr because deleting a running QProcess would block. Signals are
    // cut first, since their handlers use this object, and then abandon() takes over the process.
    QProcess *process = _process.release();
    process->disconnect(this);
    ChildProcess::abandon(process, "end of a setup process");
}

void SetupProcess::write(const QString &text)
{
    if (_ended || _process->state() != QProcess::Running)
        return;
    _process->write(text.toUtf8());
}

void SetupProcess::closeInput()
{
    if (!_ended)
        _process->closeWriteChannel();
}

void SetupProcess::kill()
{
    if (_ended)
        return;
    // The tree is ended as well as the process itself, since children of the command would outlive
    // a plain kill. _ended changes later, when the finished signal arrives.
    runDetached(killTree(_pid), "end of a setup process");
    _process->kill();
}

QCoro::Task<int> SetupProcess::exitCode()
{
    if (!_ended) {
        QPointer<SetupProcess> self(this);
        co_await nextSignal(this, &SetupProcess::finished);
        // The object may be destroyed during the wait, so its members are not touched before this
        // check.
        if (!self)
            co_return -1;
    }
    co_return _exitCode;
}
