#pragma once

#include "services/repo_sync/sync_outcome.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

// What the folder holds that a sync must not run over: a git run of ours left half done, a git of
// the user's that works there now or an operation of theirs not finished, and files in git's way,
// which are set aside beside their place rather than overwritten.
class GitFolderGuard {
public:
    // Undoes what a git run of ours left half done when it was killed (a power cut, a kill of the
    // process): an interrupted rebase or merge of the program is aborted, which brings back the
    // folder's own commits, and an index lock that no running git holds is removed.
    static QCoro::Task<void> _recoverInterrupted(QString git, QString dir);
    // Its waits; tests shorten them and put them back with `limits() = {}`. `indexLock`: how long a sync
    // waits for another git to let go of the folder's index lock.
    struct Limits {
        std::chrono::milliseconds indexLock{10000};
    };
    static Limits &limits();
    // Stops with what to finish when the folder holds a merge, rebase, cherry-pick or revert of the
    // user's that is not done: committing it would send its conflict markers.
    static void _refuseUnfinished(const QString &dir);
    // Renames the files git names as blocking to free ".local" names and records them. Off the UI thread.
    static void setAsideBlocking(const QString &dir, const QString &output, SyncOutcome &outcome);
    // The same for the given paths; the copies of the `ignored` ones stay out of git as they were.
    static void setAsideFiles(const QString &dir, const QStringList &paths, SyncOutcome &outcome, const QStringList &ignored = {});
    // setAsideFiles on a worker: the lines it records for the outcome's keptLocal.
    static QCoro::Task<QStringList> _setAside(QString dir, QStringList paths, QStringList ignored = {});
    // Of the paths, those the folder's ignore rules hide and git does not track.
    static QCoro::Task<QStringList> _ignoredAmong(QString git, QString dir, QStringList paths);
};
