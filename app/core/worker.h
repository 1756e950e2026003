#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// The one worker form: file work and other blocking work runs on a worker thread, and its result, or
// its failure whatever its type, comes back to the awaiting coroutine, so the UI thread never waits on
// the disk and the caller still catches the failure by its type.
QCoro::Task<void> onWorker(std::function<void()> work);

// The same, giving back what the work returns.
template <typename Work, typename Result = std::invoke_result_t<Work &>>
    requires(!std::is_void_v<Result>)
QCoro::Task<Result> onWorker(Work work)
{
    // Shared with the worker, which may still write it after the awaiting coroutine went away.
    auto result = std::make_shared<std::optional<Result>>();
    // Awaited as a named task: g++ 12 destroys the temporaries of a co_await expression twice when the
    // awaited work throws.
    auto running = onWorker(std::function<void()>([result, work = std::move(work)]() mutable { result->emplace(work()); }));
    co_await std::move(running);
    co_return std::move(**result);
}
