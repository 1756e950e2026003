/*
 * Runs the git steps that commit, push, pull, rebase, merge and switch branches in one project
 * folder. The steps are coroutines that start git, await its GitResult and choose the next command
 * from the exit code and output. The state they share is the repository itself, so order matters:
 * local work is committed before a branch move, and remote refs are fetched before a rebase on
 * them. What the user should hear about is gathered in SyncOutcome, while failures that must stop
 * the work are thrown as GitSyncException. An InterruptMark is held while a merge or rebase is
 * under way.
 */
#include "services/repo_sync/git_work_tree.h"

#include "core/app_error.h"
#include "services/repo_sync/git_sync.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/precise_pause.h"
#include "core/time_limit.h"
#include "platform/process_tree.h"
#include "services/express/express_paths.h"
#include "services/repo_sync/git_output.h"
#include "services/repo_sync/git_urls.h"
#include "services/repo_sync/interrupt_mark.h"
#include "services/repo_sync/git_in_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

using git_in_folder::git;
using git_in_folder::inFolder;

// The program's commits: its name and the given address before the subcommand.
QStringList committed(const QString &dir, const QStringList &identity, QStringList args)
{
    // The identity consists of -c options, which git reads as configuration only before the
    // subcommand; after "commit", -c would mean reusing another commit's message.
    return inFolder(dir, identity + args);
}

// Turns the output of rev-list --count into a number: "12" with a line break gives 12, and
// anything that is no number gives 0. A caller that must tell a failed command from zero commits
// has to look at ok() first.
int countIn(const QString &text)
{
    bool number = false;
    const int count = text.trimmed().toInt(&number);
    return number ? count : 0;
}

const QString venvGlob = QStringLiteral(":(glob)**/.venv/**");

} // namespace


// Picks the address in order: the argument, the e-mail from the settings, then the program's own.
// The settings value is trimmed before the test, so one made of blanks also falls through to the
// program's address.
QStringList GitWorkTree::committer(const QString &email)
{
    QString address = email;
    if (address.isEmpty()) {
        const AppSettings *settings = AppSettings::instance();
        address = settings ? settings->userEmail().trimmed() : QString();
    }
    // Without a known e-mail the commit still needs an identity: git refuses to commit without one.
    if (address.isEmpty())
        address = GitSync::programEmail;
    // Values given with -c hold for one git run, so the user's own git configuration is left
    // unchanged.
    return {QStringLiteral("-c"), QStringLiteral("user.name=") + GitSync::committerName, QStringLiteral("-c"),
            QStringLiteral("user.email=") + address};
}

// Returns an empty string when there is no branch to name: git failed, or HEAD is detached, in
// which case git prints the word HEAD itself. Callers treat empty as "no branch".
QCoro::Task<QString> GitWorkTree::_branchOf(QString exe, QString dir)
{
    auto asking = git(exe, dir, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")},
                      {.encoding = GitEncoding::utf8});
    const GitResult result = co_await std::move(asking);
    const QString branch = result.out.trimmed();
    co_return !result.ok() || branch == QLatin1String("HEAD") ? QString() : branch;
}

// The order of names is the priority: with both origin/master and origin/local listed, master
// wins. An empty listing falls through to main.
QCoro::Task<QString> GitWorkTree::_defaultBranch(QString exe, QString dir)
{
    auto listing = git(exe, dir, {QStringLiteral("branch"), QStringLiteral("-r")}, {.encoding = GitEncoding::utf8});
    const GitResult result = co_await std::move(listing);
    for (const char *name : {"main", "master", "local"})
        if (result.out.contains(QStringLiteral("origin/") + QLatin1String(name)))
            co_return QString::fromLatin1(name);
    co_return QStringLiteral("main");
}

QCoro::Task<QStringList> GitWorkTree::_conflicts(QString exe, QString dir)
{
    // NUL-separated: a name with a quote, a tab or a line break comes as it is, unquoted.
    auto listing = git(exe, dir, {QStringLiteral("diff"), QStringLiteral("--name-only"), QStringLiteral("-z"), QStringLiteral("--diff-filter=U")},
                       {.encoding = GitEncoding::utf8});
    const GitResult result = co_await std::move(listing);
    QStringList conflicts;
    // Keeps git's order and lists a path once, even if git names it more than once.
    for (const QString &path : nulEntries(result.out))
        if (!conflicts.contains(path))
            conflicts << path;
    co_return conflicts;
}

