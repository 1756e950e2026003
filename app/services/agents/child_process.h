#pragma once

#include "services/agents/agent_launch.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

// How a short child process ended.
struct ChildOutcome {
    enum class End { Exited, FailedToStart, TimedOut, Crashed }; // TimedOut also after a ChildStop
    End end = End::Exited;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString error; // the system's reason when it did not start or crashed
    bool leftRunning = false; // with ChildRun::settle: something it started still ran at that limit
    bool truncated = false;   // with ChildRun::outputCap: standard output went past it and was cut
};

// Stops a run from outside (a turn the user interrupts): its whole tree goes and the run ends as
// `TimedOut`, with `requested()` telling the two apart. A stop asked before the process stands is kept
// and done once it does.
class ChildStop {
public:
    QCoro::Task<void> stop();
    bool requested() const { return _requested; }

private:
    friend struct ChildStopAccess;
    bool _requested = false;
    QProcess *_process = nullptr; // set by the run while its process exists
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
    // When set, `program` is the command shell and this line reaches it exactly as written.
    std::optional<QString> shellLine = {};
    // Each piece of standard output as it arrives; the outcome's `out` then stays empty.
    std::function<void(const QByteArray &)> onOutput = {};
    std::shared_ptr<ChildStop> stop = {};
    // When set, after the exit what the process started (and may hold its output) must end within this;
    // the tree is ended either way, and the outcome says whether it had to be.
    std::optional<std::chrono::milliseconds> settle = {};
    // When set, the child's whole environment: nothing is inherited and `environment` is left aside.
    std::optional<QMap<QString, QString>> exactEnvironment = {};
    // When set, each output stream is kept up to this many bytes (the piece that fits included); the
    // rest is still read, so the child never blocks on a full pipe, and dropped.
    std::optional<qsizetype> outputCap = {};
};

// The one way the program starts a child process: the launch rules of agent_launch.h (a program named
// without a folder only from the PATH's absolute folders, npm shims and batch files through their
// interpreter), a process tree of its own that a stop or a time limit ends whole, the process journal
// while it runs, and a process object that goes only once its process has ended.
class ChildProcess {
public:
    // Started by the launch rules (no merged PATH unless the caller passes it), recorded in the process
    // journal while it runs; past its limit it is killed with its whole tree.
    static QCoro::Task<ChildOutcome> run(ChildRun run);
    // A short tool run: started by the launch rules with the merged PATH, waiting at most `limit`.
    static QCoro::Task<ChildOutcome> run(QString program, QStringList arguments, std::chrono::milliseconds limit);
    // Runs the program to its end and gives its output decoded with the system code page; throws
    // ProcessStartError, and ProcessTimeout past `limit` (the tree is killed then).
    static QCoro::Task<AgentOutput> output(QString executable, QStringList arguments, QMap<QString, QString> environment,
                                           std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // A long-lived child: started by the launch rules as the root of its own tree, with pipes for its
    // three streams; throws ProcessStartError when it does not start. The caller records the process id
    // in the journal, reads and writes the streams itself and lets it go through `abandon`.
    static QCoro::Task<std::unique_ptr<QProcess>> start(QString executable, QStringList arguments,
                                                        QMap<QString, QString> environment, QString workingDirectory = {});
    // Stops the process's whole tree, takes it out of the journal and lets the object go once the
    // process has ended (deleting a running QProcess would wait for it).
    static void abandon(QProcess *process, const char *what);
    // Hands a long-lived child to a stop (nullptr: takes it back before letting the process go), so a
    // cancel ends its tree as it ends a run's.
    static void attachStop(ChildStop &stop, QProcess *process);

    // A program that lives on by itself (a console window): the launch rules with the program's own
    // environment (plus the overrides) and working folder (or the given one), no journal, no handle kept.
    // False when it does not start.
    static bool startDetached(const QString &program, const QStringList &arguments,
                              const QMap<QString, QString> &environment = {}, const QString &workingDirectory = {});
    // A program that must outlive this one (the update's swap script): started by the launch rules
    // outside any tree of ours, its standard error dropped and its input closed; never killed by our
    // exit. Throws ProcessStartError when it does not start within `limit`.
    static QCoro::Task<QProcess *> startOutliving(QString program, QStringList arguments, QString workingDirectory,
                                                  std::chrono::milliseconds limit);
};
