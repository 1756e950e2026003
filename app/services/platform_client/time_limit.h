#pragma once

#include "core/time_limit.h"
#include "services/platform_client/network_exception.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The task's result when it ends within `limit`; otherwise a time-out NetworkException for `url`.
// A late result is dropped.
template<typename T>
QCoro::Task<T> withinLimit(std::chrono::milliseconds limit, QCoro::Task<T> task, QUrl url)
{
    auto racing = withinTimeLimit(std::move(task), limit);
    auto outcome = co_await std::move(racing);
    if (!outcome)
        throw NetworkException(NetworkException::Kind::TimeOut,
                               QStringLiteral("No reply within %1 ms").arg(limit.count()), url);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome);
}
