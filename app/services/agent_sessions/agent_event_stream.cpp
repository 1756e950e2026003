/*
 * Queues events and hands them to listeners from a later turn of the event loop. Events and
 * subscriptions share one counter, which decides who hears what. Listeners may change the
 * subscriptions or destroy the stream while it delivers.
 */
#include "services/agent_sessions/agent_event_stream.h"

#include <QMetaObject>

AgentEventStream::AgentEventStream(QObject *parent) : QObject(parent) {}

int AgentEventStream::listen(QObject *context, Listener listener)
{
    // `_added` is the number the next event will get: after events 0 to 2 it is 3, so event 2,
    // even if still queued, is not heard.
    _subscriptions.append({++_lastId, _added, context, std::move(listener)});
    return _lastId;
}

void AgentEventStream::cancel(int subscription)
{
    _subscriptions.removeIf([subscription](const Subscription &s) { return s.id == subscription; });
}

void AgentEventStream::add(AgentEvent event)
{
    _queue.append({_added++, std::move(event)});
    if (_scheduled)
        return;
    // One pending call serves every event queued before it runs.
    _scheduled = true;
    QMetaObject::invokeMethod(this, &AgentEventStream::deliver, Qt::QueuedConnection);
}

void AgentEventStream::deliver()
{
    _scheduled = false;
    const QPointer<AgentEventStream> self(this);
    // A listener may add events (they follow in this round), cancel, or end the session and this stream.
    while (!_queue.isEmpty()) {
        const Queued queued = _queue.takeFirst();
        // A copy, since a listener may subscribe or cancel during the loop.
        const QList<Subscription> listeners = _subscriptions;
        for (const Subscription &subscription : listeners) {
            if (subscription.from > queued.number || !subscription.context)
                continue;
            // Cancelled by an earlier listener of this event: it hears no more.
            const bool stillListening = std::any_of(_subscriptions.cbegin(), _subscriptions.cend(),
                                                    [&](const Subscription &s) { return s.id == subscription.id; });
            if (!stillListening)
                continue;
            subscription.listener(queued.event);
            if (!self)
                return;
        }
    }
    _subscriptions.removeIf([](const Subscription &s) { return !s.context; });
}
