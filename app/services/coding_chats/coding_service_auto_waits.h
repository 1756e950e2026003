#pragma once

#include "core/time_limit.h"
#include "core/wake.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// Starts `fire` once after `delay` and gives what cancels it.
using AutoTimerStart = std::function<std::function<void()>(std::chrono::milliseconds delay, std::function<void()> fire)>;

// The waits of continuous development. Its timers come from one place, which tests replace by a
// fast-forward clock; a stop wakes every wait of the service at once, so no poll outlives it.
class AutoWaits {
public:
    // Tests only: the timers in place of Qt's; an empty function gives Qt's back.
    static void setTimers(AutoTimerStart start);
    static std::function<void()> startTimer(std::chrono::milliseconds delay, std::function<void()> fire);

    // True once `delay` has passed, false as soon as `stopAll` is called.
    QCoro::Task<bool> pause(std::chrono::milliseconds delay);
    // The task's result, or nothing when `stopAll` comes first; the task then runs on by itself and a
    // late failure is logged.
    template<typename T>
    QCoro::Task<std::optional<T>> until(QCoro::Task<T> task);
    void stopAll();

private:
    // Outlives the service for a wait that resumes after it is gone.
    struct Wakers {
        int next = 0;
        std::map<int, std::function<void()>> calls;
    };
    std::shared_ptr<Wakers> _wakers = std::make_shared<Wakers>();
};

template<typename T>
QCoro::Task<std::optional<T>> AutoWaits::until(QCoro::Task<T> task)
{
    const std::shared_ptr<Wakers> wakers = _wakers;
    auto race = std::make_shared<timelimit::Race<T>>();
    timelimit::track(std::move(task), race);
    if (!race->done) {
        const int id = ++wakers->next;
        wakers->calls[id] = [race] { race->wake.fire(); };
        co_await race->wake.wait();
        wakers->calls.erase(id);
    }
    if (!race->done) {
        race->abandoned = true;
        co_return std::nullopt;
    }
    if (race->failure)
        std::rethrow_exception(race->failure);
    co_return std::move(race->value);
}
