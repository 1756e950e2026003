// The stops of a built product's run: one component taken down, all of them, the device apps.
#include "services/express/express_run_launches.h"

#include "core/detached.h"
#include "services/agents/kill_tree.h"
#include "services/demo_tunnel/demo_tunnels.h"
#include "services/express/express_run.h"

#include <QProcess>

namespace {

const QString stoppedWord = QStringLiteral("stopped");
// The steps change several tables and notify once.
using Notice = ExpressRunStatus::Notice;

} // namespace

// Kills the process tree, stops the service's stack if asked to, and then writes the tables. A
// caller that also wants the tunnel closed uses `_stopAndHide`.
QCoro::Task<void> ExpressRunLaunches::takeDown(ExpressComponent component, bool stopService)
{
    // The guard watches the run, and the code after each wait also relies on it for this object:
    // once the run is gone, neither is touched.
    QPointer<ExpressRun> self(&_run);
    const QString name = component.name;
    ++_stops[name];
    const RunProcess taken = _takeProcess(name);
    if (taken.process && taken.process->state() != QProcess::NotRunning) {
        auto killing = killTree(taken.process->processId());
        co_await std::move(killing);
        if (!self)
            co_return;
    }
    if (stopService && component.plan.isService()) {
        // The project is forgotten before the wait, so a second stop during it finds none and goes
        // by the plan. Without a recorded project the plan is used from the start.
        if (const std::optional<QString> project = _run.status().takeComposeProject(name)) {
            auto stopping = PortConflicts::stopProject(*project);
            co_await std::move(stopping);
        } else {
            try {
                auto stopping = _run._local().stop(component.key, component.plan);
                co_await std::move(stopping);
            } catch (...) {
                // Logged and passed over, so the component is still marked stopped.
                logSwallowed("express run stop");
            }
        }
        if (!self)
            co_return;
    }
    // The three changes are held back with `Notice::later` and shown by one notification, so no
    // reader is told of a stopped component that still offers devices or carries its old note.
    _run.status().setState(name, stoppedWord, Notice::later);
    _run.status().setDevices(name, std::nullopt, Notice::later);
    _run.status().setNote(name, {}, Notice::later);
    _run.notifyChanged();
}

QCoro::Task<void> ExpressRunLaunches::_stopShow(ExpressComponent component)
{
    DemoTunnels *tunnels = DemoTunnels::of(_run._project);
    const QString key = ExpressRun::demoKey(component);
    // The key doesn't hold the version, so it is checked separately: a tunnel showing another
    // version stays open.
    if (tunnels->showing(key, _run._version)) {
        auto stopping = tunnels->stop(key);
        co_await std::move(stopping);
    }
}

QCoro::Task<void> ExpressRunLaunches::stopOne(ExpressComponent component)
{
    const QString name = component.name;
    if (_run.status().launching().contains(name)) {
        // A component that is starting: the stop ends its start, whose own end clears the mark.
        auto stopping = _stopAndHide(component);
        co_await std::move(stopping);
        co_return;
    }
    // Kept silent because the next line notifies, which shows the mark and the step together.
    _run.status().setLaunching(name, true, Notice::later);
    _run.status().setStep(name, QStringLiteral("останавливаю"));
    auto stopping = _whileLaunching(name, [this, component]() -> QCoro::Task<void> {
        return _stopAndHide(component);
    });
    co_await std::move(stopping);
}

QCoro::Task<void> ExpressRunLaunches::_stopAndHide(ExpressComponent component)
{
    QPointer<ExpressRun> self(&_run);
    auto stopping = takeDown(component);
    co_await std::move(stopping);
    if (!self)
        co_return;
    auto hiding = _stopShow(component);
    co_await std::move(hiding);
}

QCoro::Task<void> ExpressRunLaunches::stopAll()
{
    QPointer<ExpressRun> self(&_run);
    ++_allStops;
    QList<ExpressComponent> order = _run.runnable();
    // Goes from the last of `runnable()` to the first, on a local copy that a reload during a wait
    // can't change.
    std::reverse(order.begin(), order.end());
    for (const ExpressComponent &component : std::as_const(order)) {
        auto stopping = takeDown(component);
        co_await std::move(stopping);
        if (!self)
            co_return;
        auto hiding = _stopShow(component);
        co_await std::move(hiding);
        if (!self)
            co_return;
    }
    _run.notifyChanged();
}

// Hands the process ids to the caller, who has to kill them. The states change without a
// notification, so a caller that wants them shown at once must notify.
QList<qint64> ExpressRunLaunches::takeApps()
{
    QList<qint64> pids;
    for (const ExpressComponent &component : std::as_const(_run._components)) {
        if (component.plan.isService())
            continue;
        const RunProcess taken = _takeProcess(component.name);
        if (taken.process && taken.process->state() != QProcess::NotRunning)
            pids << taken.process->processId();
        _run.status().setState(component.name, stoppedWord, Notice::later);
    }
    return pids;
}

void ExpressRunLaunches::stopApps()
{
    // Each kill runs on its own in the background; the states are already set when this returns.
    for (const qint64 pid : takeApps())
        runDetached(killTree(pid), "express run app stop");
}