// Takes dependency files out of the index while leaving them on disk. Two queries feed one list:
// tracked files that are ignored and lie in a dependency directory, and everything tracked under
// .venv whether ignored or not. The removal is only staged here; _commitLocalWork records it in
// the commit that follows.
QCoro::Task<void> GitWorkTree::_untrackDependencies(QString exe, QString dir)
{
    static const QRegularExpression dependencyPath(QStringLiteral("(^|/)(node_modules|\\.venv|venv|__pycache__)/"));
    // -c with -i lists files that are in the index although the ignore rules cover them. Such
    // files stay tracked until they are removed explicitly, because ignore rules act on untracked
    // files only.
    auto ignored = git(exe, dir, {QStringLiteral("ls-files"), QStringLiteral("-ci"), QStringLiteral("--exclude-standard"), QStringLiteral("-z")},
                       {.encoding = GitEncoding::utf8});
    const GitResult excluded = co_await std::move(ignored);
    GitRunner::_requireGit(excluded, QStringLiteral("Не удалось проверить зависимости в индексе Git"));
    QStringList paths;
    for (const QString &path : nulEntries(excluded.out))
        if (path.contains(dependencyPath))
            paths.append(path);
    auto venv = git(exe, dir, {QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--"), venvGlob},
                    {.encoding = GitEncoding::utf8});
    const GitResult inVenv = co_await std::move(venv);
    GitRunner::_requireGit(inVenv, QStringLiteral("Не удалось проверить .venv в индексе Git"));
    for (const QString &path : nulEntries(inVenv.out))
        if (!paths.contains(path))
            paths.append(path);
    if (paths.isEmpty())
        co_return;
    // The paths go through standard input, separated by NUL, so a long list cannot exceed the
    // command line limit and a line break in a name does not split it.
    QByteArray input;
    for (const QString &path : std::as_const(paths))
        input += path.toUtf8() + '\0';
    // --literal-pathspecs makes characters such as * and [ in a file name stand for themselves;
    // otherwise one name could match other files. It is an option of git itself and so comes
    // before rm. --cached limits the removal to the index.
    auto removing = GitRunner::_runInput(exe, inFolder(dir, {QStringLiteral("--literal-pathspecs"), QStringLiteral("rm"), QStringLiteral("--cached"),
                                                  QStringLiteral("--quiet"), QStringLiteral("--pathspec-from-file=-"),
                                                  QStringLiteral("--pathspec-file-nul")}),
                              input);
    const GitResult removed = co_await std::move(removing);
    GitRunner::_requireGit(removed, QStringLiteral("Не удалось снять с учёта ") + paths.first());
}

// Runs between add and commit as a last check: it throws if the index still holds a file under
// .venv, so the commit is not reached.
QCoro::Task<void> GitWorkTree::_checkVenvIndex(QString exe, QString dir)
{
    auto listing = git(exe, dir, {QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--"), venvGlob},
                       {.encoding = GitEncoding::utf8});
    const GitResult result = co_await std::move(listing);
    GitRunner::_requireGit(result, QStringLiteral("Не удалось проверить .venv в индексе Git"));
    // The text before the first NUL is the first path; with no files listed it is empty, and the
    // check passes.
    const QString first = result.out.section(QChar(0), 0, 0);
    if (!first.isEmpty())
        throw GitSyncException(QStringLiteral("В индексе Git осталось окружение: ") + first);
}

// Names the user by name, or by e-mail when the name is empty. Without settings the brackets stay
// empty.
QString GitWorkTree::defaultCommitMessage()
{
    const AppSettings *settings = AppSettings::instance();
    QString who = settings ? settings->userName() : QString();
    if (who.isEmpty() && settings)
        who = settings->userEmail();
    return QStringLiteral("Работа над проектом (") + who + QLatin1Char(')');
}

// Stages and commits everything in the folder except .venv, and returns the number of status lines
// seen before the commit. It returns 0 when nothing changed or the commit did not succeed. An
// untracked directory is one status line, so the number can be smaller than the number of files.
QCoro::Task<int> GitWorkTree::_commitLocalWork(QString exe, QString dir, QString message)
{
    GitFolderGuard::_refuseUnfinished(dir);
    try {
        // Comes before the status query, so that files just taken out of the index count as
        // changes and a commit is made even if nothing else was edited.
        auto untracking = _untrackDependencies(exe, dir);
        co_await std::move(untracking);
        auto status = git(exe, dir, {QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("status"), QStringLiteral("--porcelain")},
                          {.encoding = GitEncoding::utf8});
        const GitResult changes = co_await std::move(status);
        const int count = int(nonEmptyLines(changes.out).size());
        if (count == 0)
            co_return 0;
        // -A stages deletions as well as new and edited files. The exclusion is needed because a
        // .venv that no ignore rule covers would otherwise be added straight back after the
        // untracking.
        auto adding = git(exe, dir, {QStringLiteral("add"), QStringLiteral("-A"), QStringLiteral("--"), QStringLiteral("."),
                                     QStringLiteral(":(exclude,glob)**/.venv/**")});
        const GitResult added = co_await std::move(adding);
        GitRunner::_requireGit(added, QStringLiteral("Не удалось подготовить файлы к коммиту"));
        auto checking = _checkVenvIndex(exe, dir);
        co_await std::move(checking);
        const QString text = message.trimmed().isEmpty() ? defaultCommitMessage() : message.trimmed();
        auto committing = GitRunner::_run(exe, committed(dir, committer(), {QStringLiteral("commit"), QStringLiteral("-m"), text}));
        const GitResult commit = co_await std::move(committing);
        // A commit can fail although status had lines: if the only line is an untracked .venv,
        // count is 1, add skips it, git has nothing to commit, and the result is 0.
        co_return commit.ok() ? count : 0;
    } catch (const GitSyncException &) {
        // This handler must stand before the general one: it lets the refusals with text for the
        // user through, while other exceptions are logged and end as 0.
        throw;
    } catch (...) {
        logSwallowed("commit of local work");
    }
    co_return 0;
}

// Compares with the remote refs as last fetched and does not contact the server. With an upstream,
// an output of 2 means true and 0 means false. Without one it compares with origin/ plus the
// branch name.
QCoro::Task<bool> GitWorkTree::_hasUnpushed(QString exe, QString dir)
{
    auto counting = git(exe, dir, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("@{u}..HEAD")});
    const GitResult ahead = co_await std::move(counting);
    if (ahead.ok())
        co_return countIn(ahead.out) > 0;
    auto naming = _branchOf(exe, dir);
    const QString branch = co_await std::move(naming);
    if (branch.isEmpty())
        co_return false;
    auto comparing = git(exe, dir, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("origin/") + branch + QStringLiteral("..HEAD")});
    const GitResult remote = co_await std::move(comparing);
    // A failed comparison counts as unpushed: a branch that has no counterpart on origin makes
    // rev-list fail, and that is just the branch that still needs its first push. A detached HEAD
    // was answered with false above.
    co_return !remote.ok() || countIn(remote.out) > 0;
}

