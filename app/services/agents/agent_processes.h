#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

// The journal "agent-processes.json" in the application-support folder: every agent or tool process
// the program started and has not yet seen end, read back at the next start to end what was left
// running. Journal operations run one after another, so no read-modify-write cycle overlaps another.
// Nothing here reports a failure: a broken journal reads as empty and is replaced by the next write.
class AgentProcesses {
public:
    static QCoro::Task<void> started(qint64 pid, QString exe, QString dir);
    static QCoro::Task<void> exited(qint64 pid);
    // Kills the trees of the processes that an ended run of the program left behind (each started no
    // later than its record, the copy that recorded it is gone, and it runs the recorded command line
    // whole), keeps only the records of a copy that still runs and returns how many trees were killed.
    static QCoro::Task<int> reapOrphans();
    // The command line of the live process; "" when it no longer runs or cannot be read.
    static QCoro::Task<QString> commandOf(qint64 pid);
    // Recorded agent processes, other than `leaveOut`, that still run and work in `dir`.
    static QCoro::Task<QList<qint64>> agentsIn(QString dir, QSet<qint64> leaveOut);

    static QCoro::Task<QString> journalPath();
};
