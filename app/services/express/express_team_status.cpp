/*
 * Describes what the main agent and its lanes are doing, as lines of text, JSON rows and maps
 * keyed by item number. The methods only read: the plan gives titles and item states, the lane
 * agents their own progress, and `_turnRuns` tells whether an agent is at work right now.
 * `summary` brings the lines together, with the main agent first and the lanes after it.
 */
#include "services/express/express_lanes.h"

#include "services/coding_chats/coding_service.h"

bool LaneWork::moving() const
{
    return state == QLatin1String("working") || state == QLatin1String("asking") || state == QLatin1String("merging");
}

QString ExpressLanes::_planTitle(const QString &number) const
{
    const LaneItem *entry = plan.item(number);
    return entry ? entry->title : QString();
}

QString ExpressLanes::mainItem() const
{
    // The prefix "item:" has 5 characters, so "item:3" gives "3". A task of another form gives an
    // empty string.
    return task.startsWith(QLatin1String("item:")) ? task.mid(5) : QString();
}

QString ExpressLanes::mainLine() const
{
    static const QStringList noted{QStringLiteral("limit"), QStringLiteral("stuck"), QStringLiteral("asking"), QStringLiteral("login"),
                                   QStringLiteral("stopped")};
    // In these states the note wins, even while a turn runs or a task is set.
    if (noted.contains(state))
        return note;
    if (!_turnRuns(main()) && task.isEmpty())
        return note;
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
    // Any other state is described by the agent's own note, which may be empty; `laneLine` allows
    // for that.
    return agent.note;
}

} // namespace

QString ExpressLanes::laneLine(const LaneAgent &agent) const
{
    const QString line = laneStateLine(agent, agent.item.isEmpty() ? QString() : _planTitle(agent.item));
    if (agent.kept.isEmpty())
        return line;
    const QString kept = QStringLiteral("свои правки дорожки оставлены: ") + agent.kept.join(QStringLiteral(", "));
    return line.isEmpty() ? kept : line + QStringLiteral("; ") + kept;
}

Json ExpressLanes::summary() const
{
    Json entries = Json::array();
    Json own = Json::object();
    // The empty id marks the main agent's row. It has no "done" or "total", unlike the lanes'
    // rows.
    own["id"] = "";
    own["title"] = json::str(mainTitle);
    own["state"] = json::str(state);
    own["item"] = json::str(mainItem());
    own["note"] = json::str(mainLine());
    entries.push_back(own);
    for (const auto &agent : _laneAgents) {
        const QList<LaneItem> items = plan.of(agent->id);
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

QString ExpressLanes::blockedReason() const
{
    const QStringList blocking = plan.blockingItems();
    // A reason is given only when work has come to a halt: something blocks, the main agent has
    // neither a turn nor a task, and no lane has a turn running.
    if (blocking.isEmpty() || _turnRuns(main()) || !task.isEmpty())
        return {};
    for (const auto &agent : _laneAgents)
        if (_turnRuns(*agent->service))
            return {};
    return QStringLiteral("Оставшиеся задачи ждут заблокированные пункты: ") + blocking.join(QStringLiteral(", ")) + QLatin1Char('.');
}

QMap<QString, LaneWork> ExpressLanes::activeItems() const
{
    QMap<QString, LaneWork> active;
    if (const QString own = mainItem(); !own.isEmpty())
        active.insert(own, LaneWork{mainTitle, state});
    // Lanes are inserted after the main agent, so if both hold the same number, the lane's entry
    // replaces the main one.
    for (const auto &agent : _laneAgents)
        if (!agent->item.isEmpty())
            active.insert(agent->item, LaneWork{agent->title, agent->state});
    return active;
}

QMap<QString, QString> ExpressLanes::readyItems() const
{
    QMap<QString, QString> waiting;
    for (const auto &agent : _laneAgents)
        for (const QString &number : agent->ready.keys()) {
            const LaneItem *entry = plan.item(number);
            // Skips numbers the plan no longer has and items it has already moved on, so only work
            // still waiting is listed.
            if (entry && entry->state == QLatin1String("todo"))
                waiting.insert(number, agent->title);
        }
    return waiting;
}

int ExpressLanes::busyLanes() const
{
    int busy = 0;
    // Counts running turns, not the lanes' state texts, and leaves the main agent out.
    for (const auto &agent : _laneAgents)
        if (_turnRuns(*agent->service))
            ++busy;
    return busy;
}
