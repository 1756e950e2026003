#pragma once

#include <QByteArray>
#include <QMap>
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

// A plain run of one program: arguments as a list, environment overrides over the inherited
// environment, working folder (the program's own when empty), time limit and standard input.
struct ChildRun {
    QString program;
    QStringList arguments;
    QMap<QString, QString> environment;
    QString workingDirectory;
    std::optional<std::chrono::milliseconds> limit;
    std::optional<QByteArray> input; // written to standard input, which is then closed
    QString journalFolder;           // the folder the process journal records for it
    bool mergedOutput = false;       // standard error joins standard output in arrival order
    bool journal = true;             // recorded in the process journal while it runs
    QString outputFile;              // when set, standard output goes straight into it, byte for byte
};

class ChildProcess {
public:
    // Started by the launch rules (no merged PATH unless the caller passes it), recorded in the process
    // journal while it runs; past its limit it is killed with its whole tree.
    static QCoro::Task<ChildOutcome> run(ChildRun run);
    // A short tool run: started by the launch rules with the merged PATH, waiting at most `limit`.
    static QCoro::Task<ChildOutcome> run(QString program, QStringList arguments, std::chrono::milliseconds limit);
    // Starts a prepared process with its input closed and waits for its end, at most `limit` when one is
    // given; a process past its limit is killed with its whole tree.
    static QCoro::Task<ChildOutcome> finish(std::unique_ptr<QProcess> process,
                                            std::optional<std::chrono::milliseconds> limit,
                                            std::optional<QByteArray> input = std::nullopt);
};
