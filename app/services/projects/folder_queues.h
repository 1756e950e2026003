#pragma once

#include "core/serial_queue.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

// One writer per folder: every read-modify-write in a folder (a chats folder, a project's store, the git
// work of a project folder) runs in that folder's one queue, keyed by its canonical path (links resolved,
// letter case folded on Windows), so a folder reached by two paths still has one turn. The queues live on
// the UI thread for the program's whole run.
class FolderQueues {
public:
    // The queue of a canonical key (keyOf).
    static SerialQueue &ofKey(const QString &key);
    // The folder's canonical key, resolved on a worker. Lookups finish in the order they were asked, so
    // operations queue in the order they were started.
    static QCoro::Task<QString> keyOf(QString folder);
    // Runs `operation` in the folder's turn.
    template<typename Operation>
    static auto run(QString folder, Operation operation) -> decltype(operation())
    {
        const QString key = co_await keyOf(std::move(folder));
        auto held = ofKey(key).run(std::move(operation));
        co_return co_await std::move(held);
    }
    // Runs `operation` holding the turn of every folder in `folders`. Turns are taken in one fixed order,
    // so two operations that each hold several never wait on each other.
    static QCoro::Task<void> runAll(QStringList folders, std::function<QCoro::Task<void>()> operation);
    // The same for synchronous work, which runs on a worker.
    static QCoro::Task<void> runAllNow(QStringList folders, std::function<void()> work);
};
