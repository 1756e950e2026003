#pragma once

#include "services/express/express_plan.h"
#include "core/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class ExpressBuild;
class Navigator;

// The working state of one change dialog: the clarification, the accepted plan it touches, the
// chosen disposition, the affected items (in the order they were chosen) and the reason.
struct ExpressChangeDraft {
    QString text;
    QString turn;
    QString revision;
    QString attempt;
    bool noTurn = false;
    int number = 0;
    QList<PlanItem> items;
    LanePlan lanes;
    Json impact = Json::object();
    QStringList selected;
    QString disposition;
    QString reason;
    QString error;
    bool busy = false;

    static ExpressChangeDraft prepare(const Json &change, const Json &version, const QString &plan, const QStringList &missing);
    // The lines of the dialog above the disposition, in order.
    QStringList planLines() const;
    QStringList laneLines() const;
    QStringList impactLines() const;
    void tick(const QString &number, bool on);
    // The error to show before anything is sent, or "" when the decision can go.
    QString refusal() const;
};

// Asks the person who leads the build what to do with a change of the accepted plan (a clarification
// of the platform, or an empty change for a plan that lacks `missingTasks`) and hands the decision to
// the build. True when a decision was saved.
QCoro::Task<bool> decideExpressChange(Navigator *navigator, ExpressBuild *build, Json change, Json version, QStringList missingTasks = {});
