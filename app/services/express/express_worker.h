#pragma once

#include "core/worker.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>

// onWorker for the express services. The value form awaits its worker task from a named local: g++ 12
// destroys a temporary std::function inside a co_await expression twice, which corrupts the heap.
inline QCoro::Task<void> onWorker(std::function<void()> work)
{
    return onWorker(std::move(work));
}

template <typename Work, typename Result = std::invoke_result_t<Work &>>
    requires(!std::is_void_v<Result>)
QCoro::Task<Result> onWorker(Work work)
{
    auto result = std::make_shared<std::optional<Result>>();
    std::function<void()> job = [result, work = std::move(work)]() mutable { result->emplace(work()); };
    auto running = onWorker(std::move(job));
    co_await std::move(running);
    co_return std::move(**result);
}
