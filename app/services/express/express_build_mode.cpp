/*
 * Keeps the agent count and lane prompt of the installed task and hands the resulting mode to a
 * team object, which exists even when one agent works alone.
 */
#include "services/express/express_build_mode.h"

#include "core/worker.h"
#include "services/express/express_build.h"
#include "services/express/express_lanes.h"

#include <algorithm>

ExpressBuildMode::ExpressBuildMode(ExpressBuild &build) : _build(build), _team(std::make_unique<ExpressLanesTeam>()) {}

void ExpressBuildMode::useTeam(std::unique_ptr<ExpressBuildTeam> team)
{
    _team = team ? std::move(team) : std::make_unique<ExpressLanesTeam>();
}

void ExpressBuildMode::set(qint64 agents, const QString &lanePrompt)
{
    // Zero and negative counts become 1, which team() reads as a single agent.
    _agents = std::max<qint64>(1, agents);
    _lanePrompt = lanePrompt;
    // Comes last, because team() is worked out from the two fields set above.
    _team->setTeam(_build, team());
}

QCoro::Task<int> ExpressBuildMode::savedAgents(QString folder) const
{
    const qint64 version = _build.version();
    const ExpressBuildTeam *team = _team.get();
    auto counting = onWorker([team, folder, version] { return team->savedAgents(folder, version); });
    const qint64 saved = co_await std::move(counting);
    co_return int(std::max<qint64>(1, saved));
}
