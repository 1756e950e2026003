#include "services/shell/exit_guard.h"

#include "core/app_error.h"
#include "core/time_limit.h"
#include "services/agents/child_trees.h"

#include <QDebug>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

template<typename F>
struct Entry {
    int order;
    QString name;
    F call;
};

struct Registry {
    std::vector<Entry<ExitGuard::WorkingNow>> work;
    std::vector<Entry<ExitGuard::Stop>> stops;
    ExitGuard::Confirm confirm;
    bool asking = false;
};

Registry &registry()
{
    static Registry all;
    return all;
}

template<typename F>
void insertSorted(std::vector<Entry<F>> &list, Entry<F> entry)
{
    const auto at = std::upper_bound(list.begin(), list.end(), entry.order,
                                     [](int order, const Entry<F> &other) { return order < other.order; });
    list.insert(at, std::move(entry));
}

// Each step is awaited before the next begins; a step that fails is logged and the next one runs.
QCoro::Task<void> runStops(std::vector<Entry<ExitGuard::Stop>> stops)
{
    for (const auto &entry : stops) {
        try {
            auto stopping = entry.call();
            co_await std::move(stopping);
        } catch (...) {
            qWarning().noquote() << "exit guard:" << entry.name << "failed to stop:" << failureText(std::current_exception());
        }
    }
}

} // namespace

void ExitGuard::addWork(int order, QString name, WorkingNow workingNow)
{
    insertSorted(registry().work, {order, std::move(name), std::move(workingNow)});
}

void ExitGuard::addStop(int order, QString name, Stop stop)
{
    insertSorted(registry().stops, {order, std::move(name), std::move(stop)});
}

void ExitGuard::setConfirm(Confirm confirm)
{
    registry().confirm = std::move(confirm);
}

bool ExitGuard::asking()
{
    return registry().asking;
}

void ExitGuard::reset()
{
    registry() = Registry{};
    limits() = Limits{};
}

ExitGuard::Limits &ExitGuard::limits()
{
    static Limits all;
    return all;
}

QStringList ExitGuard::activeWork()
{
    QStringList lines;
    for (const auto &entry : registry().work) {
        try {
            lines << entry.call();
        } catch (...) {
            qWarning().noquote() << "exit guard: work of" << entry.name << "unreadable:" << failureText(std::current_exception());
        }
    }
    return lines;
}

QCoro::Task<void> ExitGuard::stopAll(std::chrono::milliseconds limit)
{
    const auto began = std::chrono::steady_clock::now();
    // The services stop their work first; while child trees run, the last share of the time is kept for
    // those they (or anything else) leave, which the process layer knows and ends whatever the services did.
    const bool trees = !ChildTrees::live().isEmpty();
    const std::chrono::milliseconds services = trees ? limit - std::min(limit / 3, treesReserve) : limit;
    // A copy: a step may register or reset while the sequence runs.
    auto sequence = runStops(registry().stops);
    const bool finished = co_await withinTimeLimit(std::move(sequence), services);
    // Past its share the program ends anyway; the steps left go on until it does.
    if (!finished)
        qWarning().noquote() << "exit guard: the services did not stop within" << services.count() << "ms";
    const auto spent = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    auto ending = ChildTrees::endAll();
    const bool ended = co_await withinTimeLimit(std::move(ending), std::max(limit - spent, std::chrono::milliseconds(1)));
    if (!ended)
        qWarning().noquote() << "exit guard: child processes still ending at" << limit.count() << "ms";
}

QCoro::Task<ExitGuard::Answer> ExitGuard::onExitRequested()
{
    const QStringList work = activeWork();
    if (work.isEmpty()) {
        co_await stopAll(limits().stop);
        co_return Answer::Exit;
    }
    Registry &state = registry();
    if (state.asking)
        co_return Answer::Cancel;
    // Without a window to ask in the listed work is still stopped before the program ends.
    if (!state.confirm) {
        co_await stopAll(limits().stop);
        co_return Answer::Exit;
    }
    state.asking = true;
    Confirmation confirmation = Confirmation::Refused;
    try {
        const Confirm confirm = state.confirm;
        confirmation = co_await confirm(work);
    } catch (...) {
        registry().asking = false;
        throw;
    }
    if (confirmation == Confirmation::Refused) {
        registry().asking = false;
        co_return Answer::Cancel;
    }
    co_await stopAll(limits().stop);
    registry().asking = false;
    co_return Answer::Exit;
}
