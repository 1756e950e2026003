#pragma once

#include "core/wake.h"

#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace timelimit {

// Shared by the waiting side and the task, which may outlive the wait.
template<typename T>
struct Race {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr failure;
    bool done = false;
    bool abandoned = false;
    Wake wake;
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
    race->wake.fire();
}

template<typename T>
QCoro::Task<std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>> runRace(QCoro::Task<T> task,
                                                                                    std::chrono::milliseconds limit)
{
    auto race = std::make_shared<Race<T>>();
    track(std::move(task), race);
    if (!race->done) {
        // Freed later: the timer's own signal may be what resumes this frame.
        auto *timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer); // a coarse timer may end the limit early
        QObject::connect(timer, &QTimer::timeout, [race] { race->wake.fire(); });
        timer->start(std::max(limit, std::chrono::milliseconds(0)));
        co_await race->wake.wait();
        timer->stop();
        timer->deleteLater();
    }
    if (!race->done) {
        race->abandoned = true;
        co_return std::nullopt;
    }
    if (race->failure)
        std::rethrow_exception(race->failure);
    co_return std::move(race->value);
}

} // namespace timelimit

// Awaits `task` for at most `limit`. True when it finished in time (its failure, if any, is rethrown);
// false when the limit passed first; the task then goes on by itself and a late failure is logged.
inline QCoro::Task<bool> withinTimeLimit(QCoro::Task<void> task, std::chrono::milliseconds limit)
{
    auto racing = timelimit::runRace(std::move(task), limit);
    const std::optional<bool> finished = co_await std::move(racing);
    co_return finished.has_value();
}

// The same for a task with a result: the result when it came in time, nothing when the limit passed.
template<typename T>
QCoro::Task<std::optional<T>> withinTimeLimit(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto racing = timelimit::runRace(std::move(task), limit);
    std::optional<T> result = co_await std::move(racing);
    co_return result;
}
