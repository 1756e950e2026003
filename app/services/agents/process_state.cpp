#include "services/agents/process_state.h"

#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

// Repeats the process's state changes as a signal without arguments, which QCoro can await.
class StateRelay : public QObject {
    Q_OBJECT
public:
    explicit StateRelay(QProcess *process)
    {
        connect(process, &QProcess::stateChanged, this, [this] { Q_EMIT changed(); });
    }
Q_SIGNALS:
    void changed();
};

// Until the process satisfies `left`, which it is checked against after every change.
template<typename Left> QCoro::Task<bool> waitUntil(QProcess *process, Left left, QDeadlineTimer deadline)
{
    const auto relay = std::make_unique<StateRelay>(process);
    while (!left(process->state())) {
        if (deadline.isForever()) {
            auto change = qCoro(relay.get(), &StateRelay::changed);
            co_await std::move(change);
            continue;
        }
        if (deadline.hasExpired())
            co_return false;
        auto change = qCoro(relay.get(), &StateRelay::changed,
                            std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 1)));
        co_await std::move(change);
    }
    co_return true;
}

} // namespace

QCoro::Task<bool> leaveState(QProcess *process, QProcess::ProcessState state, QDeadlineTimer deadline)
{
    return waitUntil(process, [state](QProcess::ProcessState now) { return now != state; }, deadline);
}

QCoro::Task<bool> stopRunning(QProcess *process, QDeadlineTimer deadline)
{
    return waitUntil(process, [](QProcess::ProcessState now) { return now == QProcess::NotRunning; }, deadline);
}

#include "process_state.moc"
