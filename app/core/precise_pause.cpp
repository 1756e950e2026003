/*
 * Suspends the caller until a precise single-shot timer, held in the coroutine's frame, fires.
 */
#include "core/precise_pause.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

QCoro::Task<void> precisePause(std::chrono::milliseconds length)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(length);
    co_await &timer;
}
