/*
 * Carries out the git steps of a sync inside a project folder: committing local work, pulling,
 * merging, rebasing, pushing and changing branches. Each step is a coroutine that runs git and
 * reads its exit code and output. Steps that can stop halfway hold an InterruptMark, and
 * _recoverInterrupted uses the mark it finds to undo what a killed run left. Failures reach the
 * caller as a GitSyncException, as a GitResult or through the SyncOutcome. Local files in the way
 * of incoming ones are renamed, not overwritten.
 */
#include "services/repo_sync/git_sync.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/precise_pause.h"
#include "core/time_limit.h"
#include "platform/process_tree.h"
#include "services/express/express_paths.h"
#include "services/repo_sync/beside_name.h"
#include "services/repo_sync/git_output.h"
#include "services/repo_sync/git_urls.h"
#include "services/repo_sync/interrupt_mark.h"
#include "services/repo_sync/git_in_folder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <qcoro/qcorotimer.h>

namespace {

using git_in_folder::git;
using git_in_folder::inFolder;

// The program's commits: its name and the given address before the subcommand.
QStringList committed(const QString &dir, const QStringList &identity, QStringList args)
{
    // The "-c" pairs are options of git itself, so they have to stand ahead of the subcommand in
    // `args`.
    return inFolder(dir, identity + args);
}

// Reads the output of "rev-list --count": "3\n" gives 3, while empty or non-numeric text gives 0.
int countIn(const QString &text)
{
    bool number = false;
    const int count = text.trimmed().toInt(&number);
    return number ? count : 0;
}

const QString venvGlob = QStringLiteral(":(glob)**/.venv/**");

} // namespace

// One object for the whole process: a value changed through the reference applies to later waits,
// such as the one for index.lock in _recoverInterrupted.
GitSync::Limits &GitSync::limits()
{
    static Limits all;
    return all;
}

// The address is chosen in this order: the argument, the user's e-mail from the settings,
// programEmail. Passing programEmail, as _leaveLegacyMain does, therefore bypasses the user's own
// address.
QStringList GitSync::committer(const QString &email)
{
    QString address = email;
    if (address.isEmpty()) {
        const AppSettings *settings = AppSettings::instance();
        address = settings ? settings->userEmail().trimmed() : QString();
    }
    // Without a known e-mail the commit still needs an identity: git refuses to commit without one.
    if (address.isEmpty())
        address = programEmail;
    return {QStringLiteral("-c"), QStringLiteral("user.name=") + committerName, QStringLiteral("-c"),
            QStringLiteral("user.email=") + address};
}

// Gives an empty string when there is no branch to name: git failed, or HEAD is detached and git
// prints the word "HEAD". Callers must treat empty as "not on a branch".
QCoro::Task<QString> GitSync::_branchOf(QString exe, QString dir)
{
    auto asking = git(exe, dir, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")},
                      {.encoding = GitEncoding::utf8});
    const GitResult result = co_await std::move(asking);
    const QString branch = result.out.trimmed();
    co_return !result.ok() || branch == QLatin1String("HEAD") ? QString() : branch;
}

// The names are tried in this order, so "main" wins where several exist on the remote. It is also
// the answer when none is found.
QCoro::Task<QString> GitSync::_defaultBranch(QString exe, QString dir)
{
    auto listing = git(exe, dir, {QStringLiteral("branch"), QStringLiteral("-r")}, {.encoding = GitEncoding::utf8});
    const GitResult result = co_await std::move(listing);
    for (const char *name : {"main", "master", "local"})
        if (result.out.contains(QStringLiteral("origin/") + QLatin1String(name)))
            co_return QString::fromLatin1(name);
    co_return QStringLiteral("main");
}

// Lists the paths whose index entries are still unmerged. A path leaves this list once it is
// added, which is how _mergeResolvingPlatform finds out what is left to settle.
QCoro::Task<QStringList> GitSync::_conflicts(QString exe, QString dir)
{
    // NUL-separated: a name with a quote, a tab or a line break comes as it is, unquoted.
    auto listing = git(exe, dir, {QStringLiteral("diff"), QStringLiteral("--name-only"), QStringLiteral("-z"), QStringLiteral("--diff-filter=U")},
                       {.encoding = GitEncoding::utf8});
    const GitResult result = co_await std::move(listing);
    QStringList conflicts;
    for (const QString &path : nulEntries(result.out))
        if (!conflicts.contains(path))
            conflicts << path;
    co_return conflicts;
}

