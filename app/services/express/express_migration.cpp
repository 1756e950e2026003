/*
 * Moves a project's express folder from .express to .trelk/express, corrects the ignore files that
 * concern it and commits the result when the folder is a git repository. requirePrepared and
 * prepareFolder are the way in: they look up which of the project folder and its lane worktrees
 * still need work, hold back while an agent or build is active, and prepare those folders one by
 * one. Inside, pending is the test for remaining work, and prepare runs the migration in the
 * folder's git queue. Disk work goes to a worker; a refusal is either a returned text or an
 * exception. prepareDocs separately moves documents into docs/express.
 */
#include "services/express/express_migration.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/files.h"
#include "core/serial_queue.h"
#include "core/worker.h"
#include "services/agents/agent_processes.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_paths.h"

#include "services/projects/shared_run.h"
#include "services/repo_sync/beside_name.h"
#include "services/repo_sync/git_in_folder.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString migrationPlace(const QString &folder, const QString &relative)
{
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + relative);
}

// A git run that never raises: a git that cannot be found or started is a failed run with its reason.
QCoro::Task<GitResult> migrationGit(QString exe, QString folder, QStringList args)
{
    try {
        auto running = git_in_folder::git(std::move(exe), std::move(folder), std::move(args), {.encoding = GitEncoding::utf8});
        GitResult result = co_await std::move(running);
        // Only the first line of git's error is kept, since it ends up inside a one-sentence
        // message to the user.
        result.err = result.err.trimmed().section(QLatin1Char('\n'), 0, 0);
        co_return result;
    } catch (const std::exception &error) {
        co_return GitResult{-1, {}, failureText(error), {}};
    }
}

// An empty name stands for a git that was not found. Callers do not test for it; they judge by the
// result of the runs that follow.
QCoro::Task<QString> migrationGitExe()
{
    try {
        auto finding = GitSync::_git();
        const QString exe = co_await std::move(finding);
        co_return exe;
    } catch (const std::exception &) {
        co_return QString();
    }
}

// An unset name, a path that is no folder and an empty folder all count as nothing to migrate.
bool folderHasNothing(const QString &folder)
{
    return folder.isEmpty() || !QFileInfo(folder).isDir() || files::list(folder).isEmpty();
}

// `prefix` carries the way walked so far: "" at the top, "a/" inside folder a, so its file b.md is
// named "a/b.md". A link is listed as one name even when it points to a folder, and empty folders
// leave no name.
void expressFilesInto(const QString &root, const QString &prefix, QStringList &names)
{
    for (const QString &name : files::list(root)) {
        const QString path = root + QLatin1Char('/') + name;
        if (files::kindOf(path) == files::Kind::Dir)
            expressFilesInto(path, prefix + name + QLatin1Char('/'), names);
        else
            names << prefix + name;
    }
}

// Every file (and link) below the folder, links not followed, as "/"-separated names relative to it.
QStringList expressFilesBelow(const QString &root)
{
    QStringList names;
    expressFilesInto(root, QString(), names);
    // A fixed order makes the same conflict the first one reported on each run, whatever order the
    // disk lists names in.
    names.sort();
    return names;
}

// The first link on the way from `root` (itself included) to `root`/`name`; empty when there is none.
QString migrationLinkOnWay(const QString &root, const QString &name)
{
    // For the name "x/y" the places tested are root, root/x and root/x/y. An empty name tests the
    // root alone; folders above the root are not looked at.
    QString place = QDir::cleanPath(root);
    if (files::isLink(place))
        return place;
    for (const QString &segment : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        place += QLatin1Char('/') + segment;
        if (files::isLink(place))
            return place;
    }
    return {};
}

// Takes the answer of migrationLinkOnWay directly: an empty string passes, a path stops the
// migration with an error that names it.
void refuseMigrationLink(const QString &link)
{
    if (!link.isEmpty())
        throw ExpressMigrationError(QStringLiteral("Папка Экспресса %1 — ссылка; она оставлена как есть. Замените её обычной папкой и повторите.")
                                        .arg(QDir::toNativeSeparators(link)));
}

