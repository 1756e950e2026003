#include "services/agents/kill_tree.h"

#include "platform/process_tree.h"

QCoro::Task<void> killTree(qint64 pid)
{
    auto killing = killProcessTree(pid);
    co_await std::move(killing);
}
