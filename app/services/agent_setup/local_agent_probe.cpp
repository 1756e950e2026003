/*
 * Runs quick checks of the agents side by side and keeps the set of ids being checked, announcing
 * each change to that set. A pass over all agents is throttled by the time the last one began, and
 * each agent is also guarded by its own id, so a pass and a single check never probe the same
 * agent twice at once. Failures travel to the caller after the pass has waited for its checks.
 */
#include "services/agent_setup/local_agent_probe.h"

#include "services/agent_setup/agent_setup.h"

#include <QPointer>

#include <exception>
#include <vector>

LocalAgentProbe &LocalAgentProbe::instance()
{
    // Created on first use and never deleted, which keeps the probe pointer in Done valid however
    // late a check ends.
    static LocalAgentProbe *probe = new LocalAgentProbe;
    return *probe;
}

QCoro::Task<void> LocalAgentProbe::all(bool force)
{
    const QDateTime now = _limits.clock ? _limits.clock() : QDateTime::currentDateTime();
    // A call 29.9 s after the last start returns here, one at exactly 30 s runs.
    if (!force && _lastRun && _lastRun->msecsTo(now) < std::chrono::milliseconds(throttle).count())
        co_return;
    // Recorded before any check runs, so calls during this pass are skipped too.
    _lastRun = now;
    // A QCoro task starts running when it is created, so filling the vector sets the checks going
    // together; the loop below just collects their ends.
    std::vector<QCoro::Task<void>> checks;
    for (const AgentRecipe *recipe : AgentRecipe::all())
        checks.push_back(one(*recipe));
    std::exception_ptr failure;
    for (QCoro::Task<void> &check : checks) {
        try {
            co_await std::move(check);
        } catch (...) {
            // Keeps the first failure and goes on, so one failing agent does not cut short the
            // wait for the others.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> LocalAgentProbe::one(const AgentRecipe &recipe)
{
    AgentSetup &setup = AgentSetup::of(recipe.id());
    const QString id = setup.recipe().id();
    // Checking and inserting the id happen with no suspension between them, so two overlapping
    // calls cannot both pass.
    if (setup.busy() || setup.signIn().hasLoginProcess() || _probing.contains(id))
        co_return;
    _probing.insert(id);
    notifyChanged();
    // The probe lives for the whole run; the check removes its agent however it ends.
    struct Done {
        LocalAgentProbe *probe;
        QString id;
        ~Done()
        {
            // Runs on an exception too; otherwise the id would stay in the set and block later
            // probes of this agent.
            probe->_probing.remove(id);
            probe->notifyChanged();
        }
    } done{this, id};
    auto checking = setup.detection().check(true);
    co_await std::move(checking);
}
