/*
 * Runs work while it holds a queue's turn for each folder involved. The folder list is reduced to
 * distinct canonical keys in sorted order, the queues are entered one inside the other, and the
 * operation runs at the innermost level. Synchronous work takes the same path, wrapped in a
 * coroutine.
 */
#include "services/projects/store_queues.h"

#include "core/serial_queue.h"
#include "services/projects/fs_entries.h"

#include <QHash>

#include <memory>

namespace {

SerialQueue &queueOf(const QString &key)
{
    static auto *queues = new QHash<QString, std::shared_ptr<SerialQueue>>;
    // The shared_ptr keeps the queue at one address when the hash grows, so a caller may hold the
    // returned reference across awaits.
    std::shared_ptr<SerialQueue> &queue = (*queues)[key];
    if (!queue)
        queue = std::make_shared<SerialQueue>();
    return *queue;
}

QCoro::Task<void> holding(QStringList keys, std::function<QCoro::Task<void>()> operation)
{
    if (keys.isEmpty()) {
        QCoro::Task<void> work = operation();
        co_await std::move(work);
        co_return;
    }
    // With keys a and b, b's queue is entered from inside a's turn, so a stays held until the
    // operation ends.
    SerialQueue &queue = queueOf(keys.takeFirst());
    std::function<QCoro::Task<void>()> rest = [keys, operation] { return holding(keys, operation); };
    // Temporaries stay out of the awaited expression (g++ 12 destroys them twice there).
    QCoro::Task<void> turn = queue.run(std::move(rest));
    co_await std::move(turn);
}

QCoro::Task<void> doNow(std::function<void()> work)
{
    work();
    co_return;
}

} // namespace

QCoro::Task<void> StoreQueues::run(QStringList folders, std::function<QCoro::Task<void>()> operation)
{
    QStringList keys;
    for (const QString &folder : std::as_const(folders)) {
        const QString key = fsentries::canonical(folder);
        // Two spellings of one folder must give one key: a nested turn on the same queue would
        // wait for itself.
        if (!folder.isEmpty() && !keys.contains(key))
            keys << key;
    }
    keys.sort();
    QCoro::Task<void> held = holding(std::move(keys), std::move(operation));
    co_await std::move(held);
}

QCoro::Task<void> StoreQueues::runNow(QStringList folders, std::function<void()> work)
{
    std::function<QCoro::Task<void>()> operation = [work] { return doNow(work); };
    QCoro::Task<void> held = run(std::move(folders), std::move(operation));
    co_await std::move(held);
}