// Takes dependency folders out of the index and leaves them on disk. The removals are staged, so
// they show up in the status that _commitLocalWork reads next and go into its commit.
QCoro::Task<void> GitSync::_untrackDependencies(QString exe, QString dir)
{
    // The name must be a whole folder: "web/node_modules/a.js" and "venv/bin/python" match, while
    // "myvenv/a.py" and a plain file called "venv" do not.
    static const QRegularExpression dependencyPath(QStringLiteral("(^|/)(node_modules|\\.venv|venv|__pycache__)/"));
    // "-c" with "-i" lists tracked files that an ignore rule matches. A tracked node_modules that
    // no rule ignores is thus left alone.
    auto ignored = git(exe, dir, {QStringLiteral("ls-files"), QStringLiteral("-ci"), QStringLiteral("--exclude-standard"), QStringLiteral("-z")},
                       {.encoding = GitEncoding::utf8});
    const GitResult excluded = co_await std::move(ignored);
    _requireGit(excluded, QStringLiteral("Не удалось проверить зависимости в индексе Git"));
    QStringList paths;
    for (const QString &path : nulEntries(excluded.out))
        if (path.contains(dependencyPath))
            paths.append(path);
    // Files in .venv are taken whether or not an ignore rule covers them, hence a second listing
    // without the ignore filter. Paths found by both are kept once.
    auto venv = git(exe, dir, {QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--"), venvGlob},
                    {.encoding = GitEncoding::utf8});
    const GitResult inVenv = co_await std::move(venv);
    _requireGit(inVenv, QStringLiteral("Не удалось проверить .venv в индексе Git"));
    for (const QString &path : nulEntries(inVenv.out))
        if (!paths.contains(path))
            paths.append(path);
    if (paths.isEmpty())
        co_return;
    // The paths go through standard input, each ended by NUL, so their number is not bound by the
    // length of a command line and a line break in a name does not split it.
    QByteArray input;
    for (const QString &path : std::as_const(paths))
        input += path.toUtf8() + '\0';
    // "--cached" removes the index entries only. "--literal-pathspecs" makes a name such as
    // "a[1].js" stand for itself instead of working as a pattern that could hit other files.
    auto removing = _runInput(exe, inFolder(dir, {QStringLiteral("--literal-pathspecs"), QStringLiteral("rm"), QStringLiteral("--cached"),
                                                  QStringLiteral("--quiet"), QStringLiteral("--pathspec-from-file=-"),
                                                  QStringLiteral("--pathspec-file-nul")}),
                              input);
    const GitResult removed = co_await std::move(removing);
    _requireGit(removed, QStringLiteral("Не удалось снять с учёта ") + paths.first());
}

// The last check before a commit. The exclusion in "git add" keeps new .venv files out but does
// not remove entries already in the index, so the index itself is looked at.
QCoro::Task<void> GitSync::_checkVenvIndex(QString exe, QString dir)
{
    auto listing = git(exe, dir, {QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--"), venvGlob},
                       {.encoding = GitEncoding::utf8});
    const GitResult result = co_await std::move(listing);
    _requireGit(result, QStringLiteral("Не удалось проверить .venv в индексе Git"));
    // The output is "a\0b\0", so the first section is the first path, which is enough for the
    // message. It is empty when nothing matched.
    const QString first = result.out.section(QChar(0), 0, 0);
    if (!first.isEmpty())
        throw GitSyncException(QStringLiteral("В индексе Git осталось окружение: ") + first);
}

QString GitSync::defaultCommitMessage()
{
    const AppSettings *settings = AppSettings::instance();
    QString who = settings ? settings->userName() : QString();
    if (who.isEmpty() && settings)
        who = settings->userEmail();
    return QStringLiteral("Работа над проектом (") + who + QLatin1Char(')');
}

// Commits everything in the folder and returns the number of status entries found before the
// commit, or 0 when there was nothing to commit or the commit did not go through. An empty or
// blank message is replaced by the default one.
QCoro::Task<int> GitSync::_commitLocalWork(QString exe, QString dir, QString message)
{
    // Has to come before anything touches the index: "git add -A" would mark conflicted files as
    // resolved, and the commit would then close a merge the user has not finished.
    _refuseUnfinished(dir);
    try {
        auto untracking = _untrackDependencies(exe, dir);
        co_await std::move(untracking);
        auto status = git(exe, dir, {QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("status"), QStringLiteral("--porcelain")},
                          {.encoding = GitEncoding::utf8});
        const GitResult changes = co_await std::move(status);
        const int count = int(nonEmptyLines(changes.out).size());
        if (count == 0)
            co_return 0;
        // When an untracked .venv is the only change, the count is 1 but nothing gets staged; git
        // then has nothing to commit and the method returns 0.
        auto adding = git(exe, dir, {QStringLiteral("add"), QStringLiteral("-A"), QStringLiteral("--"), QStringLiteral("."),
                                     QStringLiteral(":(exclude,glob)**/.venv/**")});
        const GitResult added = co_await std::move(adding);
        _requireGit(added, QStringLiteral("Не удалось подготовить файлы к коммиту"));
        auto checking = _checkVenvIndex(exe, dir);
        co_await std::move(checking);
        const QString text = message.trimmed().isEmpty() ? defaultCommitMessage() : message.trimmed();
        auto committing = _run(exe, committed(dir, committer(), {QStringLiteral("commit"), QStringLiteral("-m"), text}));
        const GitResult commit = co_await std::move(committing);
        // A refused commit, for example by a hook, gives 0 here and raises no exception.
        co_return commit.ok() ? count : 0;
    } catch (const GitSyncException &) {
        // Messages meant for the user pass through. Other exceptions are logged below and count as
        // "nothing committed".
        throw;
    } catch (...) {
        logSwallowed("commit of local work");
    }
    co_return 0;
}

// Tells whether a push has something to send. It compares with the upstream first and, without
// one, with the remote branch of the same name.
QCoro::Task<bool> GitSync::_hasUnpushed(QString exe, QString dir)
{
    auto counting = git(exe, dir, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("@{u}..HEAD")});
    const GitResult ahead = co_await std::move(counting);
    if (ahead.ok())
        co_return countIn(ahead.out) > 0;
    auto naming = _branchOf(exe, dir);
    const QString branch = co_await std::move(naming);
    // A detached HEAD has no branch of its own to compare, so it reports nothing to push.
    if (branch.isEmpty())
        co_return false;
    auto comparing = git(exe, dir, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("origin/") + branch + QStringLiteral("..HEAD")});
    const GitResult remote = co_await std::move(comparing);
    // A failed comparison counts as unpushed: a branch that was never pushed has no
    // "origin/<branch>" to count from.
    co_return !remote.ok() || countIn(remote.out) > 0;
}

