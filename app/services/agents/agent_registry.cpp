/*
 * Keeps the list of live agent runs and ends them on request. add() and remove() change the list
 * and notify; stop() runs a run's own stopper, then kills the process tree if the process id still
 * shows the same command line, and finally calls remove(). stopAll() repeats that for a copy of
 * the list. The stops are coroutines, so the list may change, or the registry go away, while one
 * waits.
 */
#include "services/agents/agent_registry.h"

#include "core/detached.h"
#include "services/agents/agent_engines.h"
#include "services/agents/agent_processes.h"
#include "services/agents/ai_log.h"
#include "services/agents/kill_tree.h"

#include <QPointer>

AgentRegistry &AgentRegistry::instance()
{
    static AgentRegistry registry;
    return registry;
}

AgentRunRef AgentRegistry::add(AgentRunInfo info, AgentRun::PidSource pid, AgentRun::BusySource busy,
                               AgentRun::Stopper stop)
{
    auto run = std::make_shared<AgentRun>();
    run->id = _nextId++;
    run->agent = std::move(info.agent);
    run->model = std::move(info.model);
    run->effort = std::move(info.effort);
    run->work = std::move(info.work);
    run->context = std::move(info.context);
    run->started = QDateTime::currentDateTime();
    run->pid = std::move(pid);
    run->busy = std::move(busy);
    run->stop = std::move(stop);
    _runs.append(run);
    notifyChanged();
    return run;
}

void AgentRegistry::remove(const AgentRunRef &run)
{
    // Matches by pointer, so a second removal, for instance by the run's owner while stop() waits,
    // does nothing and notifies nobody.
    if (run && _runs.removeOne(run))
        notifyChanged();
}

QCoro::Task<void> AgentRegistry::stop(AgentRunRef run)
{
    if (!run)
        co_return;
    QPointer<AgentRegistry> self(this);
    const std::optional<qint64> pid = run->pid ? run->pid() : std::nullopt;
    QString body = AgentEngines::label(run->agent);
    if (pid)
        body += QStringLiteral(" · pid ") + QString::number(*pid);
    AiLog::instance().add(QStringLiteral("Helper"), AiLogKind::info, QStringLiteral("Агент остановлен вручную"), body,
                          {.context = run->context});
    // Read while the id surely names the agent, so that a process that got the id since is never hit.
    QString command;
    if (pid) {
        auto reading = AgentProcesses::commandOf(*pid);
        command = co_await std::move(reading);
    }
    try {
        if (run->stop) {
            auto stopping = run->stop();
            co_await std::move(stopping);
        }
    } catch (...) {
        logSwallowed("agent stop");
    }
    // Whatever the run's own stop left running still goes: the card disappears only with the processes.
    if (pid && !command.isEmpty()) {
        auto reading = AgentProcesses::commandOf(*pid);
        const QString still = co_await std::move(reading);
        // An equal command line means the recorded process survived its stopper; an empty or
        // different one means that it ended or the id passed on.
        if (still == command) {
            auto killing = killTree(*pid);
            co_await std::move(killing);
        }
    }
    if (self)
        self->remove(run);
}

QCoro::Task<int> AgentRegistry::stopAll()
{
    QPointer<AgentRegistry> self(this);
    // A copy, since each stop() takes its run out of _runs; runs added meanwhile are not stopped.
    const QList<AgentRunRef> listed = _runs;
    for (const AgentRunRef &run : listed) {
        if (!self)
            break;
        auto stopping = self->stop(run);
        co_await std::move(stopping);
    }
    co_return int(listed.size());
}
