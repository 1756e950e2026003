#pragma once

#include "services/express/express_delivery.h"
#include "core/files.h"
#include "core/json.h"
#include "services/express/express_plan_review.h"

#include <QMetaObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ExpressBuild;

// The plan stage of one build: the agent drafts PLAN.md, each new draft goes once to the platform's
// check, and the user's approval commits the plan, tells the platform to start and hands the agent its
// task. It keeps PLAN.md as last read (read again on a worker only once its stamp changes), the watch
// of the planning turn and the draft last checked with its review.
class ExpressBuildPlan {
public:
    explicit ExpressBuildPlan(ExpressBuild &build) : _build(build) {}

    struct PlanDraft {
        QString scope; // the settings' account: server and e-mail
        QString attempt;
        QString device;
        QString folder;
        QString revision;
        QString plan;
        qint64 version = 0;
        bool operator==(const PlanDraft &) const = default;
    };
    QCoro::Task<bool> planPrepared(QString feedback = {});
    QCoro::Task<void> reviewPlan();
    std::optional<ExpressPlanReview> planReview() const;
    QCoro::Task<bool> approvePlan(std::optional<ExpressPlanRepair> repair = std::nullopt);
    void recordPlanResult(std::optional<qint64> attemptKey, qint64 version);
    bool hasPlanningTask() const;
    bool awaitingPlanApproval() const;
    // PLAN.md as the build last read it (each tick, and when a planning turn ends); the UI shows this
    // rather than reading the file.
    const QString &keptPlan() const { return _planRead; }
    // Reads PLAN.md on a worker when its stamp changed, notifying on a change; gives the text.
    QCoro::Task<QString> refreshPlan();
    QString acceptedPlan(const Json &version) const;

private:
    std::optional<PlanDraft> _planDraft() const;
    QCoro::Task<std::optional<ExpressPlanReview>> _checkDraft(PlanDraft draft);
    QCoro::Task<bool> _approvePlan(ExpressDelivery delivery, Json current, std::optional<ExpressPlanRepair> repair);
    // What one approval started from: after each wait it goes on only while the build still shows it.
    struct Approval {
        ExpressDelivery delivery;
        QString folder;
        qint64 version = 0;
        int generation = 0;
        QString attempt;
        QString revision;
        std::optional<ExpressPlanRepair> offered;
    };
    bool _approvalCurrent(const Approval &approval) const;
    // The build environment's check; a failure is reported in the journal and thrown.
    QCoro::Task<Json> _checkEnvironment(Approval approval);
    // The offered repair applied to PLAN.md once the platform checks the same draft again; none when the build went.
    QCoro::Task<std::optional<QString>> _repairPlan(Approval approval, std::optional<PlanDraft> draft, QString plan, QString branch);
    // Commits the approved plan, tells the platform to start and hands the agent its task.
    QCoro::Task<bool> _launchApproved(Approval approval, Json receipt, QString plan, QString planCommit, std::optional<QString> pinnedPlan,
                                      std::optional<QString> publication);
    struct PlanAsk {
        qint64 version = 0;
        QString revision;
        QString attempt;
        std::shared_ptr<bool> delivered;
    };
    // The planning turn ended: the plan is read on a worker, then judged.
    void _planFinished(const PlanAsk &asked);
    QCoro::Task<void> _planFinishedRead(PlanAsk asked);
    void _planFinishedNow(const PlanAsk &asked);
    void _stopWatching();

    ExpressBuild &_build;
    files::Stamp _planStamp;
    QString _planRead;
    QMetaObject::Connection _planWatch;
    QMetaObject::Connection _planEngineGone;
    std::optional<PlanDraft> _checkedDraft;
    std::optional<ExpressPlanReview> _checkedReview;
};
