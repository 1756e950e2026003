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
    static SerialQueue &of(const QString &folder);
    // Runs `operation` in the folder's turn.
    template<typename Operation>
    static auto run(const QString &folder, Operation operation) -> decltype(operation())
    {
        return of(folder).run(std::move(operation));
    }
    // Runs `operation` holding the turn of every folder in `folders`. Turns are taken in one fixed order,
    // so two operations that each hold several never wait on each other.
    static QCoro::Task<void> runAll(QStringList folders, std::function<QCoro::Task<void>()> operation);
    // The same for synchronous work.
    static QCoro::Task<void> runAllNow(QStringList folders, std::function<void()> work);
};
