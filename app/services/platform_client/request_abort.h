#pragma once

#include "core/time_limit.h"

#include <qcoro/qcorotask.h>

#include <memory>

struct RequestAbortState;

// Ends requests from outside: every request of the HTTP client sent on this thread while a `Scope` of
// it lives belongs to it, and `abort()` ends those still under way, which then fail as a time-out. A
// request sent after the abort fails at once.
// The abort follows the work that sends under it: what a request's reply resumes goes on under the
// abort the request was sent under, and so does what follows a wait through `keep`. A wait of another
// kind between two requests of bounded work (a pause, a worker) goes through `keep`.
class RequestAbort {
public:
    class Scope {
    public:
        explicit Scope(RequestAbort &abort);
        // The abort of `state`; none when it is null.
        explicit Scope(std::shared_ptr<RequestAbortState> state);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        std::shared_ptr<RequestAbortState> _previous;
    };

    RequestAbort();
    void abort();

    // The abort that the requests sent now on this thread belong to, if any.
    static std::shared_ptr<RequestAbortState> current();

    // Awaits `task`, then goes on under the abort that is current now.
    template<typename T>
    static QCoro::Task<T> keep(QCoro::Task<T> task);

private:
    std::shared_ptr<RequestAbortState> _state;
};

template<typename T>
QCoro::Task<T> RequestAbort::keep(QCoro::Task<T> task)
{
    auto race = std::make_shared<timelimit::Race<T>>();
    race->fire = [abort = current()](Wake &wake) {
        const Scope scope(abort);
        wake.fire();
    };
    timelimit::track(std::move(task), race);
    if (!race->done)
        co_await race->wake.wait();
    if (race->failure)
        std::rethrow_exception(race->failure);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*race->value);
}
