#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ExpressScreenState;
struct PlanItem;

// The plan that lost or gained items since it was accepted: the accepted items' count and the numbers
// of those no longer in the current plan.
struct ExpressScopeDifference {
    int accepted = 0;
    QStringList missing;
};

// The tab's view of the version's plan: its items (the local PLAN.md of this device's build, else the
// platform's copy), how they differ from the accepted plan and whether this user may review that.
class ExpressPlanView {
public:
    explicit ExpressPlanView(const ExpressScreenState &tab) : _tab(tab) {}

    QList<PlanItem> items() const;
    std::optional<ExpressScopeDifference> scopeDifference() const;
    // The version builds on this device under this user.
    bool canReviewScope() const;
    // The build awaits approval of the plan of this version.
    bool awaited() const;

private:
    const ExpressScreenState &_tab;
    // The items of the plan text last parsed: a rebuild asks for them several times.
    struct Parse {
        QString text;
        int number = 0;
        std::shared_ptr<const QList<PlanItem>> items;
    };
    mutable Parse _parse;
};
