#include "services/agents/process_state.h"

#include "core/time_limit.h"
#include "core/wake.h"

#include <QObject>

#include <memory>

namespace {

// Until the process satisfies `left`, which it is checked against after every change.
template<typename Left>
QCoro::Task<bool> waitUntil(QProcess *process, Left left, std::optional<std::chrono::milliseconds> limit)
{
    Wake wake;
    // The changes come queued to an object of this wait, so none reaches it once it has ended.
    const auto watching = std::make_unique<QObject>();
    QObject::connect(process, &QProcess::stateChanged, watching.get(), [&wake] { wake.fire(); }, Qt::QueuedConnection);
    std::optional<LimitTimer> timer;
    if (limit)
        timer.emplace(*limit, [&wake] { wake.fire(); });
    while (!left(process->state())) {
        if (timer && timer->passed())
            co_return false;
        co_await wake.wait();
    }
    co_return true;
}

} // namespace

QCoro::Task<bool> leaveState(QProcess *process, QProcess::ProcessState state, std::optional<std::chrono::milliseconds> limit)
{
    return waitUntil(process, [state](QProcess::ProcessState now) { return now != state; }, limit);
}

QCoro::Task<bool> stopRunning(QProcess *process, std::optional<std::chrono::milliseconds> limit)
{
    return waitUntil(process, [](QProcess::ProcessState now) { return now == QProcess::NotRunning; }, limit);
}