// Pushes HEAD and tries two recoveries, each at most once: a new address after an authorisation
// failure, and a rebase after a rejection. The variable result holds the latest push, so the later
// checks judge the last attempt. Standard exceptions end up in outcome.pushError instead of
// leaving the method. Because outcome is a reference, the caller must keep it alive until the task
// has finished.
QCoro::Task<void> GitWorkTree::_pushCommits(QString exe, QString dir, SyncOutcome &outcome, QString cloneUrl)
{
    try {
        auto checking = _hasUnpushed(exe, dir);
        const bool unpushed = co_await std::move(checking);
        if (!unpushed)
            co_return;
        // -u records the upstream, so that @{u} resolves in later calls of _hasUnpushed and
        // _pullTracked.
        const QStringList push{QStringLiteral("push"), QStringLiteral("-u"), QStringLiteral("origin"), QStringLiteral("HEAD")};
        auto pushing = git(exe, dir, push);
        GitResult result = co_await std::move(pushing);
        if (!result.ok() && !cloneUrl.isEmpty() && gitAuthFailed(result.output())) {
            // For an external repository no new address is requested; the user is told to issue a
            // token with write rights, and no second push is made.
            if (GitRemote::isExternal(cloneUrl)) {
                outcome.pushError = QStringLiteral("нет права записи в ") + gitUrlHost(cloneUrl)
                                    + QStringLiteral(" — выпустите токен с правами repository: Read and Write и укажите "
                                                     "его в «Доступ к репозиторию»");
                co_return;
            }
            auto reissuing = GitRemote::_authUrl(cloneUrl, true);
            const QString remote = co_await std::move(reissuing);
            // The second push names only "origin", so the new address has to be stored there
            // first.
            auto setting = git(exe, dir, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"), remote});
            co_await std::move(setting);
            auto again = git(exe, dir, push);
            result = co_await std::move(again);
        }
        // Also reached when the push with the new address was rejected. The fetch must come before
        // the rebase, which works on the local copy of origin's branch.
        if (!result.ok() && pushRejected(result.output())) {
            auto fetching = git(exe, dir, {QStringLiteral("fetch"), QStringLiteral("origin")});
            co_await std::move(fetching);
            auto rebasing = _rebaseOnRemote(exe, dir);
            const GitResult rebase = co_await std::move(rebasing);
            if (rebase.ok()) {
                // Set before the second push, because the local commits are already rewritten
                // whether or not that push succeeds. If the rebase fails, result still holds the
                // rejected push, and its first line becomes the error.
                outcome.rebased = true;
                auto again = git(exe, dir, push);
                result = co_await std::move(again);
            }
        }
        if (!result.ok())
            outcome.pushError = firstGitLine(result.output());
    } catch (const std::exception &error) {
        outcome.pushError = failureText(error);
    }
}

namespace {

// Git overwrites ignored files without a word, so before a fast-forward the ignored files that the
// upstream's fresh commits bring are set aside.
QCoro::Task<void> setAsideIgnoredIncoming(QString exe, QString dir, SyncOutcome *outcome)
{
    // Lists files that the upstream has and HEAD lacks. --no-renames matters: a file renamed
    // upstream would otherwise show as a rename and slip past the filter for added files. @{u}
    // must resolve, so _pullTracked calls this only once an upstream is known or has been set.
    auto listing = git(exe, dir, {QStringLiteral("diff"), QStringLiteral("-z"), QStringLiteral("--name-only"), QStringLiteral("--no-renames"),
                                  QStringLiteral("--diff-filter=A"), QStringLiteral("HEAD"), QStringLiteral("@{u}")},
                       {.encoding = GitEncoding::utf8});
    const GitResult added = co_await std::move(listing);
    QStringList present;
    // Only a path that exists here as a file can be overwritten, so the rest are dropped before
    // git is asked which ones are ignored.
    for (const QString &path : nulEntries(added.out))
        if (QFileInfo(QDir(dir).filePath(path)).isFile())
            present << path;
    auto filtering = GitFolderGuard::_ignoredAmong(exe, dir, present);
    const QStringList ignored = co_await std::move(filtering);
    auto setting = GitFolderGuard::_setAside(dir, ignored, ignored);
    const QStringList kept = co_await std::move(setting);
    // The pointer may be null when the caller wants no report; the files are set aside all the
    // same.
    if (outcome)
        outcome->keptLocal << kept;
}

} // namespace

// Brings the branch forward by fast-forward only, so diverged histories give a failed result
// instead of a merge commit. If no upstream is set, it looks for a branch of the same name on
// origin and makes that the upstream first. The returned result is that of the pull, or of the
// fetch if that failed.
QCoro::Task<GitResult> GitWorkTree::_pullTracked(QString exe, QString dir, SyncOutcome *outcome)
{
    const QStringList pull{QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("pull"), QStringLiteral("--ff-only")};
    auto upstream = git(exe, dir, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("@{u}")});
    const GitResult tracked = co_await std::move(upstream);
    if (tracked.ok()) {
        auto settingAside = setAsideIgnoredIncoming(exe, dir, outcome);
        co_await std::move(settingAside);
        auto pulling = git(exe, dir, pull, {.encoding = GitEncoding::utf8});
        co_return co_await std::move(pulling);
    }
    auto naming = _branchOf(exe, dir);
    const QString branch = co_await std::move(naming);
    if (!branch.isEmpty()) {
        auto fetching = git(exe, dir, {QStringLiteral("fetch"), QStringLiteral("origin")});
        const GitResult fetched = co_await std::move(fetching);
        if (!fetched.ok())
            co_return fetched;
        // The exit code alone tells whether origin has the branch; -q keeps git silent when it
        // does not. --end-of-options keeps the name from being read as an option.
        auto verifying = git(exe, dir, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                                        QStringLiteral("--end-of-options"), QStringLiteral("origin/") + branch});
        const GitResult remote = co_await std::move(verifying);
        if (remote.ok()) {
            // Must precede the two steps below: both the listing against @{u} and a pull without
            // arguments depend on the upstream.
            auto tracking = git(exe, dir, {QStringLiteral("branch"), QStringLiteral("--set-upstream-to"), QStringLiteral("origin/") + branch});
            co_await std::move(tracking);
            auto settingAside = setAsideIgnoredIncoming(exe, dir, outcome);
            co_await std::move(settingAside);
            auto pulling = git(exe, dir, pull, {.encoding = GitEncoding::utf8});
            co_return co_await std::move(pulling);
        }
    }
    // A detached HEAD, or a branch that origin does not have, leaves nothing to pull, which is
    // reported as success with empty output.
    co_return GitResult{0, {}, {}};
}

