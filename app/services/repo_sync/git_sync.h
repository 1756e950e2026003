#pragma once

#include "services/repo_sync/express_git.h"
#include "core/hook.h"
#include "core/json.h"
#include "models.h"
#include "services/projects/folder_queues.h"
#include "services/repo_sync/git_branch_ops.h"
#include "services/repo_sync/git_docs_fold.h"
#include "services/repo_sync/git_agent_rules.h"
#include "services/repo_sync/git_folder_guard.h"
#include "services/repo_sync/git_folder_sync.h"
#include "services/repo_sync/git_remote.h"
#include "services/repo_sync/git_runner.h"
#include "services/repo_sync/git_sync_exception.h"
#include "services/repo_sync/git_work_tree.h"
#include "services/repo_sync/sync_outcome.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// The git operations of the repository sync on a project folder, as callers name them; each hands
// the call to the part that does it: the runner (GitRunner: every git command, non-interactive, with a
// time limit), credentials and the remote (GitRemote), the folder sync (GitFolderSync), the branch
// operations (GitBranchOps), the work-tree steps (GitWorkTree), the folder's guard (GitFolderGuard),
// the docs folding (GitDocsFold), the agent rules (GitAgentRules) and the express steps (ExpressGit).
class GitSync {
public:
    // Calls into subsystems built later.
    struct Hooks {
        // Writes the chosen design's skill files into the folder (project id, folder).
        Hook<QCoro::Task<void>(QString, QString)> writeDesignSkills;
        // The files under docs that the platform does not know, as "docs/..." paths (project id, folder).
        Hook<QCoro::Task<QStringList>(QString, QString)> newOwnFiles;
        // Mirrors the platform's documents into the folder's docs and answers what changed.
        Hook<QCoro::Task<QList<DocChange>>(QString, QString)> docsSync;
    };
    static Hooks &hooks();

    // Runs `operation` in the folder's turn: every git operation that changes a folder takes it, so
    // none runs in the middle of another (folders compare by their canonical path).
    template<typename Operation>
    static auto queued(const QString &dir, Operation operation) -> decltype(operation())
    {
        return FolderQueues::run(dir, std::move(operation));
    }

    // --- Folder sync ---
    static QCoro::Task<SyncOutcome> sync(Project project, QString dir, SyncOptions options = {})
    {
        return GitFolderSync::sync(std::move(project), std::move(dir), std::move(options));
    }
    static GitSyncException conflictException(const QString &branch, const QStringList &files)
    {
        return GitFolderSync::conflictException(branch, files);
    }

    // --- Branch and conflict operations (each in the folder's turn) ---
    static QCoro::Task<SyncOutcome> resolveConflict(Project project, QString side) { return GitBranchOps::resolveConflict(std::move(project), std::move(side)); }
    static QCoro::Task<QString> switchOrigin(QString folder, QString url) { return GitBranchOps::switchOrigin(std::move(folder), std::move(url)); }
    static QCoro::Task<void> switchBranch(QString folder, QString branch) { return GitBranchOps::switchBranch(std::move(folder), std::move(branch)); }
    static QCoro::Task<QStringList> pullMain(QString folder) { return GitBranchOps::pullMain(std::move(folder)); }
    static QCoro::Task<QStringList> pullBranch(QString folder, QString branch) { return GitBranchOps::pullBranch(std::move(folder), std::move(branch)); }
    static QCoro::Task<void> takeFromMain(QString folder, QStringList paths) { return GitBranchOps::takeFromMain(std::move(folder), std::move(paths)); }
    static QCoro::Task<int> commitWork(QString folder, QString message = {}) { return GitBranchOps::commitWork(std::move(folder), std::move(message)); }
    static QCoro::Task<QString> pushWork(QString folder, QString cloneUrl, bool external)
    {
        return GitBranchOps::pushWork(std::move(folder), std::move(cloneUrl), external);
    }
    static QCoro::Task<LocalChanges> localChanges(QString folder) { return GitBranchOps::localChanges(std::move(folder)); }
    static QCoro::Task<QString> currentBranch(QString folder) { return GitBranchOps::currentBranch(std::move(folder)); }
    static QCoro::Task<bool> hasLocalChanges(QString folder) { return GitBranchOps::hasLocalChanges(std::move(folder)); }

    // --- Git itself and the program's commits ---
    // The git program (found once, see GitRunner::_git).
    static QCoro::Task<QString> _git() { return GitRunner::_git(); }
    static const QString committerName;
    // The program's own committer address, for commits made when no e-mail is known.
    static const QString programEmail;
    static QStringList committer(const QString &email = {}) { return GitWorkTree::committer(email); }
    static QString defaultCommitMessage() { return GitWorkTree::defaultCommitMessage(); }
    // A branch name that came from outside: refused unless git takes it as a branch name.
    static QCoro::Task<void> _checkBranchName(QString git, QString name) { return GitWorkTree::_checkBranchName(std::move(git), std::move(name)); }
    static bool isSharedDoc(const QString &dir, const QString &path) { return GitDocsFold::isSharedDoc(dir, path); }

    // --- Express git steps ---
    using ReceiveOptions = ExpressGit::ReceiveOptions;
    static QCoro::Task<void> prepareExpressGit(QString folder) { return ExpressGit::prepareExpressGit(std::move(folder)); }
    static QCoro::Task<QString> receiveExpress(QString projectId, QString folder, QString branch, bool fetchOnly, ReceiveOptions options = {})
    {
        return ExpressGit::receiveExpress(std::move(projectId), std::move(folder), std::move(branch), fetchOnly, std::move(options));
    }
    static QCoro::Task<void> publishVerifiedTag(QString folder, QString tag, QString sha)
    {
        return ExpressGit::publishVerifiedTag(std::move(folder), std::move(tag), std::move(sha));
    }
    static QCoro::Task<QStringList> expressResultFiles(QString folder) { return ExpressGit::expressResultFiles(std::move(folder)); }
    static QCoro::Task<QString> saveExpressResult(QString folder, Json repo, QString expectedHead, QStringList files, QString version)
    {
        return ExpressGit::saveExpressResult(std::move(folder), std::move(repo), std::move(expectedHead), std::move(files), std::move(version));
    }
};
