/*
 * Gets a folder ready for git commands that would otherwise fail on it or overwrite something.
 * _recoverInterrupted has to run before _refuseUnfinished: it aborts a rebase or merge only when
 * the program's own mark is present, so what the second one still finds is treated as the user's.
 * Files in git's way go through setAsideFiles, which renames them, notes each copy in the
 * outcome's keptLocal and passes the copies of ignored files to excludeLocally. The anonymous
 * helpers look for other git processes and write the exclude rules.
 */
#include "services/repo_sync/git_folder_guard.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/precise_pause.h"
#include "core/worker.h"
#include "core/time_limit.h"
#include "platform/process_tree.h"
#include "services/repo_sync/beside_name.h"
#include "services/repo_sync/git_in_folder.h"
#include "services/repo_sync/git_output.h"
#include "services/repo_sync/interrupt_mark.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>


namespace {

using git_in_folder::git;
using git_in_folder::inFolder;

} // namespace


// One object for the whole process, made on the first call. It is returned by reference, so an
// assignment through it changes the waits of later recoveries.
GitFolderGuard::Limits &GitFolderGuard::limits()
{
    static Limits all;
    return all;
}

// Returns the paths in the spelling they were given, because setAsideFiles looks them up by exact
// text.
QCoro::Task<QStringList> GitFolderGuard::_ignoredAmong(QString exe, QString dir, QStringList paths)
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
                // An entry "build/" covers "build/x.o", while "notes.txt" matches only itself: the
                // prefix test needs the closing slash. The first match ends the search, so a path
                // is not added once for each entry that covers it.
                ignored << path;
                break;
            }
    co_return ignored;
}

namespace {

// Qt gives an empty canonical path for a folder that does not exist, and that is inside nothing.
// The added slash keeps "/w/ab" from counting as inside "/w/a".
bool insideOrSame(const QString &path, const QString &root)
{
    return !path.isEmpty() && (path == root || path.startsWith(root + QLatin1Char('/')));
}

// Whether a git program other than this one works in the folder now: one given the folder with "-C",
// or one started inside it. A git whose folder the system does not tell counts as one in it.
bool gitWorksIn(const QString &dir)
{
    // Links are resolved here and for each process's folder below, so a git started through a
    // linked path is still recognised.
    const QString root = QFileInfo(dir).canonicalFilePath();
    const qint64 self = QCoreApplication::applicationPid();
    for (const qint64 pid : runningProcesses()) {
        if (pid == self)
            continue;
        const QStringList arguments = processArguments(pid);
        if (arguments.isEmpty())
            continue;
        // Reduces "/usr/bin/git" or "GIT.EXE" to "git". The comparison is exact, so a helper such
        // as "git-remote-https" does not count by itself.
        QString program = QFileInfo(arguments.first()).fileName().toLower();
        if (program.endsWith(QLatin1String(".exe")))
            program.chop(4);
        if (program != QLatin1String("git"))
            continue;
        const QString started = processWorkingFolder(pid);
        // Index 0 is the program, so "-C" counts only after it. A relative folder is resolved
        // against the process's own working folder: started in "/w" with "-C sub", it works in
        // "/w/sub".
        const qsizetype at = arguments.indexOf(QStringLiteral("-C"));
        QString where = at > 0 ? arguments.value(at + 1) : started;
        if (at > 0 && QDir::isRelativePath(where))
            where = started.isEmpty() ? QString() : QDir(started).filePath(where);
        // Taking an unknown git for one in this folder costs the caller a wait; the opposite guess
        // would let it delete the lock of a git still writing the index.
        if (where.isEmpty())
            return true;
        if (insideOrSame(QFileInfo(where).canonicalFilePath(), root))
            return true;
    }
    return false;
}

} // namespace

// The lock goes first, because the abort and checkout commands below need to take it themselves.
// The mark goes last, so if the program is killed again midway, the next sync still finds it and
// repeats the recovery.
QCoro::Task<void> GitFolderGuard::_recoverInterrupted(QString exe, QString dir)
{
    // This local name hides the `git` helper inside the method, which is why the commands here go
    // through GitRunner::_run and inFolder.
    const QDir git(QDir(dir).filePath(QStringLiteral(".git")));
    const QString lock = git.filePath(QStringLiteral("index.lock"));
    // A lock is left behind only by a git that is gone; one that still works here keeps it, however
    // old it is (a commit whose message editor stands open), and the sync waits for it a while.
    if (QFileInfo::exists(lock)) {
        // The timer's callback does nothing; the loop just polls passed(). With the default 10000
        // ms and pauses of 100 ms that is at most about a hundred rounds.
        const LimitTimer patience(limits().indexLock, [] {});
        while (QFileInfo::exists(lock) && gitWorksIn(dir)) {
            if (patience.passed())
                throw GitSyncException(QStringLiteral("Папку сейчас меняет другая программа git (занят файл .git/index.lock) — например, "
                                                      "открыт редактор сообщения коммита. Закончите или закройте её и синхронизируйте снова."));
            auto pausing = precisePause(std::chrono::milliseconds(100));
            co_await std::move(pausing);
        }
        // The loop also ends when the other git has removed the lock itself, so there may be
        // nothing left to delete, and the result is dropped.
        auto removing = onWorker([lock] { (void)files::remove(lock); });
        co_await std::move(removing);
    }
    auto finding = InterruptMark::find(dir);
    const InterruptMark::Found mark = co_await std::move(finding);
    // Without the mark, a rebase or merge found here was not started by the program. It is left as
    // it is, for _refuseUnfinished to report.
    if (!mark.present)
        co_return;
    const QString back = mark.back;
    // Git keeps an unfinished rebase in one of these two folders, depending on which rebase
    // backend ran.
    if (QFileInfo::exists(git.filePath(QStringLiteral("rebase-merge"))) || QFileInfo::exists(git.filePath(QStringLiteral("rebase-apply")))) {
        auto aborting = GitRunner::_run(exe, inFolder(dir, {QStringLiteral("rebase"), QStringLiteral("--abort")}));
        co_await std::move(aborting);
    }
    if (QFileInfo::exists(git.filePath(QStringLiteral("MERGE_HEAD")))) {
        auto aborting = GitRunner::_run(exe, inFolder(dir, {QStringLiteral("merge"), QStringLiteral("--abort")}));
        co_await std::move(aborting);
    }
    // Switching back has to wait for the aborts, since git refuses to change branches in the
    // middle of a merge. The closing "--" makes git read the name as a revision and not as a file.
    if (!back.isEmpty()) {
        auto returning = GitRunner::_run(exe, inFolder(dir, {QStringLiteral("checkout"), back, QStringLiteral("--")}));
        co_await std::move(returning);
    }
    auto clearing = InterruptMark::clear(dir);
    co_await std::move(clearing);
}

