#pragma once

#include "services/platform_client/network_exception.h"
#include "core/time_limit.h"
#include "services/platform_client/request_abort.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <type_traits>

// The platform client's form of `withinTimeLimit`: runs the work of `start` with a time limit and aborts
// every request of it still under way when the limit passes, and fails any it sends later, so nothing of
// the work goes on past it. Its requests are those sent under its `RequestAbort`: before its first wait,
// after a reply, and after a wait through `RequestAbort::keep` (the platform client's retry pause and
// decoding are). True or the result when it ended in time, false or nothing otherwise.
template<typename Start>
auto requestsWithin(std::chrono::milliseconds limit, Start start)
{
    using T = typename decltype(start())::value_type;
    auto abort = std::make_shared<RequestAbort>();
    std::optional<QCoro::Task<T>> task;
    {
        const RequestAbort::Scope scope(*abort);
        task.emplace(start());
    }
    // The caller goes on under its own abort once the work has ended, not under the work's.
    auto kept = RequestAbort::keep(std::move(*task));
    return withinTimeLimit(std::move(kept), limit, [abort] { abort->abort(); });
}

// The same, failing with a time-out NetworkException for `url` when the limit passes.
template<typename Start>
auto withinLimit(std::chrono::milliseconds limit, QUrl url, Start start) -> decltype(start())
{
    using T = typename decltype(start())::value_type;
    auto racing = requestsWithin(limit, std::move(start));
    auto outcome = co_await std::move(racing);
    if (!outcome) {
        throw NetworkException(NetworkException::Kind::TimeOut,
                               QStringLiteral("No reply within %1 ms").arg(limit.count()), url);
    }
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome);
}
