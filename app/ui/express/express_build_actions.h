#pragma once

#include "services/agents/agent_tune.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class ExpressScreenState;

// The express tab's operations of the build step: the start dialog and its engines, the plan's retry,
// approval and scope review, the lift of a pause, the take-over and the reconciliation. Each runs
// through the tab's `_act`.
class ExpressBuildActions {
public:
    explicit ExpressBuildActions(ExpressScreenState &tab) : _tab(tab) {}

    QCoro::Task<void> startBuild();
    // The engines the start dialog offers, the tune's own first.
    static QStringList engineChoices(const AgentTune &tune);
    // How many agents the build takes: the tab's pick, else the platform's number, else one.
    int agentsPick() const;
    QCoro::Task<void> retryPlan();
    QCoro::Task<void> reviewPlanScope();
    QCoro::Task<void> approvePlan(bool repaired);
    QCoro::Task<void> unpause();
    QCoro::Task<void> takeOver(QString restorePoint);
    QCoro::Task<void> reconcile();

private:
    ExpressScreenState &_tab;
};
