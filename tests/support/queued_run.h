#pragma once

#include "test_env.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <memory>

namespace testenv {

// Runs the event loop until what was queued before the call (queued calls, zero-time timers) has run,
// at most `timeoutMs`: the wait of a check that nothing more comes of work already queued.
inline bool queuedRun(int timeoutMs = 5000)
{
    // A zero-time timer after the ones already started, then a queued call after what they queued.
    const auto ran = std::make_shared<bool>(false);
    QTimer::singleShot(0, QCoreApplication::instance(), [ran] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [ran] { *ran = true; }, Qt::QueuedConnection);
    });
    return waitFor([ran] { return *ran; }, timeoutMs);
}

} // namespace testenv