void GitFolderGuard::_refuseUnfinished(const QString &dir)
{
    struct Unfinished {
        const char *state;
        const char *what;
        const char *finish;
    };
    // The first state found is the one reported, so a rebase is named ahead of a merge or
    // cherry-pick state lying beside it.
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

// No ignored paths are passed on, so the copies made this way get no exclude rule.
void GitFolderGuard::setAsideBlocking(const QString &dir, const QString &output, SyncOutcome &outcome)
{
    setAsideFiles(dir, blockedByLocalFiles(output), outcome);
}

namespace {

// A path as an ignore rule that matches it alone: every character but letters and digits escaped.
QString exactIgnoreRule(const QString &path)
{
    QString rule = QStringLiteral("/");
    for (const QChar c : path)
        rule += c.isLetterOrNumber() || c == QLatin1Char('/') ? QString(c) : QStringLiteral("\\") + c;
    return rule;
}

// The copies of ignored files stay ignored: this folder's own exclude list, never sent anywhere.
void excludeLocally(const QString &dir, const QStringList &paths)
{
    QStringList rules;
    // The exclude file holds one rule per line, so a path with a line break in it cannot be
    // written as a rule and is left out.
    for (const QString &path : paths)
        if (!path.contains(QLatin1Char('\n')) && !path.contains(QLatin1Char('\r')))
            rules << exactIgnoreRule(path);
    if (rules.isEmpty())
        return;
    const QString info = QDir(dir).filePath(QStringLiteral(".git/info"));
    const QString exclude = QDir(info).filePath(QStringLiteral("exclude"));
    QByteArray before;
    try {
        // Git's own file: a link or a pipe in its place is left alone, never written through.
        if (!files::makeFolder(info))
            return;
        before = files::readIfAny(exclude, files::Cap::settings).value_or(QByteArray());
    } catch (const FileError &) {
        // If the present rules cannot be read, nothing is written: replacing the file with the new
        // rules alone would lose the user's lines.
        logSwallowed("git exclude file");
        return;
    }
    // Without this, a last line "*.tmp" with no line end would run together with the next rule
    // into "*.tmp/a".
    if (!before.isEmpty() && !before.endsWith('\n'))
        before += '\n';
    if (!files::replace(exclude, before + rules.join(QLatin1Char('\n')).toUtf8() + '\n'))
        qWarning().noquote() << "git exclude file not written:" << QDir::toNativeSeparators(exclude);
}

} // namespace

void GitFolderGuard::setAsideFiles(const QString &dir, const QStringList &paths, SyncOutcome &outcome, const QStringList &ignored)
{
    QStringList hidden;
    for (const QString &path : paths) {
        // Only files inside the folder are ever renamed, whatever the output names; a link is not followed.
        // Level by level from the folder: a file behind a link on the way, even one within the folder, stays.
        const std::optional<QString> full = files::inside(dir, path);
        if (!full || files::kindUnder(dir, path) != files::Kind::File)
            continue;
        // Tries ".local", then ".local.2", ".local.3" and so on until the name is free. A folder
        // or link under the name also counts as taken, so no earlier copy is replaced.
        QString target = besideName(path, QStringLiteral(".local"));
        for (int n = 2; files::kindUnder(dir, target) != files::Kind::Missing; ++n)
            target = besideName(path, QStringLiteral(".local.") + QString::number(n));
        // A file that could not be renamed stays in place and is not recorded, so the outcome
        // lists only copies that exist.
        if (!files::renameUnder(dir, path, target))
            continue;
        const QString name = QFileInfo(target).fileName();
        outcome.keptLocal.append(path + QStringLiteral(" → ") + name);
        // The rule that hid the original may not match the new name, for instance when it names
        // the file exactly; the copy therefore gets a rule of its own.
        if (ignored.contains(path))
            hidden << target;
    }
    excludeLocally(dir, hidden);
}

// The worker fills an outcome of its own and hands back only the lines, so the caller's
// SyncOutcome is never touched from another thread. All arguments are copied into the lambda for
// the same reason.
QCoro::Task<QStringList> GitFolderGuard::_setAside(QString dir, QStringList paths, QStringList ignored)
{
    return onWorker([dir, paths, ignored] {
        SyncOutcome kept;
        setAsideFiles(dir, paths, kept, ignored);
        return kept.keptLocal;
    });
}
