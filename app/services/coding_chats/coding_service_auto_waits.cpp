/*
 * Runs delays that end in one of two ways: the timer fires, or every wait is broken at once. Both
 * endings in a pause go through one shared callback, which keeps the first result and wakes the
 * coroutine.
 */
#include "services/coding_chats/coding_service_auto_waits.h"

#include "core/wake.h"

#include <memory>

AutoWaits::Limits &AutoWaits::limits()
{
    static Limits all;
    return all;
}

std::function<void()> AutoWaits::startTimer(std::chrono::milliseconds delay, std::function<void()> fire)
{
    if (limits().timers)
        return limits().timers(delay, std::move(fire));
    auto timer = std::make_shared<LimitTimer>(delay, std::move(fire));
    return [timer] { timer->stop(); };
}

QCoro::Task<bool> AutoWaits::pause(std::chrono::milliseconds delay)
{
    auto wake = std::make_shared<Wake>();
    auto outcome = std::make_shared<std::optional<bool>>();
    const auto end = [wake, outcome](bool passed) {
        // The first ending wins: a timer that fires after a break leaves the result false.
        if (!*outcome) {
            *outcome = passed;
            wake->fire();
        }
    };
    const std::function<void()> cancel = startTimer(delay, [end] { end(true); });
    const WaitBreakWatch watch(&_breaks, [end] { end(false); });
    // Either callback may already have run by now, and then there is nothing left to wait for.
    if (!*outcome)
        co_await wake->wait();
    cancel();
    co_return **outcome;
}
