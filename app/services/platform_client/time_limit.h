#pragma once

#include "core/detached.h"
#include "core/wake.h"
#include "services/platform_client/network_exception.h"

#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace timelimit {

template<typename T>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
    Wake wake;
};

template<typename T>
QCoro::Task<void> track(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace(true);
        } else {
            T value = co_await std::move(task);
            outcome->value.emplace(std::move(value));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    outcome->wake.fire();
}

} // namespace timelimit

// The task's result when it ends within `limit`; otherwise a time-out NetworkException for `url`.
// A late result is dropped.
template<typename T>
QCoro::Task<T> withinLimit(std::chrono::milliseconds limit, QCoro::Task<T> task, QUrl url)
{
    auto outcome = std::make_shared<timelimit::Outcome<T>>();
    runDetached(timelimit::track(std::move(task), outcome), "time-limited request");
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer); // a coarse timer may end the limit early
    QObject::connect(&timer, &QTimer::timeout, [outcome] { outcome->wake.fire(); });
    if (!outcome->done) {
        timer.start(limit);
        co_await outcome->wake.wait();
    }
    if (!outcome->done)
        throw NetworkException(NetworkException::Kind::TimeOut,
                               QStringLiteral("No reply within %1 ms").arg(limit.count()), url);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome->value);
}
