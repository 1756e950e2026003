#include "core/throttled_listenable.h"

#include <QMetaMethod>

ThrottledListenable::ThrottledListenable(const QList<const Notifier *> &sources, QObject *parent)
    : Notifier(parent)
{
    _timer.setSingleShot(true);
    // A coarse timer may fire early; the period must never be shorter than the interval.
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setInterval(interval);
    connect(&_timer, &QTimer::timeout, this, &ThrottledListenable::flush);
    for (const Notifier *source : sources)
        addSource(source, &Notifier::changed);
}

ThrottledListenable::~ThrottledListenable()
{
    if (_attached)
        detach();
}

void ThrottledListenable::connectNotify(const QMetaMethod &signal)
{
    if (signal != QMetaMethod::fromSignal(&Notifier::changed))
        return;
    if (!_attached)
        attach();
    else if (_listenerCheckQueued && receivers(SIGNAL(changed())) == 1)
        restart(); // every earlier listener left before this one came: start clean
}

void ThrottledListenable::disconnectNotify(const QMetaMethod &signal)
{
    // An invalid method means "all signals" (disconnect() without arguments).
    if (signal.isValid() && signal != QMetaMethod::fromSignal(&Notifier::changed))
        return;
    if (!_attached || _listenerCheckQueued)
        return;
    // Qt holds its connection lock here, so the listeners can only be counted afterwards.
    _listenerCheckQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        _listenerCheckQueued = false;
        if (_attached && !isSignalConnected(QMetaMethod::fromSignal(&Notifier::changed)))
            detach();
    }, Qt::QueuedConnection);
}

void ThrottledListenable::restart()
{
    detach();
    attach();
}

void ThrottledListenable::attach()
{
    _attached = true;
    for (const auto &connectSource : _sources)
        _connections.push_back(connectSource());
}

void ThrottledListenable::detach()
{
    _attached = false;
    for (const QMetaObject::Connection &connection : _connections)
        disconnect(connection);
    _connections.clear();
    _timer.stop();
    _pending = false;
}

void ThrottledListenable::onSource()
{
    // The period starts before the listeners run, so a change they cause is folded in.
    if (!_timer.isActive()) {
        _timer.start();
        notifyChanged();
    } else {
        _pending = true;
    }
}

void ThrottledListenable::flush()
{
    if (!_pending)
        return;
    _pending = false;
    _timer.start();
    notifyChanged();
}
