#pragma once

#include "core/worker.h"
#include "test_env.h"

#include <functional>
#include <stdexcept>
#include <type_traits>

namespace testenv {

// Runs program work that touches files on a worker, as the program runs it, and gives its result; a
// failure comes back as it was thrown. The test's own thread is the UI thread, which never touches a file.
template<typename Work>
auto offUi(Work work)
{
    if constexpr (std::is_void_v<std::invoke_result_t<Work &>>) {
        if (!testenv::awaitVoid(onWorker(std::function<void()>(std::move(work))), 60000))
            throw std::runtime_error("the work on the worker did not finish in time");
    } else {
        return testenv::await(onWorker(std::move(work)), 60000).value();
    }
}

} // namespace testenv