// Replays local commits on top of origin's branch of the same name, as it was last fetched;
// _pushCommits fetches just before calling it. On failure the rebase is aborted, and the caller
// receives the rebase's own result, not that of the abort.
QCoro::Task<GitResult> GitWorkTree::_rebaseOnRemote(QString exe, QString dir)
{
    auto naming = git(exe, dir, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")},
                      {.encoding = GitEncoding::utf8});
    const GitResult head = co_await std::move(naming);
    const QString name = head.out.trimmed();
    if (name.isEmpty() || name == QLatin1String("HEAD"))
        co_return head;
    auto marking = InterruptMark::place(dir);
    // The named variable keeps the mark until the coroutine ends, so it covers the abort as well
    // as the rebase.
    const std::shared_ptr<InterruptMark> mark = co_await std::move(marking);
    // Rebasing writes commits, so it needs the committer identity too.
    auto rebasing = GitRunner::_run(exe, committed(dir, committer(), {QStringLiteral("rebase"), QStringLiteral("origin/") + name}));
    const GitResult rebase = co_await std::move(rebasing);
    if (!rebase.ok()) {
        auto aborting = git(exe, dir, {QStringLiteral("rebase"), QStringLiteral("--abort")});
        co_await std::move(aborting);
    }
    co_return rebase;
}

