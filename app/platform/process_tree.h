#pragma once

#include <QList>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QProcess;

// Makes a process, before it starts, the root of a tree that killProcessTree ends whole, even the
// descendants whose parent already ended: on Windows it runs inside a job object made for it (the job
// kills what is left in it when its handle closes, with the process object or the program); elsewhere
// it starts a new session, so it and its descendants share a process group of their own.
void prepareProcessTree(QProcess &process);

// The id the process started with, kept once it has ended (QProcess then gives 0), so that a stop still
// finds what the process left running; 0 before the start. prepareProcessTree keeps it.
qint64 startedProcessId(const QProcess &process);
// Called by prepareProcessTree.
void keepStartedProcessId(QProcess &process);

// Ends a process and all its descendants and returns once they are gone; an id that no longer runs is
// no error.
QCoro::Task<void> killProcessTree(qint64 pid);

// Whether a process of the tree still runs, the root or what it started (also after the root ended).
bool processTreeRuns(qint64 pid);

// When a live process started; invalid when it no longer runs or this system does not tell.
QDateTime processStartTime(qint64 pid);
// The full command line of a live process, or "" where this system gives none.
QString processCommandLine(qint64 pid);
// The same line split into its arguments, the program first.
QStringList processArguments(qint64 pid);

// The ids of the processes that run now; empty where this system lists none.
QList<qint64> runningProcesses();
// The working folder of a live process, or "" where this system does not tell it.
QString processWorkingFolder(qint64 pid);
