#pragma once

#include "services/express/express_build_team.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class ExpressBuild;

// Whether one build runs one agent or a team: the agent count and the lanes' prompt the installed task
// set, and the team that runs the lanes (the program's, or one a test hands in).
class ExpressBuildMode {
public:
    explicit ExpressBuildMode(ExpressBuild &build);

    bool team() const { return _agents > 1 && !_lanePrompt.isEmpty(); }
    qint64 agents() const { return _agents; }
    const QString &lanePrompt() const { return _lanePrompt; }
    // Takes the installed task's mode; the team is made, or dropped, with it.
    void set(qint64 agents, const QString &lanePrompt);
    // How many agents a build that goes on takes: the lane count its folder keeps for the version
    // (lanes.json, read on a worker), at least one.
    QCoro::Task<int> savedAgents(QString folder) const;

    ExpressBuildTeam &lanesTeam() const { return *_team; }
    // `useTeam(nullptr)` puts the program's team back.
    void useTeam(std::unique_ptr<ExpressBuildTeam> team);

private:
    ExpressBuild &_build;
    std::unique_ptr<ExpressBuildTeam> _team;
    qint64 _agents = 1;
    QString _lanePrompt;
};
