#pragma once

#include "core/worker.h"
#include "test_env.h"

#include <functional>
#include <type_traits>

// Runs `work`, which touches files, on a worker as the program does, and gives its result; its
// failure comes back as it was thrown. The UI thread never reads or writes a file.
template<typename Work>
auto expressOffUi(Work work)
{
    if constexpr (std::is_void_v<std::invoke_result_t<Work &>>) {
        if (!testenv::awaitVoid(onWorker(std::function<void()>(work)), 30000))
            qWarning("work on the worker did not finish in time");
    } else {
        return testenv::await(onWorker(work), 30000).value();
    }
}
