#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QProcess;

// How a short child process ended.
struct ChildOutcome {
    enum class End { Exited, FailedToStart, TimedOut, Crashed };
    End end = End::Exited;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString error; // the system's reason when it did not start or crashed
};

class ChildProcess {
public:
    // A short tool run: started by the launch rules with the merged PATH, waiting at most `limit`.
    static QCoro::Task<ChildOutcome> run(QString program, QStringList arguments, std::chrono::milliseconds limit);
    // Starts a prepared process with its input closed and waits for its end, at most `limit` when one is
    // given; a process past its limit is killed with its whole tree.
    static QCoro::Task<ChildOutcome> finish(std::unique_ptr<QProcess> process,
                                            std::optional<std::chrono::milliseconds> limit);
};
