#include "services/agents/kill_tree.h"

#include "core/ui_thread.h"
#include "core/worker.h"
#include "platform/process_tree.h"

#include <qcoro/qcorotask.h>

QCoro::Task<void> killTree(qint64 pid)
{
    // The kill walks /proc round after round until the tree is gone: the worker waits on its own
    // event loop between rounds.
    const qint64 tree = pid;
    auto working = onWorker([tree] {
        requireOffUiThread("a blocking wait on a process");
        QCoro::waitFor(killProcessTree(tree));
    });
    co_await std::move(working);
}

QCoro::Task<bool> treeRuns(qint64 pid)
{
    auto looking = onWorker([pid] { return processTreeRuns(pid); });
    const bool runs = co_await std::move(looking);
    co_return runs;
}
