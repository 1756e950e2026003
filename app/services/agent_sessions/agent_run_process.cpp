#include "services/agent_sessions/agent_run_process.h"
#include "services/agent_sessions/agent_run_wait.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/time_limit.h"
#include "platform/process_tree.h"
#include "services/agent_sessions/agent_output_lines.h"
#include "services/agent_sessions/agent_platform_env.h"
#include "services/agents/agent_processes.h"
#include "services/agents/ai_log.h"
#include "services/agents/child_process.h"
#include "services/agents/kill_tree.h"
#include "services/agents/shell_env.h"

#include <QProcess>

#include <qcoro/qcorotimer.h>

namespace {

// How often the drain looks whether the agent's tree has ended.
constexpr std::chrono::milliseconds kDrainPoll{50};

} // namespace

AgentRunProcess::Limits &AgentRunProcess::limits()
{
    static Limits all;
    return all;
}

AgentRunProcess::AgentRunProcess(QObject *parent) : QObject(parent) {}

AgentRunProcess::~AgentRunProcess()
{
    // An owner that goes while its agent works: the agent must not outlive the run.
    if (_process && _process->state() != QProcess::NotRunning) {
        for (AgentOutputLines *lines : _process->findChildren<AgentOutputLines *>())
            delete lines;
        runDetached(killTree(_process->processId()), "agent run end");
    }
}

std::optional<qint64> AgentRunProcess::runningPid() const
{
    if (_process && _process->state() != QProcess::NotRunning)
        return _process->processId();
    return std::nullopt;
}

QCoro::Task<void> AgentRunProcess::stop()
{
    if (_process && _process->state() != QProcess::NotRunning) {
        auto killing = killTree(_process->processId());
        co_await std::move(killing);
    }
}

QCoro::Task<void> AgentRunProcess::start(QString executable, QStringList arguments, QString dir, QMap<QString, QString> extra,
                                         bool closeInput, std::function<bool()> wanted)
{
    const QPointer<AgentRunProcess> self(this);
    QMap<QString, QString> overrides = agentPlatformEnv();
    overrides.insert(extra);
    auto preparing = ShellEnv::env(overrides);
    const QMap<QString, QString> environment = co_await std::move(preparing);
    auto starting = ChildProcess::start(executable, arguments, environment, dir);
    std::unique_ptr<QProcess> started = co_await std::move(starting);
    QProcess *process = started.release();
    const qint64 pid = process->processId();
    runDetached(AgentProcesses::started(pid, executable, dir), "agent process journal");
    // The process lives until its streams have had their time after the exit.
    QObject::connect(process, &QProcess::finished, process, [process] { QTimer::singleShot(agentDrain, process, &QObject::deleteLater); });
    if (!self) {
        runDetached(killTree(pid), "agent run end");
        co_return;
    }
    if (closeInput)
        process->closeWriteChannel();
    _process = process;
    _pid = pid;
    // A stop that came while the program was starting found nothing to end; the program ends now.
    if (!wanted())
        runDetached(killTree(pid), "agent run stopped while starting");
}

QCoro::Task<int> AgentRunProcess::waitForEnd(std::shared_ptr<Wait> wait, LineHandler onErr, LineHandler onOut, FinalTest isFinal,
                                             QString context)
{
    const QPointer<QProcess> process = _process;
    if (!process)
        throw AppError(QStringLiteral("stdio is not connected"));
    const qint64 pid = _pid;
    const QPointer<AgentOutputLines> lines = new AgentOutputLines(
        process,
        [wait, onOut, isFinal](const AgentLine &line) {
            if (wait->ended)
                return;
            onOut(line);
            if (isFinal)
                if (const std::optional<bool> final = isFinal(line))
                    wait->complete(*final);
        },
        [wait, onErr](const AgentLine &line) {
            if (!wait->ended)
                onErr(line);
        },
        process);
    const auto exited = [wait, lines](int code) {
        if (wait->exitCode)
            return;
        // The exit counts once the last line is handed on, also one still being decoded.
        const auto done = [wait, code] {
            if (wait->exitCode)
                return;
            wait->exitCode = code;
            wait->streamsDone = true;
            wait->wakeSoon();
        };
        if (lines)
            lines->finish(done);
        else
            done();
    };
    QObject::connect(process, &QProcess::finished, lines, [exited](int code, QProcess::ExitStatus status) {
        exited(status == QProcess::CrashExit ? -1 : code);
    });
    if (process->state() == QProcess::NotRunning)
        exited(process->exitStatus() == QProcess::CrashExit ? -1 : process->exitCode());

    while (!wait->exitCode && !wait->final)
        co_await wait->wake.wait();
    int code = 0;
    if (!wait->exitCode) {
        const LimitTimer settle(limits().settle, [wait] {
            wait->timedOut = true;
            wait->wake.fire();
        });
        while (!wait->exitCode && !wait->timedOut)
            co_await wait->wake.wait();
    }
    if (wait->exitCode) {
        code = *wait->exitCode;
    } else {
        AiLog::instance().add(QStringLiteral("Helper"), AiLogKind::info, QStringLiteral("Процесс агента не закрылся сам"),
                              QStringLiteral("работа закончена — гасим его с потомками"), {{}, context, {}});
        auto killing = killTree(pid);
        co_await std::move(killing);
        code = wait->final.value_or(false) ? 0 : 1;
    }
    // What the agent started may still hold its output after the agent's own exit: it gets the drain
    // time to end, and what is left then goes with the tree. The process object stops reading at the
    // exit, so the streams' end shows as the end of the tree.
    const LimitTimer drainEnd(limits().drain, [] {});
    while (!drainEnd.passed()) {
        auto looking = treeRuns(pid);
        const bool running = co_await std::move(looking);
        if (wait->streamsDone && !running)
            break;
        auto pausing = QCoro::sleepFor(kDrainPoll);
        co_await std::move(pausing);
    }
    auto lookingLast = treeRuns(pid);
    const bool leftRunning = co_await std::move(lookingLast);
    if (leftRunning) {
        auto ending = killTree(pid);
        co_await std::move(ending);
    }
    wait->ended = true;
    delete lines.data();
    co_return code;
}

void AgentRunProcess::clear()
{
    if (_pid != 0)
        runDetached(AgentProcesses::exited(_pid), "agent process journal");
    _process = nullptr;
    _pid = 0;
}
