#pragma once

#include "core/json.h"
#include "services/agents/agent_tune.h"
#include "services/express/express_delivery.h"

#include <QString>

#include <qcoro/qcorotask.h>

class ExpressBuild;

// The receipt of one build's version in the project folder, as ExpressDelivery keeps it, and what the
// build reads from it: whether the platform confirmed the build, the task's revision and the agent
// chosen for it. The receipt is ExpressDelivery's; the part keeps nothing of its own.
class ExpressBuildReceipt {
public:
    explicit ExpressBuildReceipt(ExpressBuild &build) : _build(build) {}

    ExpressDelivery delivery() const;
    // The receipt, asked on the UI thread without a read once warmed; empty when broken or there is
    // no folder or version.
    Json state() const;
    // Reads the receipt on a worker when the kept one is not the file's.
    QCoro::Task<void> warm(qint64 version) const;
    // The receipt's phase is "building".
    bool confirmed() const;
    QString activeRevision() const;
    AgentTune agentTune() const;

private:
    ExpressBuild &_build;
};
