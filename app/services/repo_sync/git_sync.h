#pragma once

#include "core/hook.h"
#include "core/json.h"
#include "services/projects/folder_queues.h"
#include "models.h"
#include "services/repo_sync/docs_fold.h"
#include "services/repo_sync/git_sync_exception.h"
#include "services/repo_sync/sync_outcome.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

struct GitAccess;

// What one git command gave: exit code (-1 after a crash) and its two outputs as text.
struct GitResult {
    int code = -1;
    QString out;
    QString err;
    QByteArray rawOut; // standard output byte for byte
    bool ok() const { return code == 0; }
    // Standard error followed by standard output, as the classifiers read it.
    QString output() const { return err + out; }
    // The same, joined by a line break and trimmed, as messages quote it.
    QString quoted() const { return QString(err + QLatin1Char('\n') + out).trimmed(); }
};

enum class GitEncoding { console, utf8 };

// What a folder holds that the repository does not have yet.
struct LocalChanges {
    QStringList files; // "git status --porcelain" lines: two status letters, a space, the path
    int unpushed = 0;
    bool onRemote = true; // the count was taken against a branch on the remote
    bool dirty() const { return !files.isEmpty(); }
};

struct GitRunOptions {
    GitEncoding encoding = GitEncoding::console;
    QMap<QString, QString> env;
    std::optional<std::chrono::seconds> timeout = std::chrono::seconds(180); // none: as long as git takes
    std::optional<QByteArray> input; // written to standard input, which is then closed
    bool journal = true;             // a short read that changes nothing skips the process journal
};

// Choices for duplicated documents when variant docs folders are folded; nothing when the user cancels.
using ChooseDocs = std::function<QCoro::Task<std::optional<QMap<QString, DocsKeep>>>(QList<DocsDuplicate>)>;
// Of the new own files (full paths), the ones the user chose to upload; empty when declined.
using ConfirmUpload = std::function<QCoro::Task<QStringList>(QStringList)>;

struct SyncOptions {
    ChooseDocs chooseDocs;
    ConfirmUpload confirmUpload;
    QString myBranch; // empty: the platform's "my_branch", else the folder's branch
    std::function<void(const QString &)> onStage;
    bool quiet = false; // no application event for the platform
};

