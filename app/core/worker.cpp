/*
 * Runs work on the global thread pool and carries its exception back to the awaiting coroutine.
 */
#include "core/worker.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>

namespace {

QCoro::Task<void> rethrowFrom(QFuture<std::exception_ptr> future)
{
    const std::exception_ptr failure = co_await future;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

QCoro::Task<void> onWorker(std::function<void()> work)
{
    return rethrowFrom(QtConcurrent::run([work = std::move(work)]() -> std::exception_ptr {
        try {
            work();
        } catch (...) {
            // Returned as a value, since QtConcurrent would replace types not derived from
            // QException with QUnhandledException.
            return std::current_exception();
        }
        return nullptr;
    }));
}