// Pushes HEAD and repairs two kinds of failure on the way: refused access, then a remote that has
// moved on. Failures derived from std::exception end up in outcome.pushError instead of being
// thrown. `outcome` is held by reference across the awaits, so the caller must keep it alive until
// the task ends.
QCoro::Task<void> GitSync::_pushCommits(QString exe, QString dir, SyncOutcome &outcome, QString cloneUrl)
{
    try {
        auto checking = _hasUnpushed(exe, dir);
        const bool unpushed = co_await std::move(checking);
        if (!unpushed)
            co_return;
        // "-u" records the upstream, so the next _hasUnpushed can answer from its first
        // comparison.
        const QStringList push{QStringLiteral("push"), QStringLiteral("-u"), QStringLiteral("origin"), QStringLiteral("HEAD")};
        auto pushing = git(exe, dir, push);
        GitResult result = co_await std::move(pushing);
        if (!result.ok() && !cloneUrl.isEmpty() && gitAuthFailed(result.output())) {
            // For an outside host no new access is requested here; the message tells the user
            // which token rights are needed, and no second push is tried.
            if (isExternal(cloneUrl)) {
                outcome.pushError = QStringLiteral("нет права записи в ") + gitUrlHost(cloneUrl)
                                    + QStringLiteral(" — выпустите токен с правами repository: Read and Write и укажите "
                                                     "его в «Доступ к репозиторию»");
                co_return;
            }
            auto reissuing = _authUrl(cloneUrl, true);
            const QString remote = co_await std::move(reissuing);
            // The push names "origin", not an address, so the new address must be set before the
            // push is repeated.
            auto setting = git(exe, dir, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"), remote});
            co_await std::move(setting);
            auto again = git(exe, dir, push);
            result = co_await std::move(again);
        }
        // This looks at the latest result, so a push that got past the access check and was then
        // rejected for newer remote commits is still repaired. The fetch must precede the rebase,
        // which works on the local copy of the remote branch.
        if (!result.ok() && pushRejected(result.output())) {
            auto fetching = git(exe, dir, {QStringLiteral("fetch"), QStringLiteral("origin")});
            co_await std::move(fetching);
            auto rebasing = _rebaseOnRemote(exe, dir);
            const GitResult rebase = co_await std::move(rebasing);
            // If the rebase fails, `result` still holds the rejected push, and that is the failure
            // quoted in pushError.
            if (rebase.ok()) {
                outcome.rebased = true;
                auto again = git(exe, dir, push);
                result = co_await std::move(again);
            }
        }
        if (!result.ok())
            outcome.pushError = firstGitLine(result.output());
    } catch (const std::exception &error) {
        outcome.pushError = QString::fromUtf8(error.what());
    }
}

namespace {

// Git overwrites ignored files without a word, so before a fast-forward the ignored files that the
// upstream's fresh commits bring are set aside.
QCoro::Task<void> setAsideIgnoredIncoming(QString exe, QString dir, SyncOutcome *outcome)
{
    // Files that the upstream has and HEAD lacks. With "--no-renames" a file renamed upstream also
    // counts as added under its new name, which may be taken on disk.
    auto listing = git(exe, dir, {QStringLiteral("diff"), QStringLiteral("-z"), QStringLiteral("--name-only"), QStringLiteral("--no-renames"),
                                  QStringLiteral("--diff-filter=A"), QStringLiteral("HEAD"), QStringLiteral("@{u}")},
                       {.encoding = GitEncoding::utf8});
    const GitResult added = co_await std::move(listing);
    QStringList present;
    for (const QString &path : nulEntries(added.out))
        if (QFileInfo(QDir(dir).filePath(path)).isFile())
            present << path;
    auto filtering = GitSync::_ignoredAmong(exe, dir, present);
    const QStringList ignored = co_await std::move(filtering);
    // A caller without an outcome still gets its files set aside; only the record of them is
    // dropped.
    SyncOutcome unrecorded;
    // The list is passed twice: as the files to rename and as the ones whose copies must stay
    // ignored.
    GitSync::setAsideFiles(dir, ignored, outcome ? *outcome : unrecorded, ignored);
}

} // namespace

// Narrows `paths` to the untracked ones that git ignores, keeping their order. Paths must be
// relative to the folder with "/" separators, because they are compared as text with git's
// listing.
QCoro::Task<QStringList> GitSync::_ignoredAmong(QString exe, QString dir, QStringList paths)
{
    if (paths.isEmpty())
        co_return QStringList();
    // An ignored folder is listed once, as "folder/".
    auto listing = git(exe, dir, {QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--others"), QStringLiteral("--ignored"),
                                  QStringLiteral("--exclude-standard"), QStringLiteral("--directory")},
                       {.encoding = GitEncoding::utf8});
    const GitResult listed = co_await std::move(listing);
    const QStringList entries = nulEntries(listed.out);
    QStringList ignored;
    for (const QString &path : std::as_const(paths))
        for (const QString &entry : entries)
            if (entry == path || (entry.endsWith(QLatin1Char('/')) && path.startsWith(entry))) {
                // The closing slash is part of the prefix: "build/" covers "build/a/b.o" but not
                // "builder/b.o". The break keeps a path from being added again for a second
                // matching entry.
                ignored << path;
                break;
            }
    co_return ignored;
}

// Fast-forwards the current branch and returns the pull's result, or the fetch's if that failed.
// With "--ff-only" diverged histories make the pull fail and no merge commit is created.
QCoro::Task<GitResult> GitSync::_pullTracked(QString exe, QString dir, SyncOutcome *outcome)
{
    // Turning quotepath off leaves non-ASCII names in git's messages unescaped, so paths read from
    // them match the names on disk.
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
        auto verifying = git(exe, dir, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                                        QStringLiteral("--end-of-options"), QStringLiteral("origin/") + branch});
        const GitResult remote = co_await std::move(verifying);
        if (remote.ok()) {
            // The upstream must be set before the next two steps: the listing of incoming files
            // uses "@{u}", and a pull without arguments needs to know what to pull.
            auto tracking = git(exe, dir, {QStringLiteral("branch"), QStringLiteral("--set-upstream-to"), QStringLiteral("origin/") + branch});
            co_await std::move(tracking);
            auto settingAside = setAsideIgnoredIncoming(exe, dir, outcome);
            co_await std::move(settingAside);
            auto pulling = git(exe, dir, pull, {.encoding = GitEncoding::utf8});
            co_return co_await std::move(pulling);
        }
    }
    // On a detached HEAD, or when the remote has no such branch, there is nothing to pull, and
    // that counts as success.
    co_return GitResult{0, {}, {}};
}

