#include "services/agents/kill_tree.h"

#include "core/worker.h"
#include "platform/process_tree.h"

#include <qcoro/qcorotask.h>

QCoro::Task<void> killTree(qint64 pid)
{
    // The walk of the process table and its waits between rounds run on a worker.
    auto killing = killProcessTree(pid);
    co_await std::move(killing);
}

QCoro::Task<bool> treeRuns(qint64 pid)
{
    auto looking = onWorker([pid] { return processTreeRuns(pid); });
    const bool runs = co_await std::move(looking);
    co_return runs;
}
