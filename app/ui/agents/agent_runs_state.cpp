/*
 * Tracks which agent runs are being stopped and builds the texts shown for a run. Both stop
 * coroutines mark ids as stopping, notify, await the registry, then unmark and notify again, so
 * listeners hear of the start and the end. The text helpers are static and get the current time as
 * an argument.
 */
#include "ui/agents/agent_runs_state.h"

#include "core/dates.h"
#include "services/agents/agent_engines.h"
#include "services/agents/ai_routing.h"

#include <QPointer>
#include <QStringList>

AgentRunsState::AgentRunsState(AgentRegistry &registry, QObject *parent)
    : Notifier(parent)
    , _registry(registry)
{
    connect(&_registry, &AgentRegistry::changed, this, &AgentRunsState::notifyChanged);
}

QCoro::Task<void> AgentRunsState::stop(AgentRunRef run)
{
    // A null run or one already being stopped is ignored, so a second press does not reach the
    // registry.
    if (!run || _stopping.contains(run->id))
        co_return;
    // The object may be destroyed during the await, so members are touched afterwards only while
    // this pointer is still set.
    QPointer<AgentRunsState> self(this);
    const int id = run->id;
    _stopping.insert(id);
    notifyChanged();
    auto stopping = _registry.stop(run);
    co_await std::move(stopping);
    if (!self)
        co_return;
    _stopping.remove(id);
    notifyChanged();
}

QCoro::Task<void> AgentRunsState::stopAll()
{
    if (_stoppingAll)
        co_return;
    QPointer<AgentRunsState> self(this);
    // Set before the await, so a second call returns at once.
    _stoppingAll = true;
    for (const AgentRunRef &run : _registry.runs())
        _stopping.insert(run->id);
    notifyChanged();
    auto stopping = _registry.stopAll();
    co_await std::move(stopping);
    if (!self)
        co_return;
    _stopping.clear();
    _stoppingAll = false;
    notifyChanged();
}

QString AgentRunsState::title(const AgentRun &run)
{
    return AgentEngines::label(run.agent) + QStringLiteral(" · ") + AiRouting::titleOf(run.work);
}

QString AgentRunsState::detail(const AgentRun &run, bool busy, std::optional<qint64> pid, const QDateTime &now)
{
    QStringList parts{QStringLiteral("модель: ") + (run.model.isEmpty() ? QStringLiteral("по умолчанию агента") : run.model)};
    if (!run.effort.isEmpty())
        parts << QStringLiteral("усилие: ") + run.effort;
    parts << (busy ? QStringLiteral("работает") : QStringLiteral("ждёт хода"));
    parts << startText(run.started, now);
    if (pid)
        parts << QStringLiteral("pid ") + QString::number(*pid);
    return parts.join(QStringLiteral(" · "));
}

QString AgentRunsState::startText(const QDateTime &started, const QDateTime &now)
{
    // A start later than now counts as 0, and seconds are cut off: 119 s is 1 minute.
    const qint64 minutes = std::max<qint64>(0, started.secsTo(now) / 60);
    return QStringLiteral("с ") + started.toString(dates::clock) + QStringLiteral(" (") + elapsedText(minutes)
         + QLatin1Char(')');
}

QString AgentRunsState::elapsedText(qint64 minutes)
{
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" мин");
    // 135 minutes give 2 hours and 15 minutes.
    return QString::number(minutes / 60) + QStringLiteral(" ч ") + QString::number(minutes % 60) + QStringLiteral(" мин");
}