// Replays the local commits on top of "origin/<branch>" as last fetched; it does not fetch, so the
// caller does that first, as _pushCommits does.
QCoro::Task<GitResult> GitSync::_rebaseOnRemote(QString exe, QString dir)
{
    auto naming = git(exe, dir, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")},
                      {.encoding = GitEncoding::utf8});
    const GitResult head = co_await std::move(naming);
    const QString name = head.out.trimmed();
    if (name.isEmpty() || name == QLatin1String("HEAD"))
        co_return head;
    // Must exist before the rebase starts: _recoverInterrupted aborts a half-done rebase only
    // where it finds a mark.
    const InterruptMark mark(dir);
    // Rebasing writes commits, so it needs the committer identity too.
    auto rebasing = _run(exe, committed(dir, committer(), {QStringLiteral("rebase"), QStringLiteral("origin/") + name}));
    const GitResult rebase = co_await std::move(rebasing);
    // The abort puts the branch back where it was. The caller still receives the failed rebase,
    // not the result of the abort.
    if (!rebase.ok()) {
        auto aborting = git(exe, dir, {QStringLiteral("rebase"), QStringLiteral("--abort")});
        co_await std::move(aborting);
    }
    co_return rebase;
}

// Decides which conflicted files _mergeResolvingPlatform may settle with the platform's version.
// Backslashes are turned first, so "docs\a.md" is judged as "docs/a.md".
bool GitSync::platformOwned(const QString &path)
{
    QString clean = path;
    clean.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Checked ahead of the table, so these paths stay the user's even where the "docs/" entry
    // would match.
    if (ExpressPaths::isDocsPath(clean))
        return false;
    for (const char *owned : {"docs/", "roadmap/", "AGENTS.md", "CLAUDE.md", ".mcp.json", ".gitignore"}) {
        const QLatin1String entry(owned);
        // Entries ending in a slash match as prefixes, the others only as the whole path:
        // "docs/a.md" and "AGENTS.md" are owned, "sub/AGENTS.md" is not.
        if (entry.endsWith(QLatin1Char('/')) ? clean.startsWith(entry) : clean == entry)
            return true;
    }
    return false;
}

