#pragma once

#include "services/repo_sync/git_docs_fold.h"
#include "models.h"
#include "services/repo_sync/git_sync_exception.h"
#include "services/repo_sync/sync_outcome.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

// Of the new own files (full paths), the ones the user chose to upload; empty when declined.
using ConfirmUpload = std::function<QCoro::Task<QStringList>(QStringList)>;

struct SyncOptions {
    ChooseDocs chooseDocs;
    ConfirmUpload confirmUpload;
    QString myBranch; // empty: the platform's "my_branch", else the folder's branch
    std::function<void(const QString &)> onStage;
    bool quiet = false; // no application event for the platform
};

// One sync of a project folder with the project's repository: clone, connect or pull, the agent
// rules, the push, the upload of new own files and the documents mirror.
class GitFolderSync {
public:
    // In the folder's turn: syncs and the other operations of one folder wait for each other.
    static QCoro::Task<SyncOutcome> sync(Project project, QString dir, SyncOptions options = {});
    static QCoro::Task<SyncOutcome> _sync(Project project, QString dir, SyncOptions options);
    static QCoro::Task<void> _adopt(QString git, QString dir, QString cloneUrl, SyncOutcome &outcome);
    // The choice offered when the user's and the platform's changes collide.
    static GitSyncException conflictException(const QString &branch, const QStringList &files);
};
