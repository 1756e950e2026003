#pragma once

#include "core/notifier.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// What a caller says about the agent it registers; a text not given is "".
struct AgentRunInfo {
    QString agent; // the engine id
    QString model;
    QString effort;
    QString work;    // the AI work key
    QString context; // one line on what the agent works on
    QString dir;     // accepted for the callers' convenience and not kept
};

// One agent the program started and that still lives. Fixed once registered; only its callbacks
// report what changes.
struct AgentRun {
    using PidSource = std::function<std::optional<qint64>()>;
    using BusySource = std::function<bool()>;
    using Stopper = std::function<QCoro::Task<void>()>;

    int id = 0;
    QString agent;
    QString model;
    QString effort;
    QString work;
    QString context;
    QDateTime started;
    // The current process id; nothing for an agent without a process (yet).
    PidSource pid;
    // Working on a turn now, or waiting for the next one.
    BusySource busy;
    Stopper stop;
};

using AgentRunRef = std::shared_ptr<const AgentRun>;

// Every agent that the program runs on this computer, whichever feature started it: each run
// registers right before its agent starts and removes itself however its work ends.
class AgentRegistry : public Notifier {
    Q_OBJECT
public:
    static AgentRegistry &instance();
    using Notifier::Notifier;

    // Gives the run the next id (from 1, never reused) and the current time, appends it and notifies.
    AgentRunRef add(AgentRunInfo info, AgentRun::PidSource pid, AgentRun::BusySource busy, AgentRun::Stopper stop);
    // Removes the run and notifies when it is listed; nothing otherwise (also for a null run).
    void remove(const AgentRunRef &run);
    // In registration order.
    QList<AgentRunRef> runs() const { return _runs; }

    // Logs the stop, runs the run's own stop (its failure is ignored), ends what is left of its
    // process tree and removes the run: the run is gone from the list only once its processes are.
    QCoro::Task<void> stop(AgentRunRef run);
    // Stops the runs listed now, one after the other, and returns how many they were.
    QCoro::Task<int> stopAll();

private:
    QList<AgentRunRef> _runs;
    int _nextId = 1;
};
