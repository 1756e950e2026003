#pragma once

#include "services/agent_sessions/agent_event.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

// The broadcast stream of a session's events. An added event reaches every listener that was
// listening when it was added, in the order added, after the adding step has returned (never from
// inside `add`); a listener that comes later hears only later events. Never closed.
class AgentEventStream : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void(const AgentEvent &)>;

    explicit AgentEventStream(QObject *parent = nullptr);

    // Hears the events added from now on while `context` lives and until `cancel`; returns the
    // subscription's id.
    int listen(QObject *context, Listener listener);
    void cancel(int subscription);
    void add(AgentEvent event);

private:
    struct Subscription {
        int id = 0;
        quint64 from = 0; // the first event number it hears
        QPointer<QObject> context;
        Listener listener;
    };
    struct Queued {
        quint64 number = 0;
        AgentEvent event;
    };

    void deliver();

    QList<Subscription> _subscriptions;
    QList<Queued> _queue;
    quint64 _added = 0;
    int _lastId = 0;
    bool _scheduled = false;
};
