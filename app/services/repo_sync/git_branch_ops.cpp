/*
 * Runs the git work on a project folder's branches: settling conflicts, replacing origin,
 * switching and merging branches, taking files from main, committing, pushing and reporting local
 * state. The public methods put their git commands into a task passed to GitSync::queued, so that
 * work on one folder takes turns; currentBranch alone reads without a turn. Merging methods place
 * an interrupt mark first, read the conflicted paths while the merge is still open, and then abort
 * it. Failures mostly leave as GitSyncException carrying git's own words, while pushWork hands a
 * push error back as text.
 */
#include "services/repo_sync/git_branch_ops.h"

#include "services/repo_sync/git_sync.h"

#include "core/app_settings.h"
#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/repo_sync/beside_name.h"
#include "services/repo_sync/git_output.h"
#include "services/repo_sync/interrupt_mark.h"
#include "services/repo_sync/git_in_folder.h"

#include <QDir>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace {

using git_in_folder::git;
using git_in_folder::inFolder;

// A plain existence test, so a ".git" that is a file, as in a linked worktree, counts just like a
// folder.
bool hasGit(const QString &folder) { return !folder.isEmpty() && QFileInfo::exists(QDir(folder).filePath(QStringLiteral(".git"))); }

// Reads the output of "rev-list --count": "3\n" gives 3, while empty or non-numeric text gives 0.
int countIn(const QString &text)
{
    bool number = false;
    const int count = text.trimmed().toInt(&number);
    return number ? count : 0;
}

// The three results steer resolveConflict differently: a written copy is reported to the user, one
// outside the folder is skipped, and a failed one stops the whole operation.
enum class Kept { written, outside, failed };
struct KeptCopy {
    // Starts as failed, so a result that nobody filled in can't pass for a kept copy.
    Kept kept = Kept::failed;
    // Filled for a failed copy only; it ends up in the message shown to the user.
    QString reason;
};

// Keeps one side of a conflicted file beside it, when the copy stays inside the folder; never written
// through a link on the way. Runs on a worker.
KeptCopy keepCopy(const QString &folder, const QString &copyPath, const QByteArray &bytes)
{
    // A copy path that leads out of the folder is not an error: nothing is written and the caller
    // goes on to the next file.
    const std::optional<QString> target = files::inside(folder, copyPath);
    if (!target)
        return {Kept::outside, {}};
    // The failure is returned as a value because the caller must await "merge --abort" before
    // throwing, and co_await is not allowed inside a catch block.
    try {
        // Level by level from the folder: a link on the way, even to elsewhere in the folder, refuses it.
        const qsizetype cut = std::max(copyPath.lastIndexOf(QLatin1Char('/')), copyPath.lastIndexOf(QLatin1Char('\\')));
        // For "ui/a.txt" the cut is 2 and the folder "ui" is made first. A name with no separator
        // gives -1 and needs no folder.
        if (cut > 0 && !files::makeFolderUnder(folder, copyPath.left(cut)))
            throw FileError::notWritten(*target);
        files::replaceUnderOrThrow(folder, copyPath, bytes);
    } catch (...) {
        return {Kept::failed, failureText()};
    }
    return {Kept::written, {}};
}

} // namespace

