/*
 * Ticks each poller from its own QTimer, or from the test clock while one exists. Both ways end in
 * fire(), so a tick behaves the same in either. Creating the clock moves running pollers from
 * their timers to `_due` times, and destroying it starts their timers again with a full period.
 */
#include "core/poller.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

Poller::TestClock *testClock = nullptr;
// Every poller that exists, for the test clock to find the next one due.
QList<Poller *> &allPollers()
{
    static QList<Poller *> pollers;
    return pollers;
}

} // namespace

Poller::Poller(std::chrono::milliseconds period, std::function<void()> tick, QObject *parent)
    : QObject(parent), _period(period), _tick(std::move(tick)), _timer(new QTimer(this))
{
    _timer->setInterval(_period);
    connect(_timer, &QTimer::timeout, this, &Poller::fire);
    allPollers().append(this);
}

Poller::~Poller() { allPollers().removeOne(this); }

void Poller::start()
{
    if (testClock) {
        _started = true;
        _due = testClock->_now + _period;
        return;
    }
    _timer->start();
}

void Poller::stop()
{
    _started = false;
    _timer->stop();
}

bool Poller::active() const { return _started || _timer->isActive(); }

void Poller::setPeriod(std::chrono::milliseconds period)
{
    _period = period;
    _timer->setInterval(_period);
    // `_started` is true only under a test clock, so `testClock` is not null here.
    if (_started)
        _due = testClock->_now + _period;
}

void Poller::fire()
{
    // The tick may drop the poller's holder and with it the poller.
    const QPointer<Poller> self(this);
    // Runs a copy, because `_tick` is destroyed with the poller if the tick deletes it.
    const std::function<void()> tick = _tick;
    tick();
    if (self)
        Q_EMIT ticked();
}

Poller::TestClock::TestClock()
{
    Q_ASSERT(!testClock);
    testClock = this;
    for (Poller *poller : allPollers())
        if (poller->_timer->isActive()) {
            poller->_timer->stop();
            poller->_started = true;
            poller->_due = _now + poller->_period;
        }
}

Poller::TestClock::~TestClock()
{
    testClock = nullptr;
    for (Poller *poller : allPollers())
        if (std::exchange(poller->_started, false))
            poller->_timer->start();
}

void Poller::TestClock::advance(std::chrono::milliseconds span)
{
    const std::chrono::milliseconds end = _now + span;
    // The list is searched afresh for each tick, since a tick may start, stop or delete pollers.
    // With a period of 10 ms, advancing 25 from 0 ticks at 10 and 20 and leaves the clock at 25.
    for (;;) {
        QPointer<Poller> next;
        for (Poller *poller : allPollers())
            if (poller->_started && poller->_due <= end && (!next || poller->_due < next->_due))
                next = poller;
        if (!next)
            break;
        _now = next->_due;
        // Set before the tick, so that a start() or setPeriod() inside it has the last word. The 1
        // ms minimum keeps a zero period from looping here forever.
        next->_due = _now + std::max(next->_period, std::chrono::milliseconds(1));
        next->fire();
    }
    _now = end;
}
