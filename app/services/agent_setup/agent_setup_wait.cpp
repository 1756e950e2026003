/*
 * Polls an asynchronous check on a timer, one wait at a time. until() drops the previous wait,
 * numbers the new one and starts the timer; a timeout launches a detached tick that awaits the
 * check and ends the wait on a yes or past the deadline. Ticks share the wait number and _ticking,
 * so both are looked at again after awaiting.
 */
#include "services/agent_setup/agent_setup_wait.h"

#include "core/detached.h"
#include "services/agent_setup/agent_setup.h"

#include <QPointer>

AgentSetupWait::AgentSetupWait(AgentSetup &setup) : _setup(setup) { _timer.setInterval(pollPeriod); }

void AgentSetupWait::stop()
{
    _timer.stop();
    _timer.disconnect(&_setup);
    ++_current;
}

void AgentSetupWait::until(Check check, QString timeoutText, std::function<void()> onTimeout)
{
    stop();
    const int wait = _current;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QObject::connect(&_timer, &QTimer::timeout, &_setup, [this, wait, deadline, check, timeoutText, onTimeout] {
        if (_ticking || _setup._disposed || wait != _current)
            return;
        _ticking = true;
        // Captures nothing and takes copies as parameters: they live in the coroutine's frame, so
        // stop() may drop the timer's connection while a check is awaited.
        auto tick = [](QPointer<AgentSetup> self, int wait, std::chrono::steady_clock::time_point deadline, Check check,
                       QString timeoutText, std::function<void()> onTimeout) -> QCoro::Task<void> {
            bool yes = false;
            try {
                auto checking = check();
                yes = co_await std::move(checking);
            } catch (...) {
                logSwallowed("agent setup wait");
            }
            if (!self)
                co_return;
            AgentSetupWait &part = self->_wait;
            // Cleared before the stale test, or a tick that outlived its wait would block the next
            // wait's polls for good.
            part._ticking = false;
            if (self->_disposed || wait != part._current)
                co_return;
            if (yes) {
                part.stop();
            } else if (std::chrono::steady_clock::now() >= deadline) {
                part.stop();
                if (onTimeout)
                    onTimeout();
                self->_busy = false;
                self->_status.clear();
                self->_error = timeoutText;
                self->_notify();
            }
        };
        runDetached(tick(&_setup, wait, deadline, check, timeoutText, onTimeout), "agent setup wait");
    });
    _timer.start();
}