// Decides whose version wins in a merge conflict. A path that isDocsPath claims is refused first,
// even under docs/. Otherwise an entry ending in a slash matches as a prefix and any other must
// equal the whole path: AGENTS.md in the root can match, src/AGENTS.md cannot. Case matters.
bool GitWorkTree::platformOwned(const QString &path)
{
    QString clean = path;
    clean.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (ExpressPaths::isDocsPath(clean))
        return false;
    for (const char *owned : {"docs/", "roadmap/", "AGENTS.md", "CLAUDE.md", ".mcp.json", ".gitignore"}) {
        const QLatin1String entry(owned);
        if (entry.endsWith(QLatin1Char('/')) ? clean.startsWith(entry) : clean == entry)
            return true;
    }
    return false;
}

// Merges origin's branch, settling conflicts in platform-owned files with the incoming version.
// Returns the paths still in conflict, or an empty list once it has gone on to commit the merge.
// It is all or nothing: with one owned and one other file in conflict, the merge is aborted, only
// the other file is returned, and outcome stays untouched.
QCoro::Task<QStringList> GitWorkTree::_mergeResolvingPlatform(QString exe, QString dir, QString branch, SyncOutcome &outcome)
{
    auto marking = InterruptMark::place(dir);
    const std::shared_ptr<InterruptMark> mark = co_await std::move(marking);
    // --no-commit holds back even a conflict-free merge until the conflicts have been listed.
    // --no-ff goes with it, because a fast-forward creates no commit that could be held back.
    auto merging = GitRunner::_run(exe, committed(dir, committer(), {QStringLiteral("merge"), QStringLiteral("--no-ff"), QStringLiteral("--no-commit"),
                                                          QStringLiteral("origin/") + branch}));
    const GitResult merge = co_await std::move(merging);
    auto listing = _conflicts(exe, dir);
    const QStringList conflicts = co_await std::move(listing);
    if (merge.ok() && conflicts.isEmpty()) {
        auto committing = _commitMerge(exe, dir);
        co_await std::move(committing);
        co_return {};
    }
    QStringList taken;
    for (const QString &path : conflicts) {
        if (!platformOwned(path))
            continue;
        // In a merge, "theirs" is the side being merged in, here origin's branch. The checkout
        // fails if that side has no version of the file, for example after deleting it; the path
        // then stays in conflict.
        auto checkout = git(exe, dir, {QStringLiteral("checkout"), QStringLiteral("--theirs"), QStringLiteral("--"), path});
        const GitResult theirs = co_await std::move(checkout);
        if (!theirs.ok())
            continue;
        // Adding the file clears its unmerged state, so it drops out of the second listing.
        auto adding = git(exe, dir, {QStringLiteral("add"), QStringLiteral("--"), path});
        co_await std::move(adding);
        taken.append(path);
    }
    auto again = _conflicts(exe, dir);
    const QStringList remaining = co_await std::move(again);
    if (!remaining.isEmpty()) {
        auto aborting = git(exe, dir, {QStringLiteral("merge"), QStringLiteral("--abort")});
        co_await std::move(aborting);
        co_return remaining;
    }
    // Reported only now, because an abort above would have undone these choices.
    for (const QString &path : std::as_const(taken))
        outcome.keptLocal.append(path + QStringLiteral(" — взята версия платформы"));
    auto committing = _commitMerge(exe, dir);
    co_await std::move(committing);
    co_return {};
}

