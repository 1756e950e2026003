#pragma once

#include "services/projects/folder_queues.h"
#include "core/worker.h"
#include "services/projects/project_layout.h"

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

// File work on the project's express files in the folder's turn (one writer per file), on a worker.
inline QCoro::Task<void> expressFileTurn(QString folder, std::function<void()> work)
{
    std::function<QCoro::Task<void>()> operation = [work] { return onWorker(work); };
    QCoro::Task<void> turn = FolderQueues::runAll({ProjectLayout::trelkIn(folder)}, std::move(operation));
    co_await std::move(turn);
}