// The git operations of the repository sync on a project folder. Every git command runs through the
// process layer, non-interactive, with a time limit; credentials reach git only through its
// environment, never its arguments or a stored remote address.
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
        // Whether the folder keeps its express files under docs (folder).
        Hook<bool(QString)> expressUsesDocs;
        // The path of an express file that exists in the folder, else empty (folder, file name).
        Hook<QString(QString, QString)> expressFile;
    };
    static Hooks &hooks();

    // --- Folder sync ---
    // One sync of the folder with the project's repository; syncs and the other operations of one
    // folder wait for each other.
    static QCoro::Task<SyncOutcome> sync(Project project, QString dir, SyncOptions options = {});
    // Runs `operation` in the folder's turn: every git operation that changes a folder takes it, so
    // none runs in the middle of another (folders compare by their canonical path).
    template<typename Operation>
    static auto queued(const QString &dir, Operation operation) -> decltype(operation())
    {
        return FolderQueues::run(dir, std::move(operation));
    }
    static QCoro::Task<SyncOutcome> _sync(Project project, QString dir, SyncOptions options);
    static QCoro::Task<void> _adopt(QString git, QString dir, QString cloneUrl, SyncOutcome &outcome);
    // The choice offered when the user's and the platform's changes collide.
    static GitSyncException conflictException(const QString &branch, const QStringList &files);

    // --- Branch and conflict operations (each in the folder's turn) ---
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

    // --- The runner, credentials and the remote ---
    static constexpr std::chrono::seconds gitTimeout{180};
    static const QString committerName;
    // The program's own committer address, for commits made when no e-mail is known.
    static const QString programEmail;

    static QCoro::Task<QString> _git();
    // The one way git runs: non-interactive, through the process layer, credentials for a remote
    // subcommand only in its environment. Throws ProcessStartError, and GitSyncException past the limit.
    static QCoro::Task<GitResult> _run(QString git, QStringList args, GitRunOptions options = {});
    static QCoro::Task<GitResult> _runInput(QString git, QStringList args, QByteArray input, QMap<QString, QString> env = {});
    static void _requireGit(const GitResult &result, const QString &what);
    static QCoro::Task<QString> _authUrl(QString cloneUrl, bool fresh = false);
    using RemoteAction = std::function<QCoro::Task<GitResult>(QString)>;
    static QCoro::Task<GitResult> _authed(QString url, RemoteAction action);
    static QString externalAuthUrl(const QString &url);
    static GitAccessNeeded _accessNeeded(const QString &url, const QString &output);
    static GitSyncException _authException(const QString &action, const QString &output);

    // Clone addresses the platform named as outside repositories, for this run only.
    static QSet<QString> &_externalUrls();
    // Records what the platform said of a clone address: outside, or its own repository.
    static void noteRepository(const QString &cloneUrl, bool external);
    static bool isExternal(const QString &url);
    // The user and token git is given for a remote address; nothing for a host they do not belong to.
    static std::optional<GitAccess> credentialsFor(const QString &url);

    // Tests only: the candidates tried for git, in place of the usual ones; nothing restores them.
    static void useGitCandidates(std::optional<QStringList> candidates);

    // --- Work-tree steps ---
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
    // Renames the files git names as blocking to free ".local" names and records them.
    static void setAsideBlocking(const QString &dir, const QString &output, SyncOutcome &outcome);
    // The same for the given paths; the copies of the `ignored` ones stay out of git as they were.
    static void setAsideFiles(const QString &dir, const QStringList &paths, SyncOutcome &outcome, const QStringList &ignored = {});
    // Of the paths, those the folder's ignore rules hide and git does not track.
    static QCoro::Task<QStringList> _ignoredAmong(QString git, QString dir, QStringList paths);
    // A branch name that came from outside: refused unless git takes it as a branch name.
    static QCoro::Task<void> _checkBranchName(QString git, QString name);

    // --- Docs folding ---
    static QCoro::Task<std::optional<QDateTime>> _lastChange(QString git, QString dir, QString rev, QString path);
    static QCoro::Task<void> _foldDocs(QString git, QString dir, QString branch, SyncOutcome &outcome, ChooseDocs chooseDocs);
    static QCoro::Task<void> _foldLocal(QString git, QString dir, QString branch, QString baseSha, DocsFold fold);
    static bool isSharedDoc(const QString &dir, const QString &path);

    // --- Express git steps ---
    // What receiveExpress takes besides the folder and branch: the components' paths (product files are
    // then required), the expected commit and the version tag.
    struct ReceiveOptions {
        std::optional<QStringList> componentPaths;
        QString sha;
        QString tag;
    };
    // Fetches a refspec from the repository into the folder (git, folder, refspec).
    using ExpressFetch = std::function<QCoro::Task<GitResult>(QString, QString, QString)>;
    static QCoro::Task<void> prepareExpressGit(QString folder);
    static QCoro::Task<QString> receiveExpress(QString projectId, QString folder, QString branch, bool fetchOnly, ReceiveOptions options = {});
    static QCoro::Task<QString> checkoutExpress(QString folder, QString cloneUrl, QString webUrl, QString branch,
                                                std::optional<QStringList> componentPaths, ExpressFetch fetch, bool fetchOnly, QString sha,
                                                QString tag);
    static bool hasProductFiles(const QStringList &paths, const QStringList &componentPaths);
    static QCoro::Task<void> publishVerifiedTag(QString folder, QString tag, QString sha);
    static QCoro::Task<QStringList> expressResultFiles(QString folder);
    static QCoro::Task<QString> saveExpressResult(QString folder, Json repo, QString expectedHead, QStringList files, QString version);
    static const QStringList expressResultCandidates;
    static void _ensureVenvIgnore(const QString &folder);

    // --- Agent rules and ignore files ---
    static QCoro::Task<void> _writeAgentRules(QString dir, bool isPlatform, QString projectId);
};