// --no-edit takes the message git prepared for the merge and keeps git from opening an editor,
// which would wait for input.
QCoro::Task<void> GitWorkTree::_commitMerge(QString exe, QString dir)
{
    auto committing = GitRunner::_run(exe, committed(dir, committer(), {QStringLiteral("commit"), QStringLiteral("--no-edit")}));
    co_await std::move(committing);
}

// Throws unless git accepts the name as a branch name. An empty name or one with a leading dash is
// turned down before git runs, since git could read the latter as an option. Callers run this
// before putting the name into a checkout.
QCoro::Task<void> GitWorkTree::_checkBranchName(QString exe, QString name)
{
    bool valid = !name.isEmpty() && !name.startsWith(QLatin1Char('-'));
    if (valid) {
        auto checking = GitRunner::_run(exe, {QStringLiteral("check-ref-format"), QStringLiteral("--branch"), name}, {.encoding = GitEncoding::utf8});
        const GitResult result = co_await std::move(checking);
        valid = result.ok();
    }
    if (!valid)
        throw GitSyncException(QStringLiteral("Имя ветки «") + name + QStringLiteral("» не годится для git — синхронизация остановлена."));
}

// Switches to the given branch, creating it from the current HEAD if it does not exist locally.
// Already being there is a quick way out; a detached HEAD gives an empty name and so goes on to
// the checkout.
QCoro::Task<void> GitWorkTree::_toOwnBranch(QString exe, QString dir, QString branch)
{
    auto naming = _branchOf(exe, dir);
    const QString current = co_await std::move(naming);
    if (current == branch)
        co_return;
    auto validating = _checkBranchName(exe, branch);
    co_await std::move(validating);
    // The full refs/heads/ path limits the question to local branches, so a tag or remote branch
    // of the same name does not count.
    auto verifying = git(exe, dir, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                                    QStringLiteral("--end-of-options"), QStringLiteral("refs/heads/") + branch});
    const GitResult exists = co_await std::move(verifying);
    // The name is a checked branch name; "--" keeps it from being read as a path.
    auto switching = exists.ok() ? git(exe, dir, {QStringLiteral("checkout"), branch, QStringLiteral("--")})
                                 : git(exe, dir, {QStringLiteral("checkout"), QStringLiteral("-b"), branch});
    const GitResult result = co_await std::move(switching);
    if (!result.ok())
        throw GitSyncException(QStringLiteral("Не получилось перейти в свою ветку ") + branch + QStringLiteral(":\n")
                               + firstGitLine(result.output()));
}

