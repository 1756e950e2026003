#pragma once

#include "core/worker.h"
#include "test_env.h"

// Program file work runs on a worker, as the program runs it; the test awaits it.
template<typename Work>
auto offUi(Work work)
{
    return testenv::await(onWorker(std::move(work)), 20000).value();
}
