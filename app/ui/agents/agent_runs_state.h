#pragma once

#include "core/notifier.h"
#include "services/agents/agent_registry.h"

#include <QDateTime>
#include <QList>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <optional>

// The running-agents panel's working data: the registry's runs and the ones being stopped from here,
// whose stop buttons give way to a progress circle so that a second press cannot stop them again.
class AgentRunsState : public Notifier {
    Q_OBJECT
public:
    explicit AgentRunsState(AgentRegistry &registry, QObject *parent = nullptr);

    QList<AgentRunRef> runs() const { return _registry.runs(); }
    bool stopping(int id) const { return _stopping.contains(id); }
    bool stoppingAll() const { return _stoppingAll; }

    QCoro::Task<void> stop(AgentRunRef run);
    QCoro::Task<void> stopAll();

    // The engine's label and the title of the run's AI work.
    static QString title(const AgentRun &run);
    // Model, effort, busy or waiting, the start and the process id, joined by " · ".
    static QString detail(const AgentRun &run, bool busy, std::optional<qint64> pid, const QDateTime &now);
    // "с HH:mm (" + the elapsed time + ")".
    static QString startText(const QDateTime &started, const QDateTime &now);
    // Whole minutes under an hour, else hours and the minutes left.
    static QString elapsedText(qint64 minutes);

private:
    AgentRegistry &_registry;
    QSet<int> _stopping;
    bool _stoppingAll = false;
};
