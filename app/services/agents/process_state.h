#pragma once

#include <QDeadlineTimer>
#include <QProcess>

#include <qcoro/qcorotask.h>

// Waits, without blocking, until the process is no longer in `state`, at most until the deadline; true
// when it left it. QCoro cannot await QProcess::stateChanged itself: the signal carries a QPrivateSignal,
// and QCoro would bind a reference to its null argument.
QCoro::Task<bool> leaveState(QProcess *process, QProcess::ProcessState state, QDeadlineTimer deadline);
// Waits until the process stops running, at most until the deadline; true when it stopped.
QCoro::Task<bool> stopRunning(QProcess *process, QDeadlineTimer deadline);
