#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>

// Awaits `task` for at most `limit`. True when it finished in time (its failure, if any, is rethrown);
// false when the limit passed first; the task then goes on by itself and a late failure is logged.
QCoro::Task<bool> withinTimeLimit(QCoro::Task<void> task, std::chrono::milliseconds limit);
