#include "services/coding_chats/coding_service_auto_waits.h"

#include <QPointer>
#include <QTimer>

namespace {

AutoTimerStart &installedTimers()
{
    static AutoTimerStart start;
    return start;
}

std::function<void()> qtTimer(std::chrono::milliseconds delay, std::function<void()> fire)
{
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fire] {
        timer->deleteLater();
        fire();
    });
    timer->start(delay);
    const QPointer<QTimer> guard(timer);
    return [guard] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    };
}

} // namespace

void AutoWaits::setTimers(AutoTimerStart start)
{
    installedTimers() = std::move(start);
}

std::function<void()> AutoWaits::startTimer(std::chrono::milliseconds delay, std::function<void()> fire)
{
    if (installedTimers())
        return installedTimers()(delay, std::move(fire));
    return qtTimer(delay, std::move(fire));
}

QCoro::Task<bool> AutoWaits::pause(std::chrono::milliseconds delay)
{
    const std::shared_ptr<Wakers> wakers = _wakers;
    auto wake = std::make_shared<Wake>();
    auto outcome = std::make_shared<std::optional<bool>>();
    const std::function<void()> cancel = startTimer(delay, [wake, outcome] {
        if (!*outcome) {
            *outcome = true;
            wake->fire();
        }
    });
    const int id = ++wakers->next;
    wakers->calls[id] = [wake, outcome] {
        if (!*outcome) {
            *outcome = false;
            wake->fire();
        }
    };
    if (!*outcome)
        co_await wake->wait();
    wakers->calls.erase(id);
    cancel();
    co_return **outcome;
}

void AutoWaits::stopAll()
{
    // A woken wait removes its own entry: take them all out first.
    const std::map<int, std::function<void()>> calls = std::exchange(_wakers->calls, {});
    for (const auto &[id, call] : calls)
        call();
}
