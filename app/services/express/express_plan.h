#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The version plan "PLAN.md" as the build agent writes it: one section per version, a checklist of
// numbered items with optional field lines, and in team mode lane headings and "после" lines.
// Parsing is one pass over the text; nothing is cached, so callers parse again whenever they need it.

// One checklist item of a version section.
struct PlanItem {
    QString scenarios; // the field line "сценарии"
    QString criterion; // "критерий"
    QString owner;     // "владелец"
    QString title;     // the text after the check box, without "**"
    QString number;    // the leading digits; for a bullet "" or, when asked, its position
    QString state;     // "todo", "done" or "blocked"
    QString check;     // "проверка": the check command or procedure
};

// One checklist item as the lane plan sees it; its number (or position) is its id.
struct LaneItem {
    QString number;
    QString title;
    QString state;
    QString lane;      // lower-case lane id; "" for the main agent's items
    QStringList after; // item numbers of the "после" line, in order
    bool afterAll = false; // the "после" line says "все": waits for every lane item
};

struct LaneInfo {
    QString id;
    QString title;
};

struct LanePlan {
    QList<LaneItem> items;
    QList<LaneInfo> lanes; // in the order of each lane's first heading

    // The first item with this number; null when none.
    const LaneItem *item(const QString &number) const;
    QList<LaneItem> of(const QString &lane) const;
    // The item exists and is done or blocked.
    bool closed(const QString &number) const;
    // There are items and none is still to do.
    bool finished() const;
    // The numbers the item still waits for, then "все пункты дорожек" when it waits for every lane item
    // and one is not done; `localDone` counts as done what the plan does not show yet.
    QStringList unmet(const LaneItem &item, const QSet<QString> &localDone = {}) const;
    // Blocked items that some open item waits for.
    QStringList blockingItems() const;
};

// The section of `version`: under its first heading down to the next heading of the same or a higher
// level; the whole text when no heading names any version; "" when only other versions have one.
QString planSection(const QString &text, int version);
QList<PlanItem> parsePlan(const QString &text, int version, bool numberBullets = false);
LanePlan parseLanePlan(const QString &text, int version);
// The index of the item that the agent's "current" text names, else the first open one; -1 when none.
int currentPlanItem(const QList<PlanItem> &items, const QString &current);