void migrationRename(const QString &from, const QString &to)
{
    // A rename does not create the target's parent, so it is made first.
    files::makeFolder(QFileInfo(to).absolutePath());
    if (!files::rename(from, to))
        throw ExpressMigrationError(QStringLiteral("Не удалось перенести %1 в %2").arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to)));
}

void migrationWrite(const QString &path, const QString &text)
{
    files::makeFolder(QFileInfo(path).absolutePath());
    files::replaceOrThrow(path, text.toUtf8());
}

// ls-files also succeeds when no tracked file matches, so success alone says nothing; there must
// be output.
bool gitListsAnything(const GitResult &run) { return run.ok() && !run.out.trimmed().isEmpty(); }

// The folders' real names are looked up one after another, so callers join a preparation in the order
// they came: a later caller whose lookup ended first would otherwise start its own.
SerialQueue &folderLookups()
{
    // One queue for the whole process, created on first use, so that lookups from different
    // callers share it.
    static SerialQueue queue;
    return queue;
}

SharedRun<QString> &folderPreparations()
{
    static SharedRun<QString> runs;
    return runs;
}

// Declared ahead because prepare queues it before its definition further down.
QCoro::Task<QString> migrateFolderNow(QString folder, QString email);

} // namespace

bool ExpressMigration::_sameBytes(const QString &a, const QString &b)
{
    // A link, a pipe or a file past the cap is never "the same": it stays beside, not removed.
    try {
        // Different sizes settle the question without reading either file; only files of equal
        // size are loaded and compared.
        if (files::stampOf(a).size != files::stampOf(b).size)
            return false;
        return files::read(a, files::Cap::document) == files::read(b, files::Cap::document);
    } catch (const FileError &) {
        return false;
    }
}

// Either kind of .git counts: the folder of a plain repository or the file of a linked worktree.
bool ExpressMigration::_isRepo(const QString &folder) { return QFileInfo::exists(migrationPlace(folder, QStringLiteral(".git"))); }

void ExpressMigration::_move(const QString &from, const QString &to)
{
    // Through a link the move would empty a folder outside the project, or fill one.
    refuseMigrationLink(migrationLinkOnWay(from, QString()));
    refuseMigrationLink(migrationLinkOnWay(QFileInfo(to).absolutePath(), QString()));
    // With no target yet the whole folder goes over in one rename, and no file has to be compared.
    if (files::kindOf(to) == files::Kind::Missing) {
        migrationRename(from, to);
        return;
    }
    // Each file's way is settled before anything moves, so a refusal leaves both folders as they were.
    struct Step {
        QString source;
        QString target; // empty: the target already holds the same bytes
    };
    // Example with three files: a.md is missing in the target and is moved; b.md has equal bytes
    // there and its source is deleted; c.md differs and goes beside the target's version under the
    // .legacy name.
    QList<Step> steps;
    for (const QString &name : expressFilesBelow(from)) {
        const QString source = from + QLatin1Char('/') + name;
        const QString target = to + QLatin1Char('/') + name;
        // The last section is the file's own name and is cut off: "a/b/c.md" checks the target
        // folder, then a, then a/b. For "c.md" only the target folder is checked.
        refuseMigrationLink(migrationLinkOnWay(to, name.section(QLatin1Char('/'), 0, -2)));
        if (files::kindOf(target) == files::Kind::Missing) {
            steps.append({source, target});
            continue;
        }
        if (_sameBytes(source, target)) {
            steps.append({source, {}});
            continue;
        }
        const QString beside = besideName(target, QStringLiteral(".legacy"));
        // A beside file may remain from an earlier move. If it holds the same bytes the source is
        // a duplicate and can go; if it differs there is no free place left, and neither version
        // may be lost, so the move is refused.
        if (files::kindOf(beside) == files::Kind::Missing)
            steps.append({source, beside});
        else if (_sameBytes(source, beside))
            steps.append({source, {}});
        else
            throw ExpressMigrationError(QStringLiteral("Две разные версии файла Экспресса: %1 и %2. Сверьте файлы перед переносом.")
                                            .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target)));
    }
    for (const Step &step : std::as_const(steps)) {
        if (step.target.isEmpty()) {
            if (!files::remove(step.source))
                throw ExpressMigrationError(QStringLiteral("Не удалось удалить %1").arg(QDir::toNativeSeparators(step.source)));
        } else {
            migrationRename(step.source, step.target);
        }
    }
    // By now each listed file and link has been moved or removed, so what is left to delete is the
    // tree of emptied folders.
    files::removeTree(from);
}

