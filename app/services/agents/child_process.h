#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

// How a short child process ended.
struct ChildOutcome {
    enum class End { Exited, FailedToStart, TimedOut, Crashed };
    End end = End::Exited;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString error; // the system's reason when it did not start or crashed
};

// Runs a short child process with the merged PATH, waiting at most `limit`; a process past its limit is killed.
class ChildProcess {
public:
    static QCoro::Task<ChildOutcome> run(QString program, QStringList arguments, std::chrono::milliseconds limit);
};
