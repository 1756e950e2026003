#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

// Runs file work on a worker thread and rethrows its failure here, whatever its type, so the UI thread
// never waits on the disk and the caller still catches the failure by its type.
QCoro::Task<void> onWorker(std::function<void()> work);
