#pragma once

#include <QtGlobal>

#include <qcoro/qcorotask.h>

// Ends an agent or tool process and all its descendants. Not queued: several trees can go at once.
// A process that has already ended is no error, and nothing about the kill is reported.
QCoro::Task<void> killTree(qint64 pid);
