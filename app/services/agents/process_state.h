#pragma once

#include <QProcess>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Waits, without blocking, until the process is no longer in `state`, at most `limit` (none: no limit);
// true when it left it. Each state change is looked at on a later turn of the event loop, never inside
// the process's own signal, so the waiter may delete the process.
QCoro::Task<bool> leaveState(QProcess *process, QProcess::ProcessState state, std::optional<std::chrono::milliseconds> limit);
// Waits until the process stops running, at most `limit`; true when it stopped.
QCoro::Task<bool> stopRunning(QProcess *process, std::optional<std::chrono::milliseconds> limit);