// Merges twice. A trial merge that is never committed shows which files conflict, so their losing
// versions can be saved; after it is aborted, a second merge settles the conflicts in favour of
// the chosen side and is pushed.
QCoro::Task<SyncOutcome> GitBranchOps::resolveConflict(Project project, QString side)
{
    const AppSettings *settings = AppSettings::instance();
    // Missing settings and a project with no folder both give an empty string, and so end in the
    // same error below.
    const QString folder = settings ? settings->syncDir(project.id) : QString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw GitSyncException(QStringLiteral("папка проекта не выбрана"));
    auto turn = GitSync::queued(folder, [folder, side]() -> QCoro::Task<SyncOutcome> {
        auto finding = GitRunner::_git();
        const QString exe = co_await std::move(finding);
        auto naming = GitWorkTree::_branchOf(exe, folder);
        const QString branch = co_await std::move(naming);
        if (branch.isEmpty())
            throw GitSyncException(QStringLiteral("в папке нет ветки git"));
        // Its merge and abort would throw away the user's own unfinished merge.
        GitFolderGuard::_refuseUnfinished(folder);
        // Any value other than "ours" means the repository's side wins.
        const bool ours = side == QLatin1String("ours");
        SyncOutcome outcome;
        // The result isn't checked: if origin can't be reached, the merge works from origin's
        // branch as last fetched.
        auto fetching = git(exe, folder, {QStringLiteral("fetch"), QStringLiteral("origin")});
        co_await std::move(fetching);
        // Held in a local until the task ends, so the mark spans the trial merge, its abort, the
        // final merge and the push.
        auto marking = InterruptMark::place(folder);
        const std::shared_ptr<InterruptMark> mark = co_await std::move(marking);
        // "--no-ff" matters even with "--no-commit": a fast-forward would move the branch at once
        // and leave no open merge to abort. The exit code is ignored because a conflict is an
        // expected outcome here; the list of conflicted files decides what follows.
        auto merging = GitRunner::_run(exe, inFolder(folder, GitWorkTree::committer() + QStringList{QStringLiteral("merge"), QStringLiteral("--no-ff"),
                                                                          QStringLiteral("--no-commit"), QStringLiteral("origin/") + branch}));
        co_await std::move(merging);
        auto listing = GitWorkTree::_conflicts(exe, folder);
        const QStringList conflicts = co_await std::move(listing);
        // The losing side of every conflicted file is kept beside it before the merge picks a side; a
        // copy that cannot be kept stops everything before a file is replaced.
        for (const QString &path : conflicts) {
            // HEAD is still the local commit, as the trial merge was not committed. With side
            // "ours", branch "dev" and path "ui/a.txt", the repository loses, so
            // "origin/dev:ui/a.txt" is read and kept under a ".repo" name; otherwise
            // "HEAD:ui/a.txt" is kept under a ".local" one.
            const QString ref = ours ? QStringLiteral("origin/") + branch : QStringLiteral("HEAD");
            auto showing = git(exe, folder, {QStringLiteral("show"), ref + QLatin1Char(':') + path});
            const GitResult version = co_await std::move(showing);
            const QString copyPath = besideName(path, ours ? QStringLiteral(".repo") : QStringLiteral(".local"));
            // Git can't show a file that the losing side has deleted, so there is no content to
            // keep.
            if (!version.ok())
                continue;
            const QString root = folder;
            // The raw bytes are passed on, not decoded text, so binary files and other encodings
            // are kept unchanged.
            auto keeping = onWorker([root, copyPath, bytes = version.rawOut] { return keepCopy(root, copyPath, bytes); });
            const KeptCopy copy = co_await std::move(keeping);
            if (copy.kept == Kept::outside)
                continue;
            if (copy.kept == Kept::written) {
                // Despite its name, the list also receives the ".repo" copies of the repository's
                // versions.
                outcome.keptLocal << copyPath;
                continue;
            }
            const QString reason = copy.reason;
            // The open merge is undone before the error is thrown, so the folder returns to its
            // own commit. Copies already kept for earlier files are not removed here.
            auto aborting = git(exe, folder, {QStringLiteral("merge"), QStringLiteral("--abort")});
            co_await std::move(aborting);
            throw GitSyncException((ours ? QStringLiteral("Версию из репозитория ") : QStringLiteral("Вашу версию ")) + path
                                   + QStringLiteral(" не удалось сохранить рядом как ") + copyPath + QStringLiteral(": ") + reason
                                   + QStringLiteral(". Ничего не заменено — освободите это имя и повторите."));
        }
        // The trial merge is undone even when nothing conflicted, since the final merge has to
        // start from a clean HEAD. If the branch was already up to date there is no merge to
        // abort, and git's refusal is ignored.
        auto aborting = git(exe, folder, {QStringLiteral("merge"), QStringLiteral("--abort")});
        co_await std::move(aborting);
        // "-X" decides only the hunks that conflict; other changes from both sides are still
        // combined. "ours" means HEAD, the folder's own commits.
        auto settling = GitRunner::_run(exe, inFolder(folder, GitWorkTree::committer() + QStringList{QStringLiteral("merge"), QStringLiteral("--no-ff"), QStringLiteral("-X"),
                                                                           ours ? QStringLiteral("ours") : QStringLiteral("theirs"),
                                                                           QStringLiteral("--no-edit"), QStringLiteral("origin/") + branch}));
        const GitResult settled = co_await std::move(settling);
        // "-X" can't settle every conflict: a file edited on one side and deleted on the other
        // still stops the merge.
        if (!settled.ok())
            throw GitSyncException(QStringLiteral("git не смог свести правки даже так:\n") + firstGitLine(settled.output()));
        // Set before the push, because the merge has already succeeded locally whatever the push
        // brings.
        outcome.pulled = true;
        auto pushing = GitWorkTree::_pushCommits(exe, folder, outcome);
        co_await std::move(pushing);
        co_return outcome;
    });
    co_return co_await std::move(turn);
}