// Merges "origin/<branch>" and settles conflicts in platform-owned files by itself. It returns the
// paths it could not settle, after undoing the merge; an empty list means that no conflict is
// left.
QCoro::Task<QStringList> GitSync::_mergeResolvingPlatform(QString exe, QString dir, QString branch, SyncOutcome &outcome)
{
    const InterruptMark mark(dir);
    // "--no-commit" stops git before the merge commit and "--no-ff" rules out a fast-forward, so
    // conflicts are examined before _commitMerge records anything.
    auto merging = _run(exe, committed(dir, committer(), {QStringLiteral("merge"), QStringLiteral("--no-ff"), QStringLiteral("--no-commit"),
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
        // In a merge "theirs" is the side being merged in, here the remote branch. The checkout
        // fails when that side has deleted the file; the path then stays in conflict.
        auto checkout = git(exe, dir, {QStringLiteral("checkout"), QStringLiteral("--theirs"), QStringLiteral("--"), path});
        const GitResult theirs = co_await std::move(checkout);
        if (!theirs.ok())
            continue;
        // Adding the file clears its unmerged entries; without this the second listing would still
        // report it.
        auto adding = git(exe, dir, {QStringLiteral("add"), QStringLiteral("--"), path});
        co_await std::move(adding);
        taken.append(path);
    }
    auto again = _conflicts(exe, dir);
    const QStringList remaining = co_await std::move(again);
    // One unsettled file undoes the whole merge. With conflicts in "docs/a.md" and "src/b.cpp",
    // the first is taken, the second remains, the abort drops both, and only "src/b.cpp" is
    // returned.
    if (!remaining.isEmpty()) {
        auto aborting = git(exe, dir, {QStringLiteral("merge"), QStringLiteral("--abort")});
        co_await std::move(aborting);
        co_return remaining;
    }
    // Recorded only now, because an abort would have thrown the taken versions away again.
    for (const QString &path : std::as_const(taken))
        outcome.keptLocal.append(path + QStringLiteral(" — взята версия платформы"));
    auto committing = _commitMerge(exe, dir);
    co_await std::move(committing);
    co_return {};
}

// "--no-edit" accepts the message git prepared for the merge, so no editor opens and waits for
// input.
QCoro::Task<void> GitSync::_commitMerge(QString exe, QString dir)
{
    auto committing = _run(exe, committed(dir, committer(), {QStringLiteral("commit"), QStringLiteral("--no-edit")}));
    co_await std::move(committing);
}

// Throws unless git accepts the name. A leading dash is refused before git is asked, since git
// would read such a name as an option.
QCoro::Task<void> GitSync::_checkBranchName(QString exe, QString name)
{
    bool valid = !name.isEmpty() && !name.startsWith(QLatin1Char('-'));
    if (valid) {
        auto checking = _run(exe, {QStringLiteral("check-ref-format"), QStringLiteral("--branch"), name}, {.encoding = GitEncoding::utf8});
        const GitResult result = co_await std::move(checking);
        valid = result.ok();
    }
    if (!valid)
        throw GitSyncException(QStringLiteral("Имя ветки «") + name + QStringLiteral("» не годится для git — синхронизация остановлена."));
}

// Enters the branch if it exists locally, otherwise creates it at the current commit. Uncommitted
// edits are not committed here; when git refuses to switch because of them, its first line goes
// into the exception.
QCoro::Task<void> GitSync::_toOwnBranch(QString exe, QString dir, QString branch)
{
    auto naming = _branchOf(exe, dir);
    const QString current = co_await std::move(naming);
    if (current == branch)
        co_return;
    auto validating = _checkBranchName(exe, branch);
    co_await std::move(validating);
    // The full "refs/heads/" name makes sure that a tag or a remote branch of the same name is not
    // taken for the local branch.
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

// Moves the user's work from "main" or the former branch to `target`: commits it, enters the
// target, then merges the old branch in. On a failed merge the folder returns to the old branch
// and an exception carries the conflicted files.
QCoro::Task<void> GitSync::_leaveLegacyMain(QString exe, QString dir, QString target, QString formerBranch)
{
    auto naming = _branchOf(exe, dir);
    const QString current = co_await std::move(naming);
    if (current == target)
        co_return;
    // Any other branch is left as it is. So is a detached HEAD: its empty name equals neither
    // "main" nor a non-empty former branch.
    if (current != QLatin1String("main") && (formerBranch.isEmpty() || current != formerBranch))
        co_return;
    auto validating = _checkBranchName(exe, target);
    co_await std::move(validating);
    // Committing first puts the edits on the old branch, so the merge below can carry them over
    // and the checkout does not run into them.
    auto committing = _commitLocalWork(exe, dir);
    co_await std::move(committing);
    // From here to the end of the merge a kill leaves the folder to the next sync, which aborts the
    // merge and returns to the branch the move began on.
    const InterruptMark mark(dir, current);
    auto verifying = git(exe, dir, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                                    QStringLiteral("--end-of-options"), QStringLiteral("refs/remotes/origin/") + target});
    const GitResult remote = co_await std::move(verifying);
    // A target not yet on the remote starts from "origin/local".
    const QString base = remote.ok() ? QStringLiteral("origin/") + target : QStringLiteral("origin/local");
    // A local target branch with commits of its own is entered as it is: resetting it to the base
    // would drop work that was never pushed.
    auto counting = git(exe, dir, {QStringLiteral("rev-list"), QStringLiteral("--count"), base + QStringLiteral("..refs/heads/") + target});
    const GitResult own = co_await std::move(counting);
    // If the local target is two commits ahead of the base, git prints "2" and the branch is kept.
    // If it does not exist, the command fails and "-B" below creates it from the base.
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
    auto merging = _run(exe, committed(dir, committer(programEmail),
                                       {QStringLiteral("merge"), QStringLiteral("--no-edit"), QStringLiteral("--end-of-options"), current}));
    const GitResult merge = co_await std::move(merging);
    if (merge.ok())
        co_return;
    // The conflicts are read before the abort, which clears the unmerged entries they are read
    // from.
    auto listing = _conflicts(exe, dir);
    const QStringList files = co_await std::move(listing);
    auto aborting = git(exe, dir, {QStringLiteral("merge"), QStringLiteral("--abort")});
    co_await std::move(aborting);
    // Possible only after the abort, as git does not switch branches while conflicts are open.
    auto back = git(exe, dir, {QStringLiteral("checkout"), current, QStringLiteral("--")});
    co_await std::move(back);
    throw GitSyncException(QStringLiteral("Проект переехал в Gitea, а ваши коммиты в ") + current
                               + QStringLiteral(" спорят со свежей ") + target
                               + QStringLiteral(". Папка осталась на ") + current
                               + QStringLiteral(" — ничего не потеряно; решите спор и синхронизируйте снова."),
                           {}, files);
}

namespace {

// The added slash keeps a sibling out: "/work/app2" is not inside "/work/app". An empty path,
// which canonicalFilePath gives for a folder that does not exist, is never inside.
bool insideOrSame(const QString &path, const QString &root)
{
    return !path.isEmpty() && (path == root || path.startsWith(root + QLatin1Char('/')));
}

// Whether a git program other than this one works in the folder now: one given the folder with "-C",
// or one started inside it. A git whose folder the system does not tell counts as one in it.
bool gitWorksIn(const QString &dir)
{
    // Symbolic links are resolved on both sides, so a git started through a link to the folder is
    // recognised too.
    const QString root = QFileInfo(dir).canonicalFilePath();
    const qint64 self = QCoreApplication::applicationPid();
    for (const qint64 pid : runningProcesses()) {
        if (pid == self)
            continue;
        const QStringList arguments = processArguments(pid);
        if (arguments.isEmpty())
            continue;
        // The program name is compared without folder, case and ".exe", so "GIT.EXE" and
        // "/usr/bin/git" both count as git.
        QString program = QFileInfo(arguments.first()).fileName().toLower();
        if (program.endsWith(QLatin1String(".exe")))
            program.chop(4);
        if (program != QLatin1String("git"))
            continue;
        const QString started = processWorkingFolder(pid);
        // Index 0 is the program itself, so only a later "-C" counts. A relative folder after it
        // is resolved against the one the process works in: "-C app" started in "/work" means
        // "/work/app".
        const qsizetype at = arguments.indexOf(QStringLiteral("-C"));
        QString where = at > 0 ? arguments.value(at + 1) : started;
        if (at > 0 && QDir::isRelativePath(where))
            where = started.isEmpty() ? QString() : QDir(started).filePath(where);
        if (where.isEmpty())
            return true;
        if (insideOrSame(QFileInfo(where).canonicalFilePath(), root))
            return true;
    }
    return false;
}

} // namespace

// Brings the folder back to a usable state after a killed run: first the index lock, then the
// marked operation. The lock has to go first, because the aborts and the checkout write the index
// themselves.
QCoro::Task<void> GitSync::_recoverInterrupted(QString exe, QString dir)
{
    // This local name hides the git() helper, which is why the commands below are built with _run
    // and inFolder.
    const QDir git(QDir(dir).filePath(QStringLiteral(".git")));
    const QString lock = git.filePath(QStringLiteral("index.lock"));
    // A lock is left behind only by a git that is gone; one that still works here keeps it, however
    // old it is (a commit whose message editor stands open), and the sync waits for it a while.
    if (QFileInfo::exists(lock)) {
        const LimitTimer patience(limits().indexLock, [] {});
        // The file is tested first, since gitWorksIn goes through the running processes. The loop
        // ends when the lock is gone or no git works here any more; past the limit it throws and
        // leaves the lock in place.
        while (QFileInfo::exists(lock) && gitWorksIn(dir)) {
            if (patience.passed())
                throw GitSyncException(QStringLiteral("Папку сейчас меняет другая программа git (занят файл .git/index.lock) — например, "
                                                      "открыт редактор сообщения коммита. Закончите или закройте её и синхронизируйте снова."));
            auto pausing = precisePause(std::chrono::milliseconds(100));
            co_await std::move(pausing);
        }
        QFile::remove(lock);
    }
    const QString markPath = git.filePath(QStringLiteral("trelk-operation"));
    // Without a mark, an unfinished merge or rebase is not this program's, so it is left to the
    // user; _refuseUnfinished stops the commit for it.
    if (!QFileInfo::exists(markPath))
        co_return;
    const QString back = InterruptMark::backOf(markPath);
    // Git keeps the state of a rebase in one of these two folders, depending on how it applies the
    // commits.
    if (QFileInfo::exists(git.filePath(QStringLiteral("rebase-merge"))) || QFileInfo::exists(git.filePath(QStringLiteral("rebase-apply")))) {
        auto aborting = GitSync::_run(exe, inFolder(dir, {QStringLiteral("rebase"), QStringLiteral("--abort")}));
        co_await std::move(aborting);
    }
    if (QFileInfo::exists(git.filePath(QStringLiteral("MERGE_HEAD")))) {
        auto aborting = GitSync::_run(exe, inFolder(dir, {QStringLiteral("merge"), QStringLiteral("--abort")}));
        co_await std::move(aborting);
    }
    // The return comes after the aborts, since git refuses to switch branches in the middle of a
    // merge.
    if (!back.isEmpty()) {
        auto returning = GitSync::_run(exe, inFolder(dir, {QStringLiteral("checkout"), back, QStringLiteral("--")}));
        co_await std::move(returning);
    }
    // The mark goes last: if the recovery is itself killed, the next run finds the mark and
    // repeats these steps.
    QFile::remove(markPath);
}

// Recognises a user's unfinished operation by the state git keeps in .git and throws before
// anything is committed. The table is read from the top and the first match alone is reported,
// with its own way to finish.
void GitSync::_refuseUnfinished(const QString &dir)
{
    struct Unfinished {
        const char *state;
        const char *what;
        const char *finish;
    };
    static const Unfinished kinds[] = {
        {"rebase-merge", "не закончен перенос коммитов (git rebase)", "продолжите его командой «git rebase --continue» или отмените командой «git rebase --abort»"},
        {"rebase-apply", "не закончен перенос коммитов (git rebase)", "продолжите его командой «git rebase --continue» или отмените командой «git rebase --abort»"},
        {"MERGE_HEAD", "не закончено слияние (git merge)", "закоммитьте результат или отмените слияние командой «git merge --abort»"},
        {"CHERRY_PICK_HEAD", "не закончен перенос коммита (git cherry-pick)",
         "продолжите его командой «git cherry-pick --continue» или отмените командой «git cherry-pick --abort»"},
        {"REVERT_HEAD", "не закончена отмена коммита (git revert)", "продолжите её командой «git revert --continue» или отмените командой «git revert --abort»"},
    };
    const QDir gitDir(QDir(dir).filePath(QStringLiteral(".git")));
    for (const Unfinished &kind : kinds)
        if (QFileInfo::exists(gitDir.filePath(QLatin1String(kind.state))))
            throw GitSyncException(QStringLiteral("Синхронизация остановлена: в папке ") + QString::fromUtf8(kind.what)
                                   + QStringLiteral(". Ничего не закоммичено и не отправлено. Разрешите конфликты, затем ")
                                   + QString::fromUtf8(kind.finish) + QStringLiteral(" — и синхронизируйте снова."));
}

// The paths come from git's message about files in its way. No ignored list is passed, so the
// copies do not go into the exclude file.
void GitSync::setAsideBlocking(const QString &dir, const QString &output, SyncOutcome &outcome)
{
    setAsideFiles(dir, blockedByLocalFiles(output), outcome);
}

namespace {

// A path as an ignore rule that matches it alone: every character but letters and digits escaped.
QString exactIgnoreRule(const QString &path)
{
    // The leading slash ties the rule to the top of the folder, and escaping disarms wildcards:
    // "build/a*.txt" becomes "/build/a\*\.txt".
    QString rule = QStringLiteral("/");
    for (const QChar c : path)
        rule += c.isLetterOrNumber() || c == QLatin1Char('/') ? QString(c) : QStringLiteral("\\") + c;
    return rule;
}

// The copies of ignored files stay ignored: this folder's own exclude list, never sent anywhere.
void excludeLocally(const QString &dir, const QStringList &paths)
{
    // An ignore rule is one line, so a name with a line break cannot be written as one and is left
    // out.
    QStringList rules;
    for (const QString &path : paths)
        if (!path.contains(QLatin1Char('\n')) && !path.contains(QLatin1Char('\r')))
            rules << exactIgnoreRule(path);
    if (rules.isEmpty())
        return;
    const QString info = QDir(dir).filePath(QStringLiteral(".git/info"));
    QDir().mkpath(info);
    QFile exclude(QDir(info).filePath(QStringLiteral("exclude")));
    // ReadWrite creates a missing file and keeps the content of an existing one. If it cannot be
    // opened, the copies stay on disk and simply are not excluded.
    if (!exclude.open(QIODevice::ReadWrite))
        return;
    const QByteArray before = exclude.readAll();
    exclude.seek(exclude.size());
    // Without this break the first new rule would join an unfinished last line: "*.log" and "/a"
    // would become "*.log/a".
    if (!before.isEmpty() && !before.endsWith('\n'))
        exclude.write("\n");
    exclude.write(rules.join(QLatin1Char('\n')).toUtf8() + '\n');
}

} // namespace

// Renames each file to a free name beside it and notes the pair in outcome.keptLocal. Copies of
// paths also listed in `ignored` are added to the local exclude file, so that a later "git add -A"
// does not pick them up.
void GitSync::setAsideFiles(const QString &dir, const QStringList &paths, SyncOutcome &outcome, const QStringList &ignored)
{
    // Both paths are normalised and the root ends in a slash, so "../x" and files of a sibling
    // folder fail the prefix test below.
    const QString root = QDir::cleanPath(QDir(dir).absolutePath()) + QLatin1Char('/');
    QStringList hidden;
    for (const QString &path : paths) {
        const QString full = QDir::cleanPath(QDir(dir).absoluteFilePath(path));
        // Only files inside the folder are ever renamed, whatever the output names.
        if (!full.startsWith(root) || !QFileInfo(full).isFile())
            continue;
        QString target = besideName(full, QStringLiteral(".local"));
        // Earlier copies are kept: after ".local" the suffixes ".local.2", ".local.3" and so on
        // are tried until a name is free.
        for (int n = 2; QFileInfo::exists(target); ++n)
            target = besideName(full, QStringLiteral(".local.") + QString::number(n));
        // QFile::rename does not overwrite an existing file. When it fails, the file stays where
        // it was and is not reported as kept.
        if (!QFile::rename(full, target))
            continue;
        outcome.keptLocal.append(path + QStringLiteral(" → ") + QFileInfo(target).fileName());
        // The rule is for the copy, not the original, and relative to the folder: with the root
        // "/work/app/", the first 10 characters are cut off.
        if (ignored.contains(path))
            hidden << target.mid(root.size());
    }
    excludeLocally(dir, hidden);
}
