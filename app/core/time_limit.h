#pragma once

#include "core/wake.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>

class QTimer;

// The one time limit. A wait with a limit is `withinTimeLimit(task, limit, stop)`: at the limit `stop`
// ends the bounded work (a request aborted, a tree stopped) and the wait gives up. Where a limit is not a
// task (a loop on a `Wake`, a state that flips), a `LimitTimer` held by the waiting code fires it once.

// A precise single-shot timer that belongs to its holder: `reached` runs once when `limit` has passed,
// never once the holder has dropped it. The holder may drop it from inside `reached`.
class LimitTimer {
public:
    LimitTimer(std::chrono::milliseconds limit, std::function<void()> reached);
    ~LimitTimer();
    LimitTimer(const LimitTimer &) = delete;
    LimitTimer &operator=(const LimitTimer &) = delete;

    // The limit counts again from now.
    void restart(std::chrono::milliseconds limit);
    void stop();
    // Whether the limit has passed (and `reached` ran).
    bool passed() const { return _passed; }

private:
    QTimer *_timer;
    bool _passed = false;
};

// Ends every wait that watches it at once: a service's stop wakes its waits, so none outlives it.
class WaitBreak {
public:
    void breakAll();

private:
    friend struct WaitBreakWatch;
    // Outlives the owner for a wait that resumes after it is gone.
    struct Wakers {
        int next = 0;
        std::map<int, std::function<void()>> calls;
    };
    std::shared_ptr<Wakers> _wakers = std::make_shared<Wakers>();
};

namespace timelimit {

// Shared by the waiting side and the task, which may outlive the wait.
template<typename T>
struct Race {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr failure;
    bool done = false;
    bool abandoned = false;
    Wake wake;
    // How the end resumes the waiter, when not by a plain `wake.fire()`.
    std::function<void(Wake &)> fire;
};

void logLateFailure(std::exception_ptr failure);

template<typename T>
QCoro::Task<void> track(QCoro::Task<T> task, std::shared_ptr<Race<T>> race)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            race->value.emplace(true);
        } else {
            T value = co_await std::move(task);
            race->value.emplace(std::move(value));
        }
    } catch (...) {
        race->failure = std::current_exception();
    }
    race->done = true;
    if (race->abandoned && race->failure)
        logLateFailure(race->failure);
    if (race->fire)
        race->fire(race->wake);
    else
        race->wake.fire();
}

// What a race watches besides its task: a limit, a break, or both.
struct Bound {
    std::optional<std::chrono::milliseconds> limit;
    std::function<void()> stop;
    WaitBreak *breaks = nullptr;
};

} // namespace timelimit

// Registers a wake with a `WaitBreak` for as long as it lives.
struct WaitBreakWatch {
    WaitBreakWatch(WaitBreak *breaks, std::function<void()> wake);
    ~WaitBreakWatch();
    WaitBreakWatch(const WaitBreakWatch &) = delete;
    WaitBreakWatch &operator=(const WaitBreakWatch &) = delete;

private:
    std::shared_ptr<WaitBreak::Wakers> _wakers;
    int _id = 0;
};

namespace timelimit {

template<typename T>
QCoro::Task<std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>> runRace(QCoro::Task<T> task, Bound bound)
{
    auto race = std::make_shared<Race<T>>();
    track(std::move(task), race);
    if (!race->done) {
        std::optional<LimitTimer> timer;
        if (bound.limit)
            timer.emplace(std::max(*bound.limit, std::chrono::milliseconds(0)), [race] { race->wake.fire(); });
        const WaitBreakWatch watch(bound.breaks, [race] { race->wake.fire(); });
        co_await race->wake.wait();
    }
    if (!race->done) {
        race->abandoned = true;
        // The bounded work ends with its limit; whatever it reports now is late.
        if (bound.stop)
            bound.stop();
        co_return std::nullopt;
    }
    if (race->failure)
        std::rethrow_exception(race->failure);
    co_return std::move(race->value);
}

} // namespace timelimit

// Awaits `task` for at most `limit`. True when it finished in time (its failure, if any, is rethrown);
// false when the limit passed first: then `stop` ends the work, and a failure it reports later is logged.
// Without a `stop` the task goes on by itself: only for work that ends on its own soon after.
inline QCoro::Task<bool> withinTimeLimit(QCoro::Task<void> task, std::chrono::milliseconds limit,
                                         std::function<void()> stop = {})
{
    auto racing = timelimit::runRace(std::move(task), {limit, std::move(stop), nullptr});
    const std::optional<bool> finished = co_await std::move(racing);
    co_return finished.has_value();
}

// The same for a task with a result: the result when it came in time, nothing when the limit passed.
template<typename T>
QCoro::Task<std::optional<T>> withinTimeLimit(QCoro::Task<T> task, std::chrono::milliseconds limit,
                                              std::function<void()> stop = {})
{
    auto racing = timelimit::runRace(std::move(task), {limit, std::move(stop), nullptr});
    std::optional<T> result = co_await std::move(racing);
    co_return result;
}