// Keeps the former origin under a free name and returns that name, or an empty string when the
// folder had no origin.
QCoro::Task<QString> GitBranchOps::switchOrigin(QString folder, QString url)
{
    auto turn = GitSync::queued(folder, [folder, url]() -> QCoro::Task<QString> {
        auto finding = GitRunner::_git();
        const QString exe = co_await std::move(finding);
        auto asking = git(exe, folder, {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")});
        const GitResult origin = co_await std::move(asking);
        QString previous;
        // "get-url" fails when there is no remote called origin; then there is nothing to rename
        // and the new one is simply added.
        if (origin.ok()) {
            auto listing = git(exe, folder, {QStringLiteral("remote")}, {.encoding = GitEncoding::utf8});
            const GitResult remotes = co_await std::move(listing);
            QStringList names;
            for (const QString &line : remotes.out.split(QLatin1Char('\n')))
                names << line.trimmed();
            previous = QStringLiteral("before-trelk");
            // With "before-trelk" and "before-trelk-2" taken, the loop tries 2, then 3, and stops
            // at "before-trelk-3". Without this search a second switch would fail on the name left
            // by the first.
            for (int n = 2; names.contains(previous); ++n)
                previous = QStringLiteral("before-trelk-") + QString::number(n);
            // Renaming also moves the remote-tracking branches and the upstream settings of local
            // branches, so they keep following the former repository.
            auto renaming = git(exe, folder, {QStringLiteral("remote"), QStringLiteral("rename"), QStringLiteral("origin"), previous});
            const GitResult renamed = co_await std::move(renaming);
            if (!renamed.ok())
                throw GitSyncException(QStringLiteral("прежний origin не переименовался: ") + renamed.err);
        }
        // Must follow the rename, as git refuses to add a remote whose name is in use. Adding
        // doesn't fetch, so origin's branches become known only with the next fetch.
        auto adding = git(exe, folder, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), url});
        const GitResult added = co_await std::move(adding);
        if (!added.ok())
            throw GitSyncException(QStringLiteral("репозиторий проекта не подключился: ") + added.err);
        co_return previous;
    });
    co_return co_await std::move(turn);
}

