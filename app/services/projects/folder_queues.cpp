/*
 * Runs operations one after another per folder, whatever path names the folder. A path is first
 * turned into its canonical key on a worker, through one shared lookup queue, and the key then
 * picks the folder's queue. For several folders the turns are nested: each queue runs a step that
 * waits for the next one, and the operation runs innermost. The queue table has no lock, so it has
 * to be used from one thread.
 */
#include "services/projects/folder_queues.h"

#include "core/files.h"
#include "core/worker.h"

#include <QHash>

#include <memory>

namespace {

// With keys a and b, a's queue runs a step that waits in b's queue, and the operation runs there;
// b is released first, then a. Keys must be distinct: a repeated key would wait behind itself for
// ever.
QCoro::Task<void> heldInTurn(QStringList keys, std::function<QCoro::Task<void>()> operation)
{
    // The end of the recursion, and also the path for a call with no folders: the operation then
    // runs without any turn.
    if (keys.isEmpty()) {
        QCoro::Task<void> work = operation();
        co_await std::move(work);
        co_return;
    }
    SerialQueue &queue = FolderQueues::ofKey(keys.takeFirst());
    // The first key is already taken off, so the copy in this lambda holds just the turns still to
    // take.
    std::function<QCoro::Task<void>()> rest = [keys, operation] { return heldInTurn(keys, operation); };
    // Temporaries stay out of the awaited expression (g++ 12 destroys them twice there).
    QCoro::Task<void> turn = queue.run(std::move(rest));
    co_await std::move(turn);
}

// The work reads and writes files: a worker does it while the turn is held.
QCoro::Task<void> doNow(std::function<void()> work)
{
    auto offThread1 = onWorker(std::move(work));
    co_await std::move(offThread1);
}

SerialQueue &lookups()
{
    static auto *queue = new SerialQueue;
    return *queue;
}

} // namespace

SerialQueue &FolderQueues::ofKey(const QString &key)
{
    // Never destroyed: an operation may still wait in a queue when the program ends.
    static auto *queues = new QHash<QString, std::shared_ptr<SerialQueue>>;
    // This reference is good only until the next insertion into the hash. The caller gets the
    // queue itself, which lives on the heap and does not move when the hash grows.
    std::shared_ptr<SerialQueue> &queue = (*queues)[key];
    if (!queue)
        queue = std::make_shared<SerialQueue>();
    return *queue;
}

QCoro::Task<QString> FolderQueues::keyOf(QString folder)
{
    std::function<QCoro::Task<QString>()> lookup = [folder]() -> QCoro::Task<QString> {
        auto offThread2 = onWorker([folder] { return files::canonical(folder); });
        QString key = co_await std::move(offThread2);
        co_return key;
    };
    auto looking = lookups().run(std::move(lookup));
    QString key = co_await std::move(looking);
    co_return key;
}

QCoro::Task<void> FolderQueues::runAll(QStringList folders, std::function<QCoro::Task<void>()> operation)
{
    folders.removeAll(QString());
    std::function<QCoro::Task<QStringList>()> lookup = [folders]() -> QCoro::Task<QStringList> {
        auto offThread3 = onWorker([folders] {
            QStringList found;
            // Duplicates are dropped by key, not by spelling: a folder and a link to it give one
            // key and so one turn.
            for (const QString &folder : folders)
                if (const QString key = files::canonical(folder); !found.contains(key))
                    found << key;
            return found;
        });
        QStringList keys = co_await std::move(offThread3);
        co_return keys;
    };
    auto looking = lookups().run(std::move(lookup));
    QStringList keys = co_await std::move(looking);
    // Sorting follows the lookup because the keys decide the order. Calls for {b, a} and {a, b}
    // both take a first, so neither holds what the other waits for.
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
