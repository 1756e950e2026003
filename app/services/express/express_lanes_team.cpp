/*
 * Finds the agent team of a build and passes the build's calls on to its tick, worktrees, status
 * or store. A registry shared by these functions holds the teams under the build's address, and
 * setTeam() is what adds and removes entries. For a build without a team the calls do nothing or
 * give a neutral answer, such as a finished task, false, 0 or an empty list, so callers need not
 * ask first.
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
    // Null has two sources: no entry for the build, or an entry whose team was already destroyed,
    // which the QPointer then shows as null.
    return found == laneTeams().end() ? nullptr : found->second.data();
}

qint64 ExpressLanesTeam::savedAgents(const QString &folder, qint64 version) const { return ExpressLanesStore::savedAgents(folder, version); }

QString ExpressLanesTeam::lanesRoot(const ExpressBuild &build) const
{
    return build.dir().isEmpty() ? QString() : ExpressLanes::lanesRoot(build.dir());
}

void ExpressLanesTeam::setTeam(ExpressBuild &build, bool team)
{
    auto &teams = laneTeams();
    if (!team) {
        if (const auto found = teams.find(&build); found != teams.end()) {
            // Work of the team that still waits somewhere sees it gone through its guard.
            if (found->second)
                found->second->deleteLater();
            // The entry goes at once while deleteLater() waits for the event loop, so of() gives
            // null from here on although the object still exists for a moment.
            teams.erase(found);
        }
        return;
    }
    // Asking for team mode again keeps the running team and its agents; only the save below is
    // repeated.
    ExpressLanes *lanes = ExpressLanes::of(&build);
    if (!lanes) {
        lanes = new ExpressLanes(std::make_unique<BuildLaneHost>(build));
        // The build owns the team from here, so destroying the build destroys the team with it;
        // the registry merely watches it.
        lanes->setParent(&build);
        teams[&build] = lanes;
    }
    lanes->store().save();
}

void ExpressLanesTeam::finish(ExpressBuild &build)
{
    if (ExpressLanes *lanes = ExpressLanes::of(&build))
        runDetached(lanes->worktrees().finish(), "express lanes finish");
}

QCoro::Task<void> ExpressLanesTeam::stop(ExpressBuild &build)
{
    if (ExpressLanes *lanes = ExpressLanes::of(&build))
        return lanes->worktrees().stopAll();
    // A finished task rather than none, so that the caller can await the result in both cases.
    return doneTask();
}

QCoro::Task<void> ExpressLanesTeam::tick(ExpressBuild &build)
{
    if (ExpressLanes *lanes = ExpressLanes::of(&build))
        return lanes->tick();
    return doneTask();
}

QCoro::Task<void> ExpressLanesTeam::kick(ExpressBuild &build, bool retryBlocked)
{
    if (ExpressLanes *lanes = ExpressLanes::of(&build))
        return lanes->kick(retryBlocked);
    return doneTask();
}

QCoro::Task<void> ExpressLanesTeam::prepareForPlanning(ExpressBuild &build)
{
    if (ExpressLanes *lanes = ExpressLanes::of(&build))
        return lanes->worktrees().prepareForPlan();
    return doneTask();
}

QCoro::Task<bool> ExpressLanesTeam::say(ExpressBuild &build, QString lane, QString text)
{
    if (ExpressLanes *lanes = ExpressLanes::of(&build))
        return lanes->say(std::move(lane), std::move(text));
    // The lambda captures nothing, so the coroutine does not depend on the temporary lambda
    // object, which is gone after this statement.
    return []() -> QCoro::Task<bool> { co_return false; }();
}

QString ExpressLanesTeam::blockedReason(const ExpressBuild &build) const
{
    const ExpressLanes *lanes = ExpressLanes::of(&build);
    return lanes ? lanes->status().blockedReason() : QString();
}

int ExpressLanesTeam::working(const ExpressBuild &build) const
{
    const ExpressLanes *lanes = ExpressLanes::of(&build);
    return lanes ? lanes->status().busyLanes() : 0;
}

Json ExpressLanesTeam::summary(const ExpressBuild &build) const
{
    const ExpressLanes *lanes = ExpressLanes::of(&build);
    return lanes ? lanes->status().summary() : Json::array();
}
