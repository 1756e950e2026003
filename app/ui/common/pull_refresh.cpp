/*
 * Watches the wheel events of a scroll area's viewport and calls the refresh handler once enough
 * upward turning has gathered at the top.
 */
#include "ui/common/pull_refresh.h"

#include "services/platform_client/telemetry.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

PullRefresh::PullRefresh(QAbstractScrollArea *area, QString action, std::function<void()> refresh)
    : QObject(area), _area(area), _action(std::move(action)), _refresh(std::move(refresh))
{
    area->viewport()->installEventFilter(this);
}

bool PullRefresh::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _area->viewport() || event->type() != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
    QScrollBar *bar = _area->verticalScrollBar();
    // Turning down, or not yet being at the top, drops what was gathered and lets the list scroll
    // as usual.
    if (delta <= 0 || bar->value() > bar->minimum()) {
        _pulled = 0;
        return QObject::eventFilter(watched, event);
    }
    if (!_lastPull.isValid() || _lastPull.elapsed() > 800)
        _pulled = 0;
    _lastPull.start();
    _pulled += delta;
    // With 120 per notch, the third reaches 360; the sum restarts before the handler runs.
    if (_pulled >= threshold) {
        _pulled = 0;
        Telemetry::tap(_action);
        _refresh();
    }
    return true;
}
