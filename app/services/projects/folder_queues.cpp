#include "services/projects/folder_queues.h"

#include "core/files.h"

#include <QHash>

#include <memory>

namespace {

QCoro::Task<void> heldInTurn(QStringList keys, std::function<QCoro::Task<void>()> operation)
{
    if (keys.isEmpty()) {
        QCoro::Task<void> work = operation();
        co_await std::move(work);
        co_return;
    }
    SerialQueue &queue = FolderQueues::of(keys.takeFirst());
    std::function<QCoro::Task<void>()> rest = [keys, operation] { return heldInTurn(keys, operation); };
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

SerialQueue &FolderQueues::of(const QString &folder)
{
    // Never destroyed: an operation may still wait in a queue when the program ends.
    static auto *queues = new QHash<QString, std::shared_ptr<SerialQueue>>;
    std::shared_ptr<SerialQueue> &queue = (*queues)[files::canonical(folder)];
    if (!queue)
        queue = std::make_shared<SerialQueue>();
    return *queue;
}

QCoro::Task<void> FolderQueues::runAll(QStringList folders, std::function<QCoro::Task<void>()> operation)
{
    QStringList keys;
    for (const QString &folder : std::as_const(folders)) {
        const QString key = files::canonical(folder);
        if (!folder.isEmpty() && !keys.contains(key))
            keys << key;
    }
    keys.sort();
    QCoro::Task<void> held = heldInTurn(std::move(keys), std::move(operation));
    co_await std::move(held);
}

QCoro::Task<void> FolderQueues::runAllNow(QStringList folders, std::function<void()> work)
{
    std::function<QCoro::Task<void>()> operation = [work] { return doNow(work); };
    QCoro::Task<void> held = runAll(std::move(folders), std::move(operation));
    co_await std::move(held);
}
