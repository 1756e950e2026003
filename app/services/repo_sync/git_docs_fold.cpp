/*
 * Folds the docs folders on the remote branch first and on disk second. _foldDocs lists the tip of
 * origin's branch, has planDocsFold sort its entries, asks about duplicates, builds the new commit
 * through a temporary index and pushes it. The checkout takes no part until that push has
 * succeeded. _foldLocal then gets the tip's hash and the plan, and moves the files on disk only if
 * the folder still stands on that hash and branch with nothing uncommitted under docs. The helpers
 * above them write index records, move entries on disk and hold the temporary index's folder.
 */
#include "services/repo_sync/git_docs_fold.h"

#include "core/dates.h"
#include "services/repo_sync/git_sync.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/repo_sync/git_output.h"
#include "services/repo_sync/git_in_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <memory>

namespace {

using git_in_folder::git;
using git_in_folder::inFolder;

// One record for "git update-index -z --index-info". Mode 0 takes the path out of the index. The
// closing NUL ends the record, so a path with spaces, quotes or line breaks needs no escaping.
QByteArray removal(const QString &path)
{
    return QByteArrayLiteral("0 0000000000000000000000000000000000000000\t") + path.toUtf8() + '\0';
}

// The content is already in the repository under its hash, so a file moves by naming that hash at
// a new path. An entry of mode 100644 going to docs/a.md becomes "100644 <sha>", a tab,
// "docs/a.md" and a NUL.
QByteArray addition(const TreeEntry &entry, const QString &path)
{
    return entry.mode.toUtf8() + ' ' + entry.sha.toUtf8() + '\t' + path.toUtf8() + '\0';
}


// A failed rename throws and so ends the whole fold on disk. moveInto relies on this: its removal
// of the variant is not reached while a file that could not be moved still lies there.
void renameOrFail(const QString &dir, const QString &from, const QString &to)
{
    if (!files::renameUnder(dir, from, to))
        throw FileError(QStringLiteral("Rename failed: ") + QDir::toNativeSeparators(QDir(dir).filePath(from)));
}

// Whether the folder's listing holds "docs" itself, apart from a variant that differs only in case.
bool hasOwnDocsEntry(const QString &dir)
{
    // On a file system that ignores letter case, asking for "docs" also finds "Docs". The listing
    // gives names as they are stored, and contains() compares them with case.
    return files::list(dir).contains(QStringLiteral("docs"));
}

bool isFolder(const QString &dir, const QString &relative) { return files::kindUnder(dir, relative) == files::Kind::Dir; }

// Moves the entries of `from` below the folder (the folder `inner` inside the variant) into "docs"; links
// are moved as links, never followed, and nothing lands behind a link on the way in "docs", even one
// that stays in the folder. Every step goes level by level from the folder.
void moveEntries(const QString &dir, const QString &from, const QString &inner)
{
    // Folders are walked, not renamed whole, because "docs" may already hold a folder of the same
    // name with other files in it.
    for (const files::Entry &entry : files::entriesUnder(dir, from)) {
        const QString source = from + QLatin1Char('/') + entry.name;
        // `inner` carries the path without the variant's name. With from "Docs/a", inner "a" and
        // entry "b.md", the source is "Docs/a/b.md", relative is "a/b.md" and the target is
        // "docs/a/b.md".
        const QString relative = inner.isEmpty() ? entry.name : inner + QLatin1Char('/') + entry.name;
        if (entry.kind == files::Kind::Dir) {
            moveEntries(dir, source, relative);
            continue;
        }
        const QString target = QStringLiteral("docs/") + relative;
        const files::Kind there = files::kindUnder(dir, target);
        if (there == files::Kind::Link)
            continue;
        // A place already taken in "docs" keeps its file and the variant's copy goes. Which
        // content belongs there was settled in the pushed commit, and the checkout at the end of
        // _foldLocal writes it from the index.
        if (there != files::Kind::Missing) {
            (void)files::removeUnder(dir, source);
            continue;
        }
        (void)files::makeFolderUnder(dir, target.left(target.lastIndexOf(QLatin1Char('/'))));
        renameOrFail(dir, source, target);
    }
}

// The order matters: entries leave first, then the tree that held them is removed with its emptied
// subfolders.
void moveInto(const QString &dir, const QString &variant)
{
    moveEntries(dir, variant, QString());
    (void)files::removeTreeUnder(dir, variant);
}

// Moves every variant folder's files into "docs". A variant or "docs" that is a link is no folder here.
void foldVariants(const QString &dir, const QStringList &folders)
{
    const QString docs = QStringLiteral("docs");
    for (const QString &name : folders) {
        // The names come from the plan made for the branch, so the disk may have no such folder;
        // that name is passed over.
        if (!isFolder(dir, name))
            continue;
        // Both conditions hold together when "docs" is found but not listed under that spelling,
        // which means the variant itself answers to the name.
        if (isFolder(dir, docs) && !hasOwnDocsEntry(dir)) {
            // One folder under two spellings: a two-step rename fixes the letter case.
            const QString step = QStringLiteral(".docs-fold-") + QString::number(QDateTime::currentMSecsSinceEpoch() * 1000);
            renameOrFail(dir, name, step);
            renameOrFail(dir, step, docs);
        } else if (isFolder(dir, docs)) {
            moveInto(dir, name);
        } else {
            // With no "docs" on disk there is nothing to merge with, so one rename takes the
            // variant over whole.
            renameOrFail(dir, name, docs);
        }
    }
}

// The private index's folder, made and removed off the UI thread.
class ScratchFolder {
public:
    // The folder is made before the object exists, so if making it throws, no destructor runs.
    // std::make_shared could not reach the private constructor, hence the plain new.
    static QCoro::Task<std::shared_ptr<ScratchFolder>> make()
    {
        // The random number is written as 16 hexadecimal digits with leading zeros, so 255 gives
        // "00000000000000ff". Two folds running at once thus get different folders.
        const QString path = QDir(QDir::tempPath())
                                 .filePath(QStringLiteral("trelk-docs-fold-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        auto making = onWorker([path] {
            if (!files::makeFolder(path))
                throw FileError(QStringLiteral("Не удалось создать временную папку: ") + QDir::toNativeSeparators(path));
        });
        co_await std::move(making);
        co_return std::shared_ptr<ScratchFolder>(new ScratchFolder(path));
    }
    ~ScratchFolder()
    {
        // A destructor cannot wait for a coroutine, so the removal runs detached. The path is
        // copied out first because the object is gone by the time the worker uses it; capturing
        // `this` would leave a dangling pointer.
        const QString path = _path;
        runDetached(onWorker([path] { (void)files::removeTree(path); }), "docs fold scratch folder");
    }
    // Two copies would both remove the same folder, the first while the second still uses it.
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    QString filePath(const QString &name) const { return QDir(_path).filePath(name); }

private:
    explicit ScratchFolder(QString path) : _path(std::move(path)) {}
    QString _path;
};

} // namespace

