#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

// One writer per hidden folder: every read-modify-write of a project's store folder (index updates,
// index combining, adopting, migration steps) runs in the queue of the folder's canonical path, so a
// worker and the UI thread never rewrite "index.json" under each other. Lives on the UI thread.
class StoreQueues {
public:
    // Runs `operation` holding the turn of every folder in `folders`. Turns are taken in one fixed
    // order, so two operations that each hold several never wait on each other.
    static QCoro::Task<void> run(QStringList folders, std::function<QCoro::Task<void>()> operation);
    // The same for synchronous work.
    static QCoro::Task<void> runNow(QStringList folders, std::function<void()> work);
};