QCoro::Task<std::optional<QString>> ExpressMigration::_excludeFile(QString git, QString folder)
{
    // Git is asked for the place because in a linked worktree .git is a file and info/exclude lies
    // with the main repository.
    auto asking = migrationGit(git, folder, {QStringLiteral("rev-parse"), QStringLiteral("--git-path"), QStringLiteral("info/exclude")});
    const GitResult run = co_await std::move(asking);
    const QString path = run.out.trimmed();
    if (!run.ok() || path.isEmpty())
        co_return std::nullopt;
    // A relative answer counts from the folder git ran in: ".git/info/exclude" for "/p" becomes
    // "/p/.git/info/exclude".
    co_return QDir::toNativeSeparators(QDir::isRelativePath(path) ? folder + QLatin1Char('/') + path : path);
}

QCoro::Task<bool> ExpressMigration::_midway(QString git, QString folder)
{
    // --git-dir gives the worktree's own directory, which is where git keeps the state of a merge
    // or rebase under way in that worktree.
    auto asking = migrationGit(git, folder, {QStringLiteral("rev-parse"), QStringLiteral("--git-dir")});
    const GitResult run = co_await std::move(asking);
    // If git gives no answer the folder counts as not midway, and the migration goes on.
    if (!run.ok())
        co_return false;
    QString gitDir = run.out.trimmed();
    if (QDir::isRelativePath(gitDir))
        gitDir = folder + QLatin1Char('/') + gitDir;
    const QDir dir(gitDir);
    // Git keeps these files while a merge, cherry-pick or revert is unfinished. A commit limited
    // to some paths would fail or disturb that work.
    for (const char *file : {"MERGE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD"})
        if (QFileInfo::exists(dir.filePath(QLatin1String(file))))
            co_return true;
    // A rebase keeps its state in a folder, named after whichever of git's two rebase methods is
    // running.
    for (const char *folderName : {"rebase-merge", "rebase-apply"})
        if (QFileInfo(dir.filePath(QLatin1String(folderName))).isDir())
            co_return true;
    co_return false;
}

QCoro::Task<bool> ExpressMigration::pending(QString folder)
{
    // The disk is looked at first, and git is started only for `ask`: a repository with no old
    // folder and a .gitignore that needs no change, where just the exclude file remains to be
    // checked.
    enum class Seen { nothing, pending, ask };
    auto fileWork = onWorker([folder] {
        if (folderHasNothing(folder))
            return Seen::nothing;
        if (files::kindOf(ExpressPaths::legacyDirIn(folder)) != files::Kind::Missing)
            return Seen::pending;
        // Outside a repository ignore rules have no effect, so without the old folder nothing
        // remains to be done.
        if (!_isRepo(folder))
            return Seen::nothing;
        if (ExpressPaths::fixIgnore(files::readTextOrEmpty(migrationPlace(folder, QStringLiteral(".gitignore")), files::Cap::manifest)))
            return Seen::pending;
        return Seen::ask;
    });
    const Seen seen = co_await std::move(fileWork);
    if (seen != Seen::ask)
        co_return seen == Seen::pending;
    auto finding = migrationGitExe();
    const QString exe = co_await std::move(finding);
    auto locating = _excludeFile(exe, folder);
    const std::optional<QString> exclude = co_await std::move(locating);
    // Without a known exclude file there is nothing to correct, so the folder is not reported as
    // pending.
    if (!exclude)
        co_return false;
    const QString excludeFile = *exclude;
    auto fileWork2 = onWorker(
        [excludeFile] { return ExpressPaths::fixIgnore(files::readTextOrEmpty(excludeFile, files::Cap::manifest)).has_value(); });
    co_return co_await std::move(fileWork2);
}

