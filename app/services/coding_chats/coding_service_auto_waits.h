#pragma once

#include "core/time_limit.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// Starts `fire` once after `delay` and gives what cancels it; dropping every copy of it cancels too.
using AutoTimerStart = std::function<std::function<void()>(std::chrono::milliseconds delay, std::function<void()> fire)>;

// The waits of continuous development, on the one time limit. Its timers come from one place, which
// tests replace by a fast-forward clock; a stop wakes every wait of the service at once, so no poll
// outlives it.
class AutoWaits {
public:
    // The timers in place of Qt's (Qt's when empty); tests set them and put them back with `limits() = {}`.
    struct Limits {
        AutoTimerStart timers;
    };
    static Limits &limits();
    static std::function<void()> startTimer(std::chrono::milliseconds delay, std::function<void()> fire);

    // True once `delay` has passed, false as soon as `stopAll` is called.
    QCoro::Task<bool> pause(std::chrono::milliseconds delay);
    // The task's result, or nothing when `stopAll` comes first; the task then runs on by itself and a
    // late failure is logged.
    template<typename T>
    QCoro::Task<std::optional<T>> until(QCoro::Task<T> task)
    {
        return timelimit::runRace(std::move(task), {std::nullopt, {}, &_breaks});
    }
    void stopAll() { _breaks.breakAll(); }

private:
    WaitBreak _breaks;
};