// Takes the committer date of the newest commit reachable from `rev` that touched the path.
QCoro::Task<std::optional<QDateTime>> GitDocsFold::_lastChange(QString exe, QString dir, QString rev, QString path)
{
    // "--end-of-options" keeps a revision that begins with a dash from being read as an option,
    // and "--" keeps the path from being read as a revision.
    auto asking = git(exe, dir, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%cI"),
                                 QStringLiteral("--end-of-options"), rev, QStringLiteral("--"), path},
                      {.encoding = GitEncoding::utf8});
    const GitResult result = co_await std::move(asking);
    const QDateTime when = dates::parseIso(result.out.trimmed());
    // git log succeeds with empty output when no commit touched the path, so the exit status alone
    // does not prove there is a date.
    if (!result.ok() || !when.isValid())
        co_return std::nullopt;
    co_return when;
}

// Returns quietly when the remote branch is unknown or nothing needs folding, and throws
// GitSyncException when a choice is missing or one of the checked git steps fails. `outcome` is a
// reference held across every wait, so the caller must keep it alive until the task ends.
QCoro::Task<void> GitDocsFold::_foldDocs(QString exe, QString dir, QString branch, SyncOutcome &outcome, ChooseDocs chooseDocs)
{
    // This reads the remote-tracking ref as the last fetch left it; nothing is fetched here, so
    // the caller fetches beforehand.
    auto verifying = git(exe, dir, {QStringLiteral("rev-parse"), QStringLiteral("-q"), QStringLiteral("--verify"),
                                    QStringLiteral("--end-of-options"), QStringLiteral("origin/") + branch});
    const GitResult tip = co_await std::move(verifying);
    if (!tip.ok())
        co_return;
    // From here on the hash is used instead of the branch name, so the listings, the dates, the
    // private index and the new commit's parent all describe one tree even if the ref moves
    // meanwhile.
    const QString sha = tip.out.trimmed();
    // The top level tells whether there is anything to fold, without listing every file of a large tree.
    auto topLevel = git(exe, dir, {QStringLiteral("ls-tree"), QStringLiteral("-z"), QStringLiteral("--name-only"), sha},
                        {.encoding = GitEncoding::utf8});
    const GitResult top = co_await std::move(topLevel);
    const QStringList names = top.out.split(QChar(0), Qt::SkipEmptyParts);
    // The exact name "docs" does not count. "docs, src" ends the fold here, while "Docs, src" goes
    // on. Only names are seen at this point, so the plan made from the full listing has the last
    // word.
    if (std::none_of(names.cbegin(), names.cend(),
                     [](const QString &name) { return name != QLatin1String("docs") && name.toLower() == QLatin1String("docs"); }))
        co_return;
    auto listing = git(exe, dir, {QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("ls-tree"),
                                  QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("-z"), sha},
                       {.encoding = GitEncoding::utf8});
    const GitResult tree = co_await std::move(listing);
    DocsFold plan = planDocsFold(TreeEntry::parse(tree.out));
    if (!plan.needed())
        co_return;
    const QString from = plan.folders.join(QStringLiteral(", "));

    QMap<QString, DocsKeep> choice;
    if (!plan.duplicates.isEmpty()) {
        // Both sides are dated at the same commit. The dates go to the chooser, and one that
        // cannot be found stays empty without stopping the fold.
        for (DocsDuplicate &duplicate : plan.duplicates) {
            auto docsWhen = _lastChange(exe, dir, sha, duplicate.docsEntry.path);
            duplicate.docsChanged = co_await std::move(docsWhen);
            auto otherWhen = _lastChange(exe, dir, sha, duplicate.otherEntry.path);
            duplicate.otherChanged = co_await std::move(otherWhen);
        }
        // Calling an empty std::function would throw std::bad_function_call; this gives the user a
        // message instead. Nothing has been written yet, neither in the folder nor on the remote.
        if (!chooseDocs)
            throw GitSyncException(QStringLiteral("В репозитории две папки документов — ") + from
                                   + QStringLiteral(" и docs — и в них есть файлы с одинаковыми именами, но разным содержимым (")
                                   + QString::number(plan.duplicates.size())
                                   + QStringLiteral("). Откройте «Файлы» → «Синхронизировать»: Helper спросит, какую версию оставить."));
        auto asking = chooseDocs(plan.duplicates);
        const std::optional<QMap<QString, DocsKeep>> chosen = co_await std::move(asking);
        // No value means the user cancelled. An empty map is different: it goes on, and each
        // duplicate then falls to the default in the loop below.
        if (!chosen)
            throw GitSyncException(QStringLiteral("Синхронизация остановлена: не выбрано, какие версии документов оставить. Папка ")
                                   + from + QStringLiteral(" осталась как была."));
        choice = *chosen;
    }

    {
        // The scratch folder must outlive every command that is given GIT_INDEX_FILE, so the block
        // ends after the push and before the work on disk begins.
        auto making = ScratchFolder::make();
        const std::shared_ptr<ScratchFolder> scratch = co_await std::move(making);
        // A private index: the folder's own index and files stay as they are.
        const QMap<QString, QString> privateIndex{{QStringLiteral("GIT_INDEX_FILE"), QDir::toNativeSeparators(scratch->filePath(QStringLiteral("index")))}};
        // Loading the tip's tree first means the records below need to name only the differences;
        // whatever they don't mention stays in the new commit unchanged.
        auto reading = git(exe, dir, {QStringLiteral("read-tree"), sha}, {.env = privateIndex});
        const GitResult read = co_await std::move(reading);
        if (!read.ok())
            throw GitSyncException(QStringLiteral("git read-tree: ") + firstGitLine(read.err));
        QByteArray changes;
        for (const auto &[entry, target] : std::as_const(plan.moves))
            changes += removal(entry.path) + addition(entry, target);
        // Drops leave their old path and get no new one.
        for (const TreeEntry &entry : std::as_const(plan.drops))
            changes += removal(entry.path);
        // One place takes one copy: a second copy chosen for a place already given goes beside it.
        QSet<QString> replaced;
        // The variant's path goes whatever the choice. The copy in "docs" is already in the index
        // from read-tree, so keeping it takes no record.
        for (const DocsDuplicate &duplicate : std::as_const(plan.duplicates)) {
            changes += removal(duplicate.otherEntry.path);
            DocsKeep keep = choice.value(duplicate.key(), DocsKeep::docs);
            // If Docs/a.md and DOCS/a.md are both chosen over docs/a.md, the first replaces it and
            // the second turns into `both` and goes to its bothName. Without this the second
            // record would overwrite the first and that chosen copy would vanish.
            if (keep == DocsKeep::other && replaced.contains(duplicate.name))
                keep = DocsKeep::both;
            if (keep == DocsKeep::other) {
                replaced.insert(duplicate.name);
                changes += addition(duplicate.otherEntry, duplicate.name);
            } else if (keep == DocsKeep::both) {
                changes += addition(duplicate.otherEntry, duplicate.bothName);
            }
        }
        // The records go in as input, not as arguments, so a large fold does not meet the limit on
        // command line length.
        auto updating = GitRunner::_runInput(exe, inFolder(dir, {QStringLiteral("update-index"), QStringLiteral("-z"), QStringLiteral("--index-info")}),
                                  changes, privateIndex);
        const GitResult updated = co_await std::move(updating);
        if (!updated.ok())
            throw GitSyncException(QStringLiteral("git update-index: ") + firstGitLine(updated.err));
        // write-tree stores the private index as a tree and prints its hash, and commit-tree puts
        // a commit on it with the old tip as parent. Neither moves a branch, HEAD or a file; the
        // commit becomes visible to others with the push.
        auto writing = git(exe, dir, {QStringLiteral("write-tree")}, {.env = privateIndex});
        const GitResult written = co_await std::move(writing);
        const QString folded = written.out.trimmed();
        const AppSettings *settings = AppSettings::instance();
        const QString email = settings ? settings->userEmail().trimmed() : QString();
        auto committing = GitRunner::_run(exe, inFolder(dir, GitWorkTree::committer(email) + QStringList{QStringLiteral("commit-tree"), folded, QStringLiteral("-p"), sha,
                                                                               QStringLiteral("-m"),
                                                                               QStringLiteral("Папка ") + from
                                                                                   + QStringLiteral(" приведена к docs — служебная папка документов")}),
                               {.env = privateIndex});
        const GitResult commit = co_await std::move(committing);
        if (!commit.ok())
            throw GitSyncException(QStringLiteral("git commit-tree: ") + firstGitLine(commit.err));
        // The push names the commit by hash and is not forced. If somebody has pushed to the
        // branch since the fetch, git refuses it as not a fast-forward, and their commits stay.
        auto pushing = git(exe, dir, {QStringLiteral("push"), QStringLiteral("origin"),
                                      commit.out.trimmed() + QStringLiteral(":refs/heads/") + branch},
                           {.env = privateIndex});
        const GitResult push = co_await std::move(pushing);
        if (!push.ok())
            throw GitSyncException(QStringLiteral("В репозитории папка ") + from
                                   + QStringLiteral(" вместо docs. На маке и Windows она ложится с docs в одну папку, и "
                                                    "синхронизация не проходит. Helper перенёс бы её в docs, но репозиторий "
                                                    "не принял изменение: ")
                                   + firstGitLine(push.output()));
    }
    auto applying = _foldLocal(exe, dir, branch, sha, plan);
    co_await std::move(applying);
    // Three moves and two duplicates are reported as 5; drops are not counted.
    outcome.docsFolded = int(plan.moves.size() + plan.duplicates.size());
    outcome.docsFoldedFrom = from;
}

