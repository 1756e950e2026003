#pragma once

#include "core/json.h"
#include "services/agents/agent_resume.h"

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ExpressBuild;

// Usage limits and failed turns of one build: what ties a continuation or a retried turn to one moment
// of the build ("" names the main agent), the readying of a due continuation and the user's retry.
class ExpressBuildUsageLimits {
public:
    explicit ExpressBuildUsageLimits(ExpressBuild &build) : _build(build) {}
    // The coding chats' hooks for checkpoints and due continuations; the build's hooks install them.
    static void installHooks();

    QCoro::Task<Json> retryCheckpoint(QString lane);
    QCoro::Task<Json> limitCheckpoint(QString lane);
    QCoro::Task<ResumeDelivery> prepareLimitContinuation(ContinuationPtr continuation);
    QList<ContinuationPtr> continuations() const;
    bool waitingForLimit(const QString &lane) const;
    QCoro::Task<void> retryFailedTurn(Json row);
    bool preparingContinuation() const { return _preparingContinuation; }
    bool retryingLane(const QString &lane) const { return _retryingLanes.contains(lane); }

private:
    // What a checkpoint reads: the version's receipt and the agent's status, both read on a worker.
    struct CheckpointFiles {
        Json receipt;
        Json status;
    };
    QCoro::Task<std::optional<CheckpointFiles>> _checkpointFiles();
    Json _retryCheckpoint(const QString &lane, const CheckpointFiles &read) const;
    QCoro::Task<ResumeDelivery> _prepareContinuation(ContinuationPtr continuation);
    QCoro::Task<void> _retryFailedTurn(Json row, QString lane);

    ExpressBuild &_build;
    // One preparation at a time.
    bool _preparingContinuation = false;
    QSet<QString> _retryingLanes;
};