// Moves the folder to a branch, creating it when neither the folder nor origin has it.
QCoro::Task<void> GitBranchOps::switchBranch(QString folder, QString branch)
{
    auto turn = GitSync::queued(folder, [folder, branch]() -> QCoro::Task<void> {
        auto finding = GitRunner::_git();
        const QString exe = co_await std::move(finding);
        // The name is checked before anything changes, so a bad one leaves the local work
        // uncommitted and the branch as it was.
        auto validating = GitWorkTree::_checkBranchName(exe, branch);
        co_await std::move(validating);
        // Local edits are committed on the branch being left; otherwise checkout would carry them
        // over or refuse to switch.
        auto committing = GitWorkTree::_commitLocalWork(exe, folder);
        co_await std::move(committing);
        auto fetching = git(exe, folder, {QStringLiteral("fetch"), QStringLiteral("origin")});
        co_await std::move(fetching);
        // The full "refs/heads/" path keeps a tag or a commit with the same name from passing for
        // a local branch.
        auto localRef = git(exe, folder, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"), QStringLiteral("--end-of-options"),
                                          QStringLiteral("refs/heads/") + branch});
        const GitResult local = co_await std::move(localRef);
        auto remoteRef = git(exe, folder, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"), QStringLiteral("--end-of-options"),
                                           QStringLiteral("refs/remotes/origin/") + branch});
        const GitResult remote = co_await std::move(remoteRef);
        // For "dev", an existing local branch wins and is checked out without merging what was
        // just fetched. If only origin has it, a local "dev" is created that tracks "origin/dev";
        // if neither does, "dev" starts from the current commit. The closing "--" makes git read
        // the name as a branch even when a file is called the same.
        QStringList checkout{QStringLiteral("checkout")};
        if (local.ok())
            checkout << branch << QStringLiteral("--");
        else if (remote.ok())
            checkout << QStringLiteral("-b") << branch << QStringLiteral("--track") << QStringLiteral("origin/") + branch;
        else
            checkout << QStringLiteral("-b") << branch;
        auto switching = git(exe, folder, checkout);
        const GitResult switched = co_await std::move(switching);
        if (!switched.ok())
            throw GitSyncException(QStringLiteral("Не получилось перейти в ветку ") + branch + QStringLiteral(":\n") + firstGitLine(switched.output()));
    });
    co_await std::move(turn);
}

namespace {

// One branch of origin fetched; fails with git's first line.
QCoro::Task<void> fetchBranch(QString exe, QString folder, QString branch)
{
    // With the usual refspec this also updates "origin/<branch>", the ref that callers read next.
    // A failure must stop them here, or they would go on with an older state.
    auto fetching = git(exe, folder, {QStringLiteral("fetch"), QStringLiteral("origin"), QStringLiteral("--end-of-options"), branch});
    const GitResult fetched = co_await std::move(fetching);
    if (!fetched.ok())
        throw GitSyncException(QStringLiteral("Не удалось забрать ") + branch + QStringLiteral(": ") + firstGitLine(fetched.output()));
}

// Origin fetched, then its main branch named.
QCoro::Task<QString> fetchedMainBranch(QString exe, QString folder)
{
    // A failed fetch is let through here; both callers then fetch the main branch with
    // fetchBranch, which does throw.
    auto fetching = git(exe, folder, {QStringLiteral("fetch"), QStringLiteral("origin")});
    co_await std::move(fetching);
    auto naming = GitWorkTree::_defaultBranch(exe, folder);
    co_return co_await std::move(naming);
}

// Returns an empty list when the merge succeeded, or the conflicted paths after it was undone;
// throws when git failed for another reason. It takes no turn itself, so it must be called from
// within a queued task.
QCoro::Task<QStringList> mergeBranch(QString exe, QString folder, QString branch)
{
    auto validating = GitWorkTree::_checkBranchName(exe, branch);
    co_await std::move(validating);
    // Committed first, because git refuses a merge that would overwrite uncommitted edits, and an
    // abort can't always restore them.
    auto committing = GitWorkTree::_commitLocalWork(exe, folder);
    co_await std::move(committing);
    auto fetching = fetchBranch(exe, folder, branch);
    co_await std::move(fetching);
    auto marking = InterruptMark::place(folder);
    const std::shared_ptr<InterruptMark> mark = co_await std::move(marking);
    // No "--no-ff" here, unlike in resolveConflict: a plain fast-forward is a fine result, as
    // success needs no undoing.
    auto merging = GitRunner::_run(exe, inFolder(folder, GitWorkTree::committer(GitSync::programEmail)
                                                           + QStringList{QStringLiteral("merge"), QStringLiteral("--no-edit"),
                                                                         QStringLiteral("origin/") + branch}));
    const GitResult merged = co_await std::move(merging);
    if (merged.ok())
        co_return QStringList();
    // Read before the abort, which clears the unmerged entries from the index.
    auto listing = GitWorkTree::_conflicts(exe, folder);
    const QStringList conflicts = co_await std::move(listing);
    auto aborting = git(exe, folder, {QStringLiteral("merge"), QStringLiteral("--abort")});
    co_await std::move(aborting);
    // A failure with no conflicted files, such as unrelated histories, would look like success if
    // the empty list were returned.
    if (conflicts.isEmpty())
        throw GitSyncException(QStringLiteral("Слияние с ") + branch + QStringLiteral(" не прошло: ") + firstGitLine(merged.output()));
    co_return conflicts;
}

} // namespace

