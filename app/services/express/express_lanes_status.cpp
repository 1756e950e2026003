/*
 * Turns the team's current state into what the build shows: status lines, a summary list, the
 * blocked reason and maps of items in work or ready. It changes nothing and keeps no results,
 * reading the plan, the tasks and the agents of its ExpressLanes afresh on each call. Some answers
 * also steer work, as kick() asks blockedReason() before it instructs the main agent.
 */
#include "services/express/express_lanes_status.h"

#include "services/coding_chats/coding_service.h"
#include "services/express/express_lanes.h"

bool LaneWork::moving() const
{
    return state == QLatin1String("working") || state == QLatin1String("asking") || state == QLatin1String("merging");
}

QString ExpressLanesStatus::_planTitle(const QString &number) const
{
    const LaneItem *entry = _lanes.plan.item(number);
    // A number the plan no longer has gives an empty title instead of a null access.
    return entry ? entry->title : QString();
}

QString ExpressLanesStatus::mainItem() const
{
    // Task "item:3" gives "3", as the prefix is five characters long; a task of another kind gives
    // an empty text.
    return _lanes.task.startsWith(QLatin1String("item:")) ? _lanes.task.mid(5) : QString();
}

QString ExpressLanesStatus::mainLine() const
{
    static const QStringList noted{QStringLiteral("limit"), QStringLiteral("stuck"), QStringLiteral("asking"), QStringLiteral("login"),
                                   QStringLiteral("stopped")};
    // In these states the note explains why work waits, so it wins over the task line even when a
    // task is set.
    if (noted.contains(_lanes.state))
        return _lanes.note;
    if (!_lanes._turnRuns(_lanes.main()) && _lanes.task.isEmpty())
        return _lanes.note;
    return _taskLine();
}

namespace {

QString laneStateLine(const LaneAgent &agent, const QString &title)
{
    if (agent.state == QLatin1String("working"))
        return agent.item.isEmpty() ? QStringLiteral("работает") : QStringLiteral("пункт ") + agent.item + QStringLiteral(": ") + title;
    if (agent.state == QLatin1String("done"))
        return QStringLiteral("своё сделал, всё влито");
    if (agent.state == QLatin1String("idle"))
        return QStringLiteral("ждёт поручения");
    // The remaining states, such as "stuck" or "limit", have no wording of their own and show the
    // agent's note.
    return agent.note;
}

} // namespace

QString ExpressLanesStatus::laneLine(const LaneAgent &agent) const
{
    const QString line = laneStateLine(agent, agent.item.isEmpty() ? QString() : _planTitle(agent.item));
    // Kept changes are added in any state, and stand alone when the state gives no line.
    if (agent.kept.isEmpty())
        return line;
    const QString kept = QStringLiteral("свои правки дорожки оставлены: ") + agent.kept.join(QStringLiteral(", "));
    return line.isEmpty() ? kept : line + QStringLiteral("; ") + kept;
}

Json ExpressLanesStatus::summary() const
{
    Json entries = Json::array();
    Json own = Json::object();
    // The main agent comes first with an empty id, the same id by which say() addresses it.
    own["id"] = "";
    own["title"] = json::str(_lanes.mainTitle);
    own["state"] = json::str(_lanes.state);
    own["item"] = json::str(mainItem());
    own["note"] = json::str(mainLine());
    entries.push_back(own);
    for (const auto &agent : _lanes._laneAgents) {
        const QList<LaneItem> items = _lanes.plan.of(agent->id);
        qint64 done = 0;
        for (const LaneItem &entry : items)
            if (entry.state != QLatin1String("todo") || agent->done.contains(entry.number))
                ++done;
        Json line = Json::object();
        line["id"] = json::str(agent->id);
        line["title"] = json::str(agent->title);
        line["state"] = json::str(agent->state);
        line["item"] = json::str(agent->item);
        line["done"] = done;
        line["total"] = qint64(items.size());
        line["note"] = json::str(laneLine(*agent));
        entries.push_back(line);
    }
    return entries;
}

QString ExpressLanesStatus::blockedReason() const
{
    const QStringList blocking = _lanes.plan.blockingItems();
    // Blocking items matter only when nothing moves: a running turn or a task of the main agent
    // may still clear them, so the reason stays empty.
    if (blocking.isEmpty() || _lanes._turnRuns(_lanes.main()) || !_lanes.task.isEmpty())
        return {};
    for (const auto &agent : _lanes._laneAgents)
        if (_lanes._turnRuns(*agent->service))
            return {};
    return QStringLiteral("Оставшиеся задачи ждут заблокированные пункты: ") + blocking.join(QStringLiteral(", ")) + QLatin1Char('.');
}

QMap<QString, LaneWork> ExpressLanesStatus::activeItems() const
{
    QMap<QString, LaneWork> active;
    if (const QString own = mainItem(); !own.isEmpty())
        active.insert(own, LaneWork{_lanes.mainTitle, _lanes.state});
    for (const auto &agent : _lanes._laneAgents)
        if (!agent->item.isEmpty())
            active.insert(agent->item, LaneWork{agent->title, agent->state});
    return active;
}

QMap<QString, QString> ExpressLanesStatus::readyItems() const
{
    QMap<QString, QString> waiting;
    for (const auto &agent : _lanes._laneAgents)
        for (const QString &number : agent->ready.keys()) {
            const LaneItem *entry = _lanes.plan.item(number);
            if (entry && entry->state == QLatin1String("todo"))
                waiting.insert(number, agent->title);
        }
    return waiting;
}

// Counts lanes with a running turn, whatever their state text says; the main agent isn't included.
int ExpressLanesStatus::busyLanes() const
{
    int busy = 0;
    for (const auto &agent : _lanes._laneAgents)
        if (_lanes._turnRuns(*agent->service))
            ++busy;
    return busy;
}
