#include "core/time_limit.h"

#include "core/app_error.h"

#include <QDebug>
#include <QTimer>

#include <utility>

LimitTimer::LimitTimer(std::chrono::milliseconds limit, std::function<void()> reached) : _timer(new QTimer)
{
    _timer->setSingleShot(true);
    _timer->setTimerType(Qt::PreciseTimer); // a coarse timer may end the limit early
    QObject::connect(_timer, &QTimer::timeout, _timer, [this, reached = std::move(reached)] {
        _passed = true;
        // `reached` may drop this holder: nothing of it is touched afterwards.
        const std::function<void()> call = reached;
        call();
    });
    _timer->start(std::max(limit, std::chrono::milliseconds(0)));
}

LimitTimer::~LimitTimer()
{
    // Freed later: its own signal may be what is running now.
    _timer->stop();
    _timer->disconnect();
    _timer->deleteLater();
}

void LimitTimer::restart(std::chrono::milliseconds limit)
{
    _passed = false;
    _timer->start(std::max(limit, std::chrono::milliseconds(0)));
}

void LimitTimer::stop() { _timer->stop(); }

void WaitBreak::breakAll()
{
    // A woken wait removes its own entry: take them all out first.
    const std::map<int, std::function<void()>> calls = std::exchange(_wakers->calls, {});
    for (const auto &[id, call] : calls)
        call();
}

WaitBreakWatch::WaitBreakWatch(WaitBreak *breaks, std::function<void()> wake)
{
    if (!breaks)
        return;
    _wakers = breaks->_wakers;
    _id = ++_wakers->next;
    _wakers->calls[_id] = std::move(wake);
}

WaitBreakWatch::~WaitBreakWatch()
{
    if (_wakers)
        _wakers->calls.erase(_id);
}

void timelimit::logLateFailure(std::exception_ptr failure)
{
    qWarning().noquote() << "work finished late with a failure:" << failureText(failure);
}
