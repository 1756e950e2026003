#pragma once

#include "core/json.h"

#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <optional>

class ExpressBuild;

// The numbered status reports of one build: each report queued in the folder, the delivery run that
// sends the queue to the platform (one at a time, retried on a timer while reports wait), the check of
// a finished result against the agent's commit and whether that commit reached the remote branch.
class ExpressBuildReports {
public:
    explicit ExpressBuildReports(ExpressBuild &build);

    // Queues the build's status as a report at `head` (the folder's HEAD when empty); false when none is queued.
    QCoro::Task<bool> post(QString head = {}, QString previous = {});
    // Sends what waits; a caller that finds a run under way waits for its end.
    QCoro::Task<void> retryReports();
    QCoro::Task<bool> matchesBuildResult(QString head, qint64 version, Json status, QString report, QString plan, QString planPath);
    // The key of an agent's note that git refused it the index lock; empty for any other status.
    static QString gitDenial(const std::optional<Json> &status);
    QCoro::Task<void> checkPublication(QString commit);
    // The agent's own status at `head` queued and sent, when it belongs to this attempt.
    QCoro::Task<void> postLocalCheckpoint(QString head);
    // Whether reports wait in the queue, as last looked at on a worker: the UI thread reads no folder.
    bool pendingReports() const { return _reportsPending; }
    // Looks at the queue on a worker and keeps the answer.
    QCoro::Task<bool> pendingReportsNow();
    bool running() const { return _reportRunning; }
    const QString &publicationChecked() const { return _publicationChecked; }
    void forgetPublication() { _publicationChecked.clear(); }
    bool retryArmed() const { return _reportTimer.isActive(); }
    void stopRetry() { _reportTimer.stop(); }

private:
    // REPORT.md of the folder; "" when there is none.
    QString readReport() const;
    QCoro::Task<void> _sendReport(Json status, QString report, qint64 version, QString folder);
    QCoro::Task<void> _deliveryRun();

    ExpressBuild &_build;
    QString _publicationChecked;
    bool _reportRunning = false;
    bool _reportsPending = false;
    QTimer _reportTimer;
};
