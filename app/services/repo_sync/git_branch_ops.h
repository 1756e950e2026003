#pragma once

#include "models.h"
#include "services/repo_sync/sync_outcome.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// What a folder holds that the repository does not have yet.
struct LocalChanges {
    QStringList files; // "git status --porcelain" lines: two status letters, a space, the path
    int unpushed = 0;
    bool onRemote = true; // the count was taken against a branch on the remote
    bool dirty() const { return !files.isEmpty(); }
};

// The branch and conflict operations the user starts on a folder, each in the folder's turn.
class GitBranchOps {
public:
    static QCoro::Task<SyncOutcome> resolveConflict(Project project, QString side);
    static QCoro::Task<QString> switchOrigin(QString folder, QString url);
    static QCoro::Task<void> switchBranch(QString folder, QString branch);
    static QCoro::Task<QStringList> pullMain(QString folder);
    static QCoro::Task<QStringList> pullBranch(QString folder, QString branch);
    static QCoro::Task<void> takeFromMain(QString folder, QStringList paths);
    static QCoro::Task<int> commitWork(QString folder, QString message = {});
    static QCoro::Task<QString> pushWork(QString folder, QString cloneUrl, bool external);
    static QCoro::Task<LocalChanges> localChanges(QString folder);
    static QCoro::Task<QString> currentBranch(QString folder);
    static QCoro::Task<bool> hasLocalChanges(QString folder);
};
