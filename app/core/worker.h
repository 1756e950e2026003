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

namespace workerdetail {

// Awaits the work and gives what it left in `result`. Its parameters are its own copies.
template <typename Result>
QCoro::Task<Result> resultOf(QCoro::Task<void> running, std::shared_ptr<std::optional<Result>> result)
{
    co_await std::move(running);
    co_return std::move(**result);
}

} // namespace workerdetail

// The same, giving back what the work returns. Not a coroutine itself: g++ 12 miscompiles a lambda
// that a coroutine builds from its own parameters, so the work is wrapped here and only awaited there.
template <typename Work, typename Result = std::invoke_result_t<Work &>>
    requires(!std::is_void_v<Result>)
QCoro::Task<Result> onWorker(Work work)
{
    // Shared with the worker, which may still write it after the awaiting coroutine went away.
    auto result = std::make_shared<std::optional<Result>>();
    std::function<void()> job([result, work = std::move(work)]() mutable { result->emplace(work()); });
    return workerdetail::resultOf<Result>(onWorker(std::move(job)), result);
}
