#pragma once

#include "services/local_run/run_plan.h"

#include <QString>

#include <qcoro/qcorotask.h>

// Which saved run plans this user has already seen and let run on this computer: a plan saved by
// someone else runs commands on this machine, so it is shown in full and confirmed before its first
// run and again whenever its commands change. Kept per project folder in ".trelk/run/approved.json".
class RunPlanApprovals {
public:
    // The plan's commands as the user is asked to confirm them, one per line.
    static QString commands(const RunPlan &plan);
    // Both read and write the file on a worker.
    static QCoro::Task<bool> approved(QString projectDir, QString component, RunPlan plan);
    // Best effort: a file that cannot be written only means the question comes again.
    static QCoro::Task<void> approve(QString projectDir, QString component, RunPlan plan);
};
