#pragma once

#include <qcoro/qcorotask.h>

// Starts work that nobody awaits; a failure is logged with `what` instead of vanishing.
void runDetached(QCoro::Task<void> task, const char *what);
