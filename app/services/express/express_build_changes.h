#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class ExpressBuild;
struct CodingSendOptions;

// Messages to one build's agent and the plan changes they lead to. A queued change waits in the receipt
// for the end of the agent's turn; applying it installs the platform's new kit and asks for the new plan.
// What a change is doing is the build's phase; the queued change itself is in the receipt.
class ExpressBuildChanges {
public:
    explicit ExpressBuildChanges(ExpressBuild &build) : _build(build) {}

    QCoro::Task<bool> say(QString text, QString lane = {});
    QCoro::Task<bool> askAgent(QString text, QString label);
    QCoro::Task<bool> instruct(QString text, QString label);
    std::optional<Json> queuedChange() const;
    // A change is applied now or waits in the receipt.
    bool waitingForChange() const;
    QCoro::Task<void> decideChange(QString turnId, QString disposition, QStringList affectedTasks, QString reason, QString attemptId,
                                   QString revision);
    QCoro::Task<void> cancelQueuedChange();
    QCoro::Task<void> retryQueuedChange();
    QCoro::Task<void> applyQueuedChange();

private:
    // A refused message: the text in the build's error, the listeners told; false.
    bool _refused(const QString &error);
    // Sends `text` as the agent's task; false when the build went, or refused with the status the service then shows.
    QCoro::Task<bool> _sendTask(QString text, CodingSendOptions options);

    ExpressBuild &_build;
};