// Brings the folder to the pushed commit, or returns without touching its files when it is not in
// the plain state this needs.
QCoro::Task<void> GitDocsFold::_foldLocal(QString exe, QString dir, QString branch, QString baseSha, DocsFold fold)
{
    // The resets below go to origin/<branch>, so that ref has to name the folded commit first.
    auto fetching = git(exe, dir, {QStringLiteral("fetch"), QStringLiteral("origin")});
    co_await std::move(fetching);
    auto heading = git(exe, dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    const GitResult head = co_await std::move(heading);
    auto naming = GitWorkTree::_branchOf(exe, dir);
    const QString current = co_await std::move(naming);
    // HEAD must be the very commit the fold was built on. With one unpushed commit on top it
    // differs, and the soft reset below would take that commit off the branch.
    if (head.out.trimmed() != baseSha || current != branch)
        co_return;
    // Uncommitted work under docs or a variant would be overwritten by the moves and the checkout
    // below; then the folder is left alone, its work is committed by the sync and the fold arrives
    // with the next pull.
    auto status = git(exe, dir, {QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("status"),
                                 QStringLiteral("--porcelain"), QStringLiteral("-z"), QStringLiteral("--untracked-files=all"),
                                 QStringLiteral("--"), QStringLiteral(":(icase)docs")},
                      {.encoding = GitEncoding::utf8});
    const GitResult changes = co_await std::move(status);
    // A status that failed counts as uncommitted work, since nothing is then known about the
    // files.
    if (!changes.ok() || !changes.out.isEmpty())
        co_return;
    // HEAD moves to the folded commit and only the docs entries of the index follow it, so what the
    // user staged elsewhere stays staged.
    auto moving = git(exe, dir, {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--soft"), QStringLiteral("origin/") + branch});
    co_await std::move(moving);
    // The pathspec ignores case, so the index loses the entries under the old spellings and gains
    // those under "docs" in one step.
    auto resetting = git(exe, dir, {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("origin/") + branch, QStringLiteral("--"),
                                    QStringLiteral(":(icase)docs")});
    co_await std::move(resetting);
    // The variants may hold many files: they are moved off the UI thread.
    const QString root = dir;
    const QStringList folders = fold.folders;
    auto folding = onWorker([root, folders] { foldVariants(root, folders); });
    co_await std::move(folding);
    // Writes the index's version of "docs" over the moved files. This puts in place the variant
    // copies chosen over those in "docs", which the moves on disk knew nothing about.
    auto checkout = git(exe, dir, {QStringLiteral("checkout"), QStringLiteral("--"), QStringLiteral("docs")});
    co_await std::move(checkout);
}

// Compares text only and looks nothing up on disk. For dir "/w", "/w/docs/a.md" is shared, while
// "/w/docs2/a.md" and "/w/docs" are not, because a separator must follow the name. Both sides are
// turned to native separators first, so mixed slashes on Windows still match.
bool GitDocsFold::isSharedDoc(const QString &dir, const QString &path)
{
    if (dir.isEmpty())
        return false;
    const QString separator = QDir::separator();
    return QDir::toNativeSeparators(path).startsWith(QDir::toNativeSeparators(dir) + separator + QStringLiteral("docs") + separator);
}