QCoro::Task<QString> ExpressMigration::prepare(QString folder, QString email)
{
    // The migration moves files git knows: it waits for the folder's other git work and holds it off.
    const QString dir = folder;
    const QString committer = email;
    // The result is empty on success, else the reason; exceptions from the migration pass through
    // to the caller, and prepareFolderNow turns them into a reason.
    auto turn = GitSync::queued(dir, [dir, committer] { return migrateFolderNow(dir, committer); });
    co_return co_await std::move(turn);
}

namespace {

// A plain folder needs only the move. A repository goes through more: check for unfinished git
// work, correct the ignore files, move, stage, and commit just the paths concerned. An empty
// result means done or nothing to do.
QCoro::Task<QString> migrateFolderNow(QString folder, QString email)
{
    const QString legacy = ExpressPaths::legacyDirIn(folder);
    const QString express = ExpressPaths::dirIn(folder);
    enum class Found { nothing, plain, repo };
    auto fileWork3 = onWorker([folder, legacy, express] {
        if (folderHasNothing(folder))
            return Found::nothing;
        // A link in place of a folder the migration moves stays as it is, and says so.
        if (files::kindOf(legacy) != files::Kind::Missing) {
            // Checked before anything is written, so a refusal here leaves the ignore files as
            // they were too.
            refuseMigrationLink(migrationLinkOnWay(legacy, QString()));
            refuseMigrationLink(migrationLinkOnWay(folder + QStringLiteral("/.trelk"), QStringLiteral("express")));
        }
        // In a repository the move waits until git has been asked about unfinished work, and so
        // that git can do the move itself if it tracks the old folder.
        if (ExpressMigration::_isRepo(folder))
            return Found::repo;
        if (files::kindOf(legacy) != files::Kind::Missing)
            ExpressMigration::_move(legacy, express);
        return Found::plain;
    });
    const Found found = co_await std::move(fileWork3);
    if (found != Found::repo)
        co_return QString();
    auto finding = migrationGitExe();
    const QString exe = co_await std::move(finding);
    auto checking = ExpressMigration::_midway(exe, folder);
    const bool midway = co_await std::move(checking);
    // Returned before the first change, so the folder stays pending and a later call can complete
    // it.
    if (midway)
        co_return QStringLiteral("в папке идёт слияние или перенос коммитов — служебная папка экспресса переедет, когда он закончится");

    auto locating = ExpressMigration::_excludeFile(exe, folder);
    const std::optional<QString> exclude = co_await std::move(locating);
    const QString ignoreFile = migrationPlace(folder, QStringLiteral(".gitignore"));
    struct Laid {
        bool ignoreFixed = false;
        bool legacyThere = false;
        bool expressThere = false;
    };
    // The ignore files are corrected before anything is staged, because git add refuses a path
    // that is still ignored. The exclude file lies inside git's own directory and is never
    // committed; a changed .gitignore is remembered for the commit.
    auto fileWork4 = onWorker([exclude, ignoreFile, legacy, express] {
        if (exclude)
            if (const std::optional<QString> fixed = ExpressPaths::fixIgnore(files::readTextOrEmpty(*exclude, files::Cap::manifest)))
                migrationWrite(*exclude, *fixed);
        const std::optional<QString> ignore = ExpressPaths::fixIgnore(files::readTextOrEmpty(ignoreFile, files::Cap::manifest));
        if (ignore)
            migrationWrite(ignoreFile, *ignore);
        return Laid{ignore.has_value(), files::kindOf(legacy) != files::Kind::Missing, files::kindOf(express) != files::Kind::Missing};
    });
    const Laid laid = co_await std::move(fileWork4);
    const bool ignore = laid.ignoreFixed;

    const QString legacyName = QStringLiteral(".express");
    const QString expressName = QStringLiteral(".trelk/express");
    QStringList paths;
    if (laid.legacyThere) {
        auto listing = migrationGit(exe, folder, {QStringLiteral("ls-files"), QStringLiteral("--"), legacyName});
        const GitResult listed = co_await std::move(listing);
        const bool tracked = gitListsAnything(listed);
        const QString service = migrationPlace(folder, QStringLiteral(".trelk"));
        // git mv does not create missing parents of its target, so .trelk has to exist first.
        auto fileWork5 = onWorker([service] { files::makeFolder(service); });
        co_await std::move(fileWork5);
        bool gitMoved = false;
        // git mv into an existing folder would put the old one inside it, as
        // .trelk/express/.express. If the new folder is already there, _move merges the two file
        // by file instead.
        if (tracked && !laid.expressThere) {
            auto moving = migrationGit(exe, folder, {QStringLiteral("mv"), legacyName, expressName});
            const GitResult moved = co_await std::move(moving);
            gitMoved = moved.ok();
        }
        auto fileWork6 = onWorker([folder, legacy, express, gitMoved] {
            // Also the fallback when git mv failed or git does not track the folder.
            if (!gitMoved)
                ExpressMigration::_move(legacy, express);
            // These two files may mention the old path in their text. They are rewritten only when
            // fixText changes something, so an unaffected file keeps its time stamp.
            for (const QString &name : {QStringLiteral("BUILD.md"), QStringLiteral("LANE.md")}) {
                const QString file = ExpressPaths::path(folder, name);
                if (files::kindOf(file) != files::Kind::File)
                    continue;
                const QString text = files::readTextOrEmpty(file, files::Cap::plan);
                if (const QString fixed = ExpressPaths::fixText(text); fixed != text)
                    migrationWrite(file, fixed);
            }
        });
        co_await std::move(fileWork6);
        if (tracked) {
            // After a move made on disk the index still lists the old names, so the removal and
            // the new files are staged by hand; git mv has already done both.
            if (!gitMoved) {
                auto relisting = migrationGit(exe, folder, {QStringLiteral("ls-files"), QStringLiteral("--"), legacyName});
                const GitResult still = co_await std::move(relisting);
                // Asked again because git add ends in an error for a path that matches nothing on
                // disk or in the index.
                if (gitListsAnything(still)) {
                    auto removing = migrationGit(exe, folder, {QStringLiteral("add"), QStringLiteral("-A"), QStringLiteral("--"), legacyName});
                    co_await std::move(removing);
                }
                auto adding = migrationGit(exe, folder, {QStringLiteral("add"), QStringLiteral("-A"), QStringLiteral("--"), expressName});
                co_await std::move(adding);
            }
            paths << expressName;
            // The old name belongs in the commit only if HEAD has it. Files that were staged but
            // never committed leave no trace of .express after the move, and naming it would make
            // git commit fail on an unknown path.
            auto probing = migrationGit(exe, folder, {QStringLiteral("rev-parse"), QStringLiteral("-q"), QStringLiteral("--verify"), QStringLiteral("HEAD:.express")});
            const GitResult inHead = co_await std::move(probing);
            if (inHead.ok())
                paths << legacyName;
        }
    }
    if (ignore) {
        auto adding = migrationGit(exe, folder, {QStringLiteral("add"), QStringLiteral("--"), QStringLiteral(".gitignore")});
        co_await std::move(adding);
        paths << QStringLiteral(".gitignore");
    }
    // Nothing to commit, for example when the old folder was untracked or only the exclude file
    // changed.
    if (paths.isEmpty())
        co_return QString();
    const QString message = paths.contains(expressName) ? QStringLiteral("Служебная папка экспресса: .express → .trelk/express")
                                                        : QStringLiteral(".gitignore: папка экспресса .trelk/express — в git");
    // The committer options stand before the subcommand; an empty address falls back to the
    // program's own.
    QStringList args = GitSync::committer(email.isEmpty() ? GitSync::programEmail : email);
    // --only commits the named paths as they are on disk, including texts corrected after git mv,
    // and leaves other changes the user has staged out of this commit. --no-verify skips the
    // pre-commit and commit-msg hooks.
    args << QStringLiteral("commit") << QStringLiteral("-q") << QStringLiteral("--no-verify") << QStringLiteral("-m") << message
         << QStringLiteral("--only") << QStringLiteral("--");
    auto committing = migrationGit(exe, folder, args + paths);
    const GitResult committed = co_await std::move(committing);
    // The files stay moved. prepareFolderNow asks pending again after such a text and goes on if
    // the folder needs nothing more.
    if (!committed.ok())
        co_return QStringLiteral("Служебная папка экспресса перенесена, но не закоммичена: ") + committed.err;
    co_return QString();
}

} // namespace