// Finds the main branch's name from origin rather than assuming one. On conflicts the folder stays
// on its own commits and the paths are returned.
QCoro::Task<QStringList> GitBranchOps::pullMain(QString folder)
{
    auto turn = GitSync::queued(folder, [folder]() -> QCoro::Task<QStringList> {
        auto finding = GitRunner::_git();
        const QString exe = co_await std::move(finding);
        auto naming = fetchedMainBranch(exe, folder);
        const QString branch = co_await std::move(naming);
        auto merging = mergeBranch(exe, folder, branch);
        co_return co_await std::move(merging);
    });
    co_return co_await std::move(turn);
}

QCoro::Task<QStringList> GitBranchOps::pullBranch(QString folder, QString branch)
{
    auto turn = GitSync::queued(folder, [folder, branch]() -> QCoro::Task<QStringList> {
        auto finding = GitRunner::_git();
        const QString exe = co_await std::move(finding);
        auto merging = mergeBranch(exe, folder, branch);
        co_return co_await std::move(merging);
    });
    co_return co_await std::move(turn);
}

// Replaces the given files in both the index and the folder with main's versions, uncommitted
// edits to them included. Nothing is committed, so the result shows up as local changes.
QCoro::Task<void> GitBranchOps::takeFromMain(QString folder, QStringList paths)
{
    auto turn = GitSync::queued(folder, [folder, paths]() -> QCoro::Task<void> {
        auto finding = GitRunner::_git();
        const QString exe = co_await std::move(finding);
        auto naming = fetchedMainBranch(exe, folder);
        const QString branch = co_await std::move(naming);
        auto fetching = fetchBranch(exe, folder, branch);
        co_await std::move(fetching);
        // Paths are taken as written: a "*" in a name matches nothing else.
        auto taking = git(exe, folder, QStringList{QStringLiteral("--literal-pathspecs"), QStringLiteral("checkout"), QStringLiteral("origin/") + branch,
                                                   QStringLiteral("--")} + paths);
        const GitResult taken = co_await std::move(taking);
        if (!taken.ok())
            throw GitSyncException(QStringLiteral("Файлы из main не взялись: ") + firstGitLine(taken.output()));
    });
    co_await std::move(turn);
}

// Goes through the queue so that a commit can't land in the middle of another method's open merge.
QCoro::Task<int> GitBranchOps::commitWork(QString folder, QString message)
{
    auto turn = GitSync::queued(folder, [folder, message]() -> QCoro::Task<int> {
        auto finding = GitRunner::_git();
        const QString exe = co_await std::move(finding);
        auto committing = GitWorkTree::_commitLocalWork(exe, folder, message);
        co_return co_await std::move(committing);
    });
    co_return co_await std::move(turn);
}

