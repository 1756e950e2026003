#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

// Starts work that nobody awaits; a failure is logged with `what` instead of vanishing.
void runDetached(QCoro::Task<void> task, const char *what);

// A task that is already done, for an operation with nothing to do.
QCoro::Task<void> doneTask();

// Logs a failure that the caller absorbs and goes on without: call it inside the `catch (...)` of
// best-effort work, so that nothing is swallowed unseen.
void logSwallowed(const char *what, std::exception_ptr failure = std::current_exception());

// Awaits best-effort work: true, or false when it failed (logged with `what`).
QCoro::Task<bool> bestEffort(QCoro::Task<void> task, const char *what);

// The same for work with a result: the result, or nothing when it failed.
template<typename T>
QCoro::Task<std::optional<T>> bestEffort(QCoro::Task<T> task, const char *what)
{
    try {
        T value = co_await std::move(task);
        co_return std::optional<T>(std::move(value));
    } catch (...) {
        logSwallowed(what);
    }
    co_return std::nullopt;
}