void ExpressMigration::prepareDocs(const QString &folder)
{
    // Goes from the outer folders inward and stops at the first link, so no later step writes
    // outside the folder through one.
    for (const char *relative : {".trelk", ".trelk/express", "docs", "docs/express", "docs/express/.layout"}) {
        const QString path = migrationPlace(folder, QLatin1String(relative));
        if (files::isLink(path))
            throw ExpressMigrationError(QStringLiteral("Папка документов Экспресса находится по ссылке: ") + path);
    }
    const QString express = ExpressPaths::dirIn(folder);
    struct Move {
        QString source;
        QString target;
    };
    QList<Move> moves;
    // Without an express folder there is nothing to move, but docs/express and its marker are
    // still made below. All moves are checked in this loop before the first one is carried out, so
    // a conflict leaves both places unchanged.
    if (files::kindOf(express) == files::Kind::Dir) {
        for (const QString &name : expressFilesBelow(express)) {
            if (!ExpressPaths::isDocument(name))
                continue;
            QString target = migrationPlace(folder, QStringLiteral("docs/express"));
            // Tests each step of the way below docs/express, the file itself included, while
            // building the target path.
            for (const QString &segment : name.split(QLatin1Char('/'))) {
                target += QDir::separator() + segment;
                if (files::isLink(target))
                    throw ExpressMigrationError(QStringLiteral("Документ Экспресса находится по ссылке: ") + target);
            }
            const QString source = express + QDir::separator() + QDir::toNativeSeparators(name);
            // Unlike _move, no second version is put beside the first: two differing documents
            // stop the work until someone compares them.
            if (files::kindOf(target) != files::Kind::Missing && !_sameBytes(source, target))
                throw ExpressMigrationError(QStringLiteral("Две разные версии документа Экспресса. Сверьте файлы перед переносом: ") + name);
            moves.append({source, target});
        }
    }
    for (const Move &move : std::as_const(moves)) {
        // The loop above let an existing target pass only if its bytes were equal, so here the
        // source is a spare copy and is removed.
        if (files::kindOf(move.target) != files::Kind::Missing) {
            if (!files::remove(move.source))
                throw ExpressMigrationError(QStringLiteral("Не удалось удалить %1").arg(move.source));
        } else {
            migrationRename(move.source, move.target);
        }
    }
    const QString docs = migrationPlace(folder, QStringLiteral("docs/express"));
    files::makeFolder(docs);
    const QString marker = docs + QDir::separator() + QStringLiteral(".layout");
    // Written last, once the documents are in place; a marker that is already there keeps its
    // content.
    if (files::kindOf(marker) == files::Kind::Missing)
        files::replaceOrThrow(marker, "1\n");
}

