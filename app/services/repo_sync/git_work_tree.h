#pragma once

#include "services/repo_sync/git_runner.h"
#include "services/repo_sync/sync_outcome.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// The sync's steps in a folder's work tree: the program's commits, push, pull by fast-forward, the
// rebase or merge onto the remote, and the moves between branches.
class GitWorkTree {
public:
    // "-c user.name=…" "-c user.email=…" for the program's commits (`email` empty: the signed-in user's).
    static QStringList committer(const QString &email = {});
    static QCoro::Task<QString> _branchOf(QString git, QString dir);
    static QCoro::Task<QString> _defaultBranch(QString git, QString dir);
    static QCoro::Task<QStringList> _conflicts(QString git, QString dir);
    static QCoro::Task<void> _untrackDependencies(QString git, QString dir);
    static QCoro::Task<void> _checkVenvIndex(QString git, QString dir);
    static QCoro::Task<int> _commitLocalWork(QString git, QString dir, QString message = {});
    static QString defaultCommitMessage();
    static QCoro::Task<bool> _hasUnpushed(QString git, QString dir);
    static QCoro::Task<void> _pushCommits(QString git, QString dir, SyncOutcome &outcome, QString cloneUrl = {});
    // The pull by fast-forward; the ignored files it would overwrite are set aside into `outcome` first.
    static QCoro::Task<GitResult> _pullTracked(QString git, QString dir, SyncOutcome *outcome = nullptr);
    static QCoro::Task<GitResult> _rebaseOnRemote(QString git, QString dir);
    static QCoro::Task<QStringList> _mergeResolvingPlatform(QString git, QString dir, QString branch, SyncOutcome &outcome);
    static QCoro::Task<void> _commitMerge(QString git, QString dir);
    static bool platformOwned(const QString &path);
    static QCoro::Task<void> _toOwnBranch(QString git, QString dir, QString branch);
    static QCoro::Task<void> _leaveLegacyMain(QString git, QString dir, QString target, QString formerBranch);
    // A branch name that came from outside: refused unless git takes it as a branch name.
    static QCoro::Task<void> _checkBranchName(QString git, QString name);
};
