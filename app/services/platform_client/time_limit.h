#pragma once

#include "core/time_limit.h"
#include "services/platform_client/network_exception.h"
#include "services/platform_client/request_abort.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Runs the requests that `start` sends before its first wait with a time limit: the result when it ends
// within `limit`; otherwise those requests are aborted and the call fails with a time-out
// NetworkException for `url`. Nothing of the work goes on past the limit.
template<typename Start>
auto withinLimit(std::chrono::milliseconds limit, QUrl url, Start start) -> decltype(start())
{
    using T = typename decltype(start())::value_type;
    RequestAbort abort;
    std::optional<QCoro::Task<T>> task;
    {
        const RequestAbort::Scope scope(abort);
        task.emplace(start());
    }
    auto racing = withinTimeLimit(std::move(*task), limit);
    auto outcome = co_await std::move(racing);
    if (!outcome) {
        abort.abort();
        throw NetworkException(NetworkException::Kind::TimeOut,
                               QStringLiteral("No reply within %1 ms").arg(limit.count()), url);
    }
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome);
}