QStringList ExpressMigration::_laneDirs(const QString &lanesRoot)
{
    QStringList dirs;
    if (lanesRoot.isEmpty() || !QFileInfo(lanesRoot).isDir())
        return dirs;
    const QDir root(lanesRoot);
    QStringList names = files::list(lanesRoot);
    names.sort();
    // A linked worktree has .git as a file. A folder without one, or a full clone with a .git
    // folder, is no lane and is passed over.
    for (const QString &name : std::as_const(names))
        if (QFileInfo(root.filePath(name)).isDir() && QFileInfo(root.filePath(name) + QStringLiteral("/.git")).isFile())
            dirs << QDir::toNativeSeparators(root.filePath(name));
    return dirs;
}

// The checks run from cheap to costly: the caller's flag, the registry of chats, then the search
// through running processes. The first hit gives the reason; an empty text means the folder is
// free.
QCoro::Task<QString> ExpressMigration::_agentWorking(QString folder, FolderUse use)
{
    if (use.buildRunning)
        co_return QStringLiteral("идёт сборка экспресса");
    if (!use.projectId.isEmpty() && CodingRegistry::busyFor(use.projectId))
        co_return QStringLiteral("в чате с ИИ или у помощника сборки работает агент");
    auto finding = AgentProcesses::agentsIn(folder, use.ownProcesses);
    const QList<qint64> agents = co_await std::move(finding);
    if (agents.isEmpty())
        co_return QString();
    QStringList ids;
    // Process ids 12 and 40 appear in the message as "12, 40".
    for (const qint64 pid : agents)
        ids << QString::number(pid);
    co_return QStringLiteral("в папке работает агент (процесс ") + ids.join(QStringLiteral(", ")) + QLatin1Char(')');
}

