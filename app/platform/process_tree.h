#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Ends a process and all its descendants; an id that no longer runs is no error.
QCoro::Task<void> killProcessTree(qint64 pid);

// The full command line of a live process, or "" where this system gives none.
QString processCommandLine(qint64 pid);
