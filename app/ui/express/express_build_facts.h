#pragma once

#include "services/express/express_plan_review.h"
#include "core/json.h"

#include <QString>

#include <optional>

class ExpressScreenState;
class QWidget;

// What the build step shows, read at the moment of a rebuild from the project's build, its coding
// service, the action journal and this machine's settings. The step is drawn from these alone, so a
// test can set any moment of a build.
struct ExpressBuildFacts {
    // The build.
    bool paused = false;
    bool running = false;
    bool planning = false;
    bool awaitingApproval = false;
    bool hasPlanningTask = false;
    bool queuedChange = false;
    bool foreignAgents = false;
    QString stage;
    QString status;
    // The step's status map: the local one when not empty, else the platform's record of the build.
    Json statusMap = Json::object();
    QString reconcileMessage;
    QString sourceCommit;
    QString agentLabel;
    std::optional<ExpressPlanReview> review;
    int questions = 0;
    // The team: the lanes' blocked reason and whether they are stuck.
    QString blockedReason;
    bool teamStuck = false;
    // The main agent's coding service.
    bool codingBusy = false;
    QString limitText;
    bool stoppedByHand = false;
    // The open journal row of a failed start of this version.
    QString startError;
    // This machine.
    QString deviceId;
    QString folder;
    // The main agent's name in the first version's introduction.
    QString expressAgent;
    // Why the folder's PLAN.md or status.json was refused (a link, a pipe, past its cap); "" when read.
    QString localError;

    static ExpressBuildFacts of(ExpressScreenState *state);
};

namespace expresssteps {

// The build step for these facts: in the plan stage (step 3) or the build stage (step 4).
QWidget *buildStepView(ExpressScreenState *state, const ExpressBuildFacts &facts, QWidget *parent, bool planStage);

} // namespace expresssteps