// Moves the folder from main or formerBranch to target and merges the old branch's commits into
// it. If the merge fails, it returns to the old branch and throws with the conflicting files.
QCoro::Task<void> GitWorkTree::_leaveLegacyMain(QString exe, QString dir, QString target, QString formerBranch)
{
    auto naming = _branchOf(exe, dir);
    const QString current = co_await std::move(naming);
    if (current == target)
        co_return;
    // A folder on any other branch is left alone. With an empty formerBranch only main qualifies,
    // so "feature" returns here, as does a detached HEAD, whose name is empty.
    if (current != QLatin1String("main") && (formerBranch.isEmpty() || current != formerBranch))
        co_return;
    auto validating = _checkBranchName(exe, target);
    co_await std::move(validating);
    // Committed while still on the old branch, so that the checkout below does not meet these
    // edits as uncommitted changes and the merge can bring them over.
    auto committing = _commitLocalWork(exe, dir);
    co_await std::move(committing);
    // From here to the end of the merge a kill leaves the folder to the next GitFolderSync::sync, which aborts the
    // merge and returns to the branch the move began on.
    auto marking = InterruptMark::place(dir, current);
    const std::shared_ptr<InterruptMark> mark = co_await std::move(marking);
    auto verifying = git(exe, dir, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                                    QStringLiteral("--end-of-options"), QStringLiteral("refs/remotes/origin/") + target});
    const GitResult remote = co_await std::move(verifying);
    // If origin does not have target yet, the branch starts from origin/local.
    const QString base = remote.ok() ? QStringLiteral("origin/") + target : QStringLiteral("origin/local");
    // A local target branch with commits of its own is entered as it is: resetting it to the base
    // would drop work that was never pushed.
    auto counting = git(exe, dir, {QStringLiteral("rev-list"), QStringLiteral("--count"), base + QStringLiteral("..refs/heads/") + target});
    const GitResult own = co_await std::move(counting);
    // With 3 commits beyond the base the local branch is kept. With 0, or if the branch does not
    // exist and the count fails, checkout -B creates it at the base or resets it there.
    const bool keepLocal = own.ok() && countIn(own.out) > 0;
    auto switching = keepLocal ? git(exe, dir, {QStringLiteral("checkout"), target, QStringLiteral("--")})
                               : git(exe, dir, {QStringLiteral("checkout"), QStringLiteral("-B"), target, base});
    const GitResult switched = co_await std::move(switching);
    if (!switched.ok())
        throw GitSyncException(QStringLiteral("Проект переехал в Gitea, но перейти в ветку ") + target
                               + QStringLiteral(" не вышло:\n") + firstGitLine(switched.output()));
    if (remote.ok()) {
        auto tracking = git(exe, dir, {QStringLiteral("branch"), QStringLiteral("--set-upstream-to"), QStringLiteral("origin/") + target});
        co_await std::move(tracking);
    }
    auto merging = GitRunner::_run(exe, committed(dir, committer(GitSync::programEmail),
                                       {QStringLiteral("merge"), QStringLiteral("--no-edit"), QStringLiteral("--end-of-options"), current}));
    const GitResult merge = co_await std::move(merging);
    if (merge.ok())
        co_return;
    // The conflicts must be read before the abort, which clears the unmerged entries from the
    // index.
    auto listing = _conflicts(exe, dir);
    const QStringList files = co_await std::move(listing);
    auto aborting = git(exe, dir, {QStringLiteral("merge"), QStringLiteral("--abort")});
    co_await std::move(aborting);
    // Possible only after the abort, since git refuses to switch branches with unresolved
    // conflicts. The work committed at the start is still on this branch, so the next sync can try
    // the move again.
    auto back = git(exe, dir, {QStringLiteral("checkout"), current, QStringLiteral("--")});
    co_await std::move(back);
    throw GitSyncException(QStringLiteral("Проект переехал в Gitea, а ваши коммиты в ") + current
                               + QStringLiteral(" спорят со свежей ") + target
                               + QStringLiteral(". Папка осталась на ") + current
                               + QStringLiteral(" — ничего не потеряно; решите спор и синхронизируйте снова."),
                           {}, files);
}
