/*
 * Carries platform jobs through listing, claim, local completion and result report. A timer tick
 * starts poll(), which records each claimed job in `_running` and launches a detached _run() for
 * it; that list also enforces the limit and feeds the exit guard. Other code can run at every
 * co_await, so flags and object lifetime are checked again afterwards. Static initialisers at the
 * end register the start-up step and the exit handlers.
 */
#include "services/agents/agent_jobs.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/agents/ai_routing.h"
#include "services/platform_client/trelk_api.h"
#include "services/shell/error_info.h"
#include "services/shell/exit_guard.h"
#include "services/shell/start_up.h"

#include <QPointer>

AgentJobs::Hooks &AgentJobs::hooks()
{
    static Hooks all;
    return all;
}

AgentJobs &AgentJobs::instance()
{
    static AgentJobs *jobs = new AgentJobs;
    return *jobs;
}

Poller *AgentJobs::start()
{
    if (!_timer) {
        // A tick does not wait for the previous poll to end; `_polling` turns overlapping ones
        // away.
        _timer = new Poller(pollEvery, [this] { runDetached(poll(), "agent job poll"); }, this);
        _timer->start();
    }
    return _timer;
}

bool AgentJobs::enabled()
{
    const AppSettings *settings = AppSettings::instance();
    return settings && AiRouting::anyLocal() && !settings->token().isEmpty();
}

bool AgentJobs::_isRunning(const QString &job) const
{
    for (const auto &[id, purpose] : _running)
        if (id == job)
            return true;
    return false;
}

void AgentJobs::_forget(const QString &job)
{
    for (qsizetype i = 0; i < _running.size(); ++i)
        if (_running[i].first == job) {
            // One removal is enough, since poll() never adds an id that is already listed.
            _running.removeAt(i);
            return;
        }
}

QCoro::Task<void> AgentJobs::poll()
{
    // Without the local generation a claimed job could only fail; leave the jobs to a computer that has it.
    if (_closed || !enabled() || _polling || _running.size() >= maxRunning || !hooks().complete.installed())
        co_return;
    QPointer<AgentJobs> self(this);
    // Set before the first suspension, so a tick that arrives during the listing returns at once.
    _polling = true;
    try {
        auto listing = TrelkApi::agentJobs(AppSettings::instance()->deviceId());
        const QList<Json> open = co_await std::move(listing);
        if (!self)
            co_return;
        // With one job running and three new ones listed, the first successful claim brings the
        // count to 2 and the loop stops before the next.
        for (const Json &item : open) {
            // A stop that came while the listing or a claim was under way: nothing more is claimed.
            if (_closed || _running.size() >= maxRunning)
                break;
            const QString job = json::text(item, "id");
            if (job.isEmpty() || _isRunning(job))
                continue;
            // Stays empty when the claim throws, so one refused job does not end the loop for the
            // others.
            std::optional<Json> claim;
            try {
                auto claiming = TrelkApi::claimAgentJob(job);
                claim = co_await std::move(claiming);
            } catch (...) {
                logSwallowed("agent job claim"); // not this device's job to run
            }
            if (!self)
                co_return;
            if (!claim || _isRunning(job) || _closed)
                continue;
            // Recorded before the run starts: _run() may finish without suspending, and its
            // _forget() must find the entry.
            _running.append({job, json::text(*claim, "purpose")});
            notifyChanged();
            runDetached(_run(job, *claim), "agent job");
        }
    } catch (...) {
        logSwallowed("agent job listing"); // retried at the next tick
    }
    // Reached after a caught failure too; if the flag stayed set, every later poll would return
    // immediately.
    if (self)
        _polling = false;
}

// The parameters are taken by value because the coroutine outlives the locals of poll() that they
// come from.
QCoro::Task<void> AgentJobs::_run(QString job, Json claim)
{
    QPointer<AgentJobs> self(this);
    QString text;
    QString error;
    try {
        auto completing = hooks().complete(AgentJobRun{job, json::text(claim, "system"), json::text(claim, "user"),
                                                       json::text(claim, "project_id")});
        text = co_await std::move(completing);
    } catch (...) {
        error = ErrorSubject::fromException(std::current_exception()).text;
        // An empty `error` means success below, so a failure without text needs one of its own.
        if (error.isEmpty())
            error = QStringLiteral("Агент не ответил");
    }
    // _stopAll() reports and clears the jobs it has marked, so their runs end here without a
    // second result.
    if (!self || _stopped.contains(job))
        co_return;
    try {
        auto reporting = TrelkApi::agentJobResult(job, error, error.isEmpty() ? text : QString());
        co_await std::move(reporting);
    } catch (...) {
        // A failed report is only logged; the job still leaves the list and frees its place.
        logSwallowed("agent job result");
    }
    if (!self)
        co_return;
    _forget(job);
    notifyChanged();
}

QCoro::Task<void> AgentJobs::stopAll()
{
    return instance()._stopAll();
}

QCoro::Task<void> AgentJobs::_stopAll()
{
    QPointer<AgentJobs> self(this);
    // Set before anything is awaited, so a poll suspended in its listing claims nothing when it
    // resumes.
    _closed = true;
    if (_timer)
        _timer->stop();
    // A copy, because a run already past its `_stopped` check can still remove its entry while
    // this loop is suspended.
    const QList<std::pair<QString, QString>> jobs = _running;
    // All jobs are marked before the first await; otherwise the second could end and report itself
    // while the first is being stopped.
    for (const auto &[job, purpose] : jobs)
        _stopped.insert(job);
    for (const auto &[job, purpose] : jobs) {
        // The agent goes first, so none keeps running once the platform hears the job failed.
        if (hooks().stopRun.installed()) {
            auto stopping = bestEffort(hooks().stopRun(job), "agent job run stop");
            co_await std::move(stopping);
        }
        auto reporting = bestEffort(TrelkApi::agentJobResult(job, QStringLiteral("Helper закрыт до ответа агента")),
                                    "agent job result at exit");
        co_await std::move(reporting);
        if (!self)
            co_return;
    }
    _running.clear();
}

QStringList AgentJobs::workingNow()
{
    const qsizetype count = instance()._running.size();
    if (count == 0)
        return {};
    return {QStringLiteral("агент этого компьютера: заданий ") + QString::number(count)};
}

void AgentJobs::reset()
{
    // Clears local state only: no agent run is stopped and nothing is reported. With the pointer
    // null, the next start() creates a new timer.
    delete _timer;
    _timer = nullptr;
    _polling = false;
    _closed = false;
    _running.clear();
    _stopped.clear();
}

namespace {

// The registration is the initialiser's side effect; the constant itself is not read.
[[maybe_unused]] const bool jobsStep = StartUp::program().add(StartUpStep::AgentJobs, [] { AgentJobs::instance().start(); });

[[maybe_unused]] const bool jobsAtExit = [] {
    ExitGuard::addWork(10, QStringLiteral("agent jobs"), [] { return AgentJobs::workingNow(); });
    ExitGuard::addStop(10, QStringLiteral("agent jobs"), [] { return AgentJobs::stopAll(); });
    return true;
}();

} // namespace
