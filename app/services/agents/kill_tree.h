#pragma once

#include <QtGlobal>

#include <qcoro/qcorotask.h>

// Ends an agent or tool process and all its descendants. Not queued: several trees can go at once.
// A process that has already ended is no error, and nothing about the kill is reported. The walk of
// the system's process table and its pauses run on a worker, never on the UI thread.
QCoro::Task<void> killTree(qint64 pid);

// Whether the process or anything of its tree still runs, looked up on a worker.
QCoro::Task<bool> treeRuns(qint64 pid);