namespace {

QCoro::Task<QString> prepareFolderNow(QString folder, QString lanesRoot, ExpressMigration::FolderUse use)
{
    auto fileWork7 = onWorker([lanesRoot] { return ExpressMigration::_laneDirs(lanesRoot); });
    QStringList candidates = co_await std::move(fileWork7);
    // The project folder goes first, ahead of its lanes.
    candidates.prepend(folder);
    QStringList waiting;
    for (const QString &dir : std::as_const(candidates)) {
        auto checking = ExpressMigration::pending(dir);
        const bool needed = co_await std::move(checking);
        if (needed)
            waiting << dir;
    }
    // Answered before agents are looked for, so a project that is already migrated is never held
    // up by one at work in it.
    if (waiting.isEmpty())
        co_return QString();
    auto asking = ExpressMigration::_agentWorking(folder, use);
    const QString busy = co_await std::move(asking);
    if (!busy.isEmpty())
        co_return busy;
    const AppSettings *settings = AppSettings::instance();
    // With no settings object the address is empty, and the migration then commits under the
    // program's own.
    const QString email = settings ? settings->userEmail().trimmed() : QString();
    for (const QString &dir : std::as_const(waiting)) {
        QString reason;
        // An exception is treated like a returned reason, so both go through the same recheck
        // below.
        try {
            auto preparing = ExpressMigration::prepare(dir, email);
            reason = co_await std::move(preparing);
        } catch (const std::exception &) {
            reason = failureText();
        }
        if (reason.isEmpty())
            continue;
        // A failed commit of a folder that no longer needs the migration is no obstacle.
        auto rechecking = ExpressMigration::pending(dir);
        const bool still = co_await std::move(rechecking);
        // The first folder that still needs work ends the loop, and the ones after it are not
        // tried. Folders done before it are no longer pending, so the next call resumes at the one
        // that failed.
        if (still)
            co_return reason;
    }
    co_return QString();
}

} // namespace

QCoro::Task<QString> ExpressMigration::prepareFolder(QString folder, QString lanesRoot, FolderUse use)
{
    if (folder.isEmpty())
        co_return QString();
    const QString root = folder;
    const QString lanes = lanesRoot;
    const FolderUse usage = use;
    // Holds its own copies of the arguments, because the run may be shared and must not depend on
    // the frame of one caller.
    std::function<QCoro::Task<QString>()> start = [root, lanes, usage] { return prepareFolderNow(root, lanes, usage); };
    auto resolving = folderLookups().run([root]() -> QCoro::Task<QString> {
        auto looking = onWorker([root] { return files::canonical(root); });
        const QString found = co_await std::move(looking);
        co_return found;
    });
    // The real path is the key, so two spellings of one folder, one through a link say, meet in
    // the same run instead of migrating it twice at once.
    const QString key = co_await std::move(resolving);
    auto running = folderPreparations().run(key, std::move(start));
    co_return co_await std::move(running);
}

QCoro::Task<void> ExpressMigration::requirePrepared(QString folder, QString lanesRoot, FolderUse use)
{
    auto preparing = prepareFolder(std::move(folder), std::move(lanesRoot), std::move(use));
    const QString reason = co_await std::move(preparing);
    // For callers that cannot go on with an unprepared folder: the reason becomes an exception,
    // and returning normally means the folder is ready.
    if (!reason.isEmpty())
        throw ExpressBuildException(QStringLiteral("Папка проекта не готова к сборке: ") + reason
                                    + QStringLiteral(". Служебная папка экспресса теперь .trelk/express и хранится в git — Helper подготовит её, "
                                                     "когда это закончится; тогда повторите."));
}