// A failed push is not thrown: its text is the return value, empty when no push error was
// recorded.
QCoro::Task<QString> GitBranchOps::pushWork(QString folder, QString cloneUrl, bool external)
{
    auto turn = GitSync::queued(folder, [folder, cloneUrl, external]() -> QCoro::Task<QString> {
        auto finding = GitRunner::_git();
        const QString exe = co_await std::move(finding);
        GitRemote::noteRepository(cloneUrl, external);
        // With an empty address, origin keeps the one it already has.
        if (!cloneUrl.isEmpty()) {
            auto addressing = GitRemote::_authUrl(cloneUrl);
            const QString remote = co_await std::move(addressing);
            auto pointing = git(exe, folder, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"), remote});
            co_await std::move(pointing);
        }
        SyncOutcome outcome;
        auto pushing = GitWorkTree::_pushCommits(exe, folder, outcome, cloneUrl);
        co_await std::move(pushing);
        co_return outcome.pushError;
    });
    co_return co_await std::move(turn);
}

QCoro::Task<LocalChanges> GitBranchOps::localChanges(QString folder)
{
    // A folder without a repository gets the default result, with no git started.
    if (!hasGit(folder))
        co_return LocalChanges{};
    auto turn = GitSync::queued(folder, [folder]() -> QCoro::Task<LocalChanges> {
        auto finding = GitRunner::_git();
        const QString exe = co_await std::move(finding);
        LocalChanges changes;
        // Without "core.quotepath=false" git would print non-ASCII file names as octal escapes.
        auto status = git(exe, folder, {QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("status"), QStringLiteral("--porcelain")},
                          {.encoding = GitEncoding::utf8});
        const GitResult listed = co_await std::move(status);
        for (QString line : listed.out.split(QLatin1Char('\n'))) {
            // Only the end is trimmed, because the first two columns hold the status: in " M
            // a.txt" the leading space means that the change is not staged.
            while (!line.isEmpty() && line.back().isSpace())
                line.chop(1);
            if (!line.trimmed().isEmpty())
                changes.files << line;
        }
        // Counts the commits that HEAD has and its upstream lacks. The command fails when the
        // branch has no upstream, which leads to the comparison with origin below.
        auto counting = git(exe, folder, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("@{u}..HEAD")});
        const GitResult ahead = co_await std::move(counting);
        if (ahead.ok()) {
            changes.unpushed = countIn(ahead.out);
            co_return changes;
        }
        auto naming = GitWorkTree::_branchOf(exe, folder);
        const QString branch = co_await std::move(naming);
        auto comparing = git(exe, folder, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("origin/") + branch + QStringLiteral("..HEAD")});
        const GitResult remote = co_await std::move(comparing);
        // Without an upstream, a branch of the same name on origin is used. If there is none, or
        // HEAD is on no branch, the count is 0 because there is nothing to compare with, so
        // unpushed has to be read together with onRemote.
        changes.onRemote = !branch.isEmpty() && remote.ok();
        changes.unpushed = changes.onRemote ? countIn(remote.out) : 0;
        co_return changes;
    });
    co_return co_await std::move(turn);
}

// Takes no turn, so it can answer while a longer task holds the folder. The name is empty when the
// folder has no repository.
QCoro::Task<QString> GitBranchOps::currentBranch(QString folder)
{
    if (!hasGit(folder))
        co_return QString();
    auto finding = GitRunner::_git();
    const QString exe = co_await std::move(finding);
    auto naming = GitWorkTree::_branchOf(exe, folder);
    co_return co_await std::move(naming);
}

QCoro::Task<bool> GitBranchOps::hasLocalChanges(QString folder)
{
    // "status" refreshes the index, so it waits for the folder's turn too.
    auto turn = GitSync::queued(folder, [folder]() -> QCoro::Task<bool> {
        try {
            auto finding = GitRunner::_git();
            const QString exe = co_await std::move(finding);
            auto status = git(exe, folder, {QStringLiteral("status"), QStringLiteral("--porcelain")}, {.timeout = 20s});
            const GitResult result = co_await std::move(status);
            // A status that git could not complete counts as changes too, in line with the catch
            // below.
            co_return !result.ok() || !result.out.trimmed().isEmpty();
        } catch (...) {
            logSwallowed("change test");
            // A test that cannot run counts as changes, so that the sync itself reports the problem.
            co_return true;
        }
    });
    co_return co_await std::move(turn);
}
