#pragma once

#include "core/time_limit.h"
#include "services/platform_client/network_exception.h"
#include "services/platform_client/request_abort.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <type_traits>

// The platform client's form of `withinTimeLimit`: runs the requests that `start` sends before its first
// wait with a time limit and aborts those still under way when the limit passes, so nothing of the work
// goes on past it. True or the result when it ended in time, false or nothing otherwise.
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
    return withinTimeLimit(std::move(*task), limit, [abort] { abort->abort(); });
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
