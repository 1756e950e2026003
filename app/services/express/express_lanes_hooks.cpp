/*
 * Connects ExpressBuild to its agent team: installBuildHooks() fills the build's hooks with
 * lambdas that find the team through of() and pass the call on. The setTeam hook makes and drops
 * teams. Until it has run with true for a build, the hooks that look for a team give a neutral
 * result, such as an empty text, zero, an empty array or a finished task.
 */
#include "services/express/express_lanes.h"

#include "core/detached.h"
#include "services/express/express_build.h"

#include <QPointer>

#include <map>

namespace {

// One agent team per team-mode build; builds live until the program ends, a team until its build
// leaves team mode.
std::map<const ExpressBuild *, QPointer<ExpressLanes>> &laneTeams()
{
    static std::map<const ExpressBuild *, QPointer<ExpressLanes>> teams;
    return teams;
}

} // namespace

ExpressLanes *ExpressLanes::of(const ExpressBuild *build)
{
    const auto found = laneTeams().find(build);
    // Null both for a build without an entry and for a team already destroyed, since the QPointer
    // clears itself.
    return found == laneTeams().end() ? nullptr : found->second.data();
}

void ExpressLanes::installBuildHooks()
{
    ExpressBuild::Hooks &hooks = ExpressBuild::hooks();
    hooks.savedAgents.install([](const QString &folder, qint64 version) { return savedAgents(folder, version); });
    // An empty folder must not reach lanesRoot(), which would resolve it to the current directory
    // and name a folder beside that.
    hooks.lanesRoot.install([](const ExpressBuild *build) { return build->dir().isEmpty() ? QString() : lanesRoot(build->dir()); });
    hooks.setTeam.install([](ExpressBuild *build, bool team) {
        auto &teams = laneTeams();
        if (!team) {
            if (const auto found = teams.find(build); found != teams.end()) {
                // Work of the team that still waits somewhere sees it gone through its guard.
                if (found->second)
                    found->second->deleteLater();
                // Erased now although deleteLater() waits for the event loop, so of() stops
                // finding the team at once.
                teams.erase(found);
            }
            return;
        }
        ExpressLanes *lanes = of(build);
        if (!lanes) {
            lanes = new ExpressLanes(std::make_unique<BuildLaneHost>(*build));
            // The build owns the team, whose host holds a reference to that build; the team goes
            // when the build goes.
            lanes->setParent(build);
            teams[build] = lanes;
        }
        // A repeated call with true keeps the existing team and only saves it again.
        lanes->save();
    });
    hooks.finishLanes.install([](ExpressBuild *build) {
        if (ExpressLanes *lanes = of(build))
            runDetached(lanes->finish(), "express lanes finish");
    });
    hooks.stopLanes.install([](ExpressBuild *build) -> QCoro::Task<void> {
        if (ExpressLanes *lanes = of(build))
            return lanes->stopAll();
        return doneTask();
    });
    hooks.tickLanes.install([](ExpressBuild *build) -> QCoro::Task<void> {
        if (ExpressLanes *lanes = of(build))
            return lanes->tick();
        return doneTask();
    });
    hooks.kickLanes.install([](ExpressBuild *build, bool retryBlocked) -> QCoro::Task<void> {
        if (ExpressLanes *lanes = of(build))
            return lanes->kick(retryBlocked);
        return doneTask();
    });
    hooks.prepareLanesForPlanning.install([](ExpressBuild *build) -> QCoro::Task<void> {
        if (ExpressLanes *lanes = of(build))
            return lanes->prepareForPlan();
        return doneTask();
    });
    hooks.laneSay.install([](ExpressBuild *build, QString lane, QString text) -> QCoro::Task<bool> {
        if (ExpressLanes *lanes = of(build))
            return lanes->say(std::move(lane), std::move(text));
        // Called on the spot to get a finished task holding false; the lambda captures nothing, so
        // the coroutine needs nothing from it later.
        return [] () -> QCoro::Task<bool> { co_return false; }();
    });
    hooks.lanesBlockedReason.install([](const ExpressBuild *build) {
        const ExpressLanes *lanes = of(build);
        return lanes ? lanes->blockedReason() : QString();
    });
    hooks.lanesWorking.install([](const ExpressBuild *build) {
        const ExpressLanes *lanes = of(build);
        return lanes ? lanes->busyLanes() : 0;
    });
    hooks.lanesSummary.install([](const ExpressBuild *build) {
        const ExpressLanes *lanes = of(build);
        return lanes ? lanes->summary() : Json::array();
    });
}
