#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

class ExpressBuild;

// What a build asks of its agent team: the saved agent count, the lanes root, making and dropping the
// team with the build's mode, its ticks, messages, finish and stop, its blocked reason, busy lanes and
// summary. The build holds one; `ExpressLanesTeam` (express_lanes.h) is the program's, a test may hand
// the build its own through `ExpressBuild::useTeam`.
class ExpressBuildTeam {
public:
    virtual ~ExpressBuildTeam() = default;
    // The lane count saved in the folder for the version; runs on a worker.
    virtual qint64 savedAgents(const QString &folder, qint64 version) const = 0;
    // The folder that holds the lanes' worktrees; "" when there is none.
    virtual QString lanesRoot(const ExpressBuild &build) const = 0;
    // Team mode: the team is made, or dropped, with the build's mode.
    virtual void setTeam(ExpressBuild &build, bool team) = 0;
    virtual QCoro::Task<void> kick(ExpressBuild &build, bool retryBlocked) = 0;
    // Readies the folder for the planning turn.
    virtual QCoro::Task<void> prepareForPlanning(ExpressBuild &build) = 0;
    // A team message to a lane ("" for the main agent); true when it went out.
    virtual QCoro::Task<bool> say(ExpressBuild &build, QString lane, QString text) = 0;
    virtual QCoro::Task<void> tick(ExpressBuild &build) = 0;
    virtual void finish(ExpressBuild &build) = 0;
    virtual QCoro::Task<void> stop(ExpressBuild &build) = 0;
    virtual QString blockedReason(const ExpressBuild &build) const = 0;
    virtual int working(const ExpressBuild &build) const = 0;
    virtual Json summary(const ExpressBuild &build) const = 0;
};
