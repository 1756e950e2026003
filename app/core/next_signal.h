#pragma once

#include "core/wake.h"

#include <QObject>
#include <qcoro/qcorotask.h>

// Waits for the next `signal` of `sender`, resumed straight from it. Awaiting the signal through a
// queued resumption can reach a waiter that is already gone when the signal comes twice in one turn.
template <typename Sender, typename Signal>
QCoro::Task<void> nextSignal(Sender *sender, Signal signal)
{
    Wake woken;
    const QMetaObject::Connection waiting = QObject::connect(sender, signal, sender, [&woken] { woken.fire(); });
    co_await woken.wait();
    QObject::disconnect(waiting);
}
