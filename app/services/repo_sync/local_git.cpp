/*
 * Reads a repository through the git program, turns its output into JSON for the history, a single
 * commit or a diff, and moves the folder to another branch or commit. Every git call passes
 * through runRaw, which reports a failed start or a sync error as a failed result instead of
 * throwing. The callers then differ: commits, commit and diff throw GitSyncException, blockers and
 * checkout return a text for the user that is empty when all went well, and head returns empty
 * fields. The parsers depend on the exact format options passed to git, so an option and its
 * parser have to change together.
 */
#include "services/repo_sync/local_git.h"

#include "core/app_error.h"
#include "services/repo_sync/git_output.h"

#include "core/text_cut.h"
#include "services/agents/agent_launch.h"
#include "services/agents/agent_processes.h"
#include "services/projects/project_work.h"
#include "services/repo_sync/git_runner.h"
#include "services/repo_sync/git_sync_exception.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QChar unitSeparator(0x1F);
// Opens each commit in the output of commits(), whose --format begins with the same "@@%x1f". A
// subject that merely contains "@@" does not split a record, because the 0x1F has to follow. It is
// built from unitSeparator and so must stay below it.
const QString recordStart = QStringLiteral("@@") + unitSeparator;

// `out` stays in bytes so that diff can measure and cut it before decoding; `err` is already
// reduced to the one line that goes into a message.
struct RawRun {
    bool ok = false;
    QByteArray out;
    QString err;
};

// Git's own error line ("fatal: …", "error: …") when it wrote one, else the first line: git writes
// its progress ("Preparing worktree …") to standard error too, before the error.
QString firstLine(const QString &text)
{
    const QStringList lines = text.trimmed().split(QLatin1Char('\n'));
    for (const QString &line : lines)
        if (line.startsWith(QLatin1String("fatal:")) || line.startsWith(QLatin1String("error:")))
            return line.trimmed();
    return lines.value(0).trimmed();
}

// Paths come unquoted and whole: no octal escapes for non-ASCII names, whatever the user's config says.
QCoro::Task<RawRun> runRaw(QString folder, QStringList args)
{
    // Both -C and -c hold for this one run: the process's own directory and the user's config stay
    // as they are.
    QStringList full{QStringLiteral("-C"), folder, QStringLiteral("-c"), QStringLiteral("core.quotepath=false")};
    full += args;
    // A short read that changes nothing: no journal entry (two file writes per run would cost more
    // than git's own answer) and, as with git itself, no time limit.
    GitRunOptions options{GitEncoding::utf8, {}, std::nullopt, std::nullopt, false};
    try {
        // The sync's git, looked for once: no program search before every read.
        auto finding = GitRunner::_git();
        const QString git = co_await std::move(finding);
        auto running = GitRunner::_run(git, full, std::move(options));
        const GitResult result = co_await std::move(running);
        co_return RawRun{result.ok(), result.rawOut, firstLine(result.err)};
    } catch (const ProcessStartError &error) {
        const QString reason = failureText(error);
        // The fallback text keeps `err` from being empty, since callers append it to a prefix such
        // as "git status: ".
        co_return RawRun{false, {}, reason.isEmpty() ? QStringLiteral("git не запустился") : reason};
    } catch (const GitSyncException &error) {
        co_return RawRun{false, {}, error.message()};
    }
}

// The first captured number, or 0 without a match. Git leaves out the part of a summary that is
// zero: "3 files changed, 7 deletions(-)" gives 3 files, 0 insertions and 7 deletions.
int count(const QString &text, const QRegularExpression &pattern)
{
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// Takes one record of commits(): the first line holds five fields split by 0x1F, and the lines
// after it hold the --shortstat text, if there is any. A commit without that text gets zero
// counts. A record with fewer than five fields gives a null value, which commits() skips.
Json summary(const QString &piece)
{
    static const QRegularExpression filesChanged(QStringLiteral("(\\d+) files? changed"));
    static const QRegularExpression insertions(QStringLiteral("(\\d+) insertions?"));
    static const QRegularExpression deletions(QStringLiteral("(\\d+) deletions?"));
    QStringList lines = piece.split(QLatin1Char('\n'));
    const QStringList fields = lines.takeFirst().split(unitSeparator);
    if (fields.size() < 5)
        return {};
    const QString stats = lines.join(QLatin1Char(' '));
    return Json{{"sha", json::str(fields.at(0))},
                {"short", json::str(fields.at(1))},
                {"subject", json::str(fields.at(2))},
                {"author", json::str(fields.at(3))},
                {"at", json::str(fields.at(4).trimmed())},
                {"files", count(stats, filesChanged)},
                {"additions", count(stats, insertions)},
                {"deletions", count(stats, deletions)}};
}

// "-z" output as its fields; the last, empty one after the final NUL is dropped.
QStringList zFields(const QByteArray &out)
{
    // Only the final empty field goes. Empty fields in between stay, because the parsers find
    // paths by their position after a status or a count. Empty output gives an empty list.
    QStringList fields = QString::fromUtf8(out).split(QChar(0));
    if (!fields.isEmpty() && fields.last().isEmpty())
        fields.removeLast();
    return fields;
}

struct LineCounts {
    QString added;
    QString deleted;
};

// "--numstat -z": "<added>\t<deleted>\t<path>" or, for a path that changed, "<added>\t<deleted>\t" then
// the old and the new path as fields of their own.
QHash<QString, LineCounts> numstat(const QByteArray &out)
{
    // Keyed by the new path, the one changes() looks up. For a rename the fields are "2\t0\t",
    // "old.txt", "new.txt": the third column is empty, so the index moves on by two and the counts
    // are stored under new.txt. Counts stay as text because git writes "-" for both in a binary
    // file.
    QHash<QString, LineCounts> counts;
    const QStringList fields = zFields(out);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QStringList columns = fields.at(i).split(QLatin1Char('\t'));
        if (columns.size() < 3)
            continue;
        QString path = columns.at(2);
        if (path.isEmpty()) {
            i += 2;
            if (i >= fields.size())
                break;
            path = fields.at(i);
        }
        counts.insert(path, {columns.at(0), columns.at(1)});
    }
    return counts;
}

// "--name-status -z": the status, then one path, or two (before and after) for renames and copies.
Json changes(const QByteArray &out, const QHash<QString, LineCounts> &counts)
{
    // Traced on "R087", "old.txt", "new.txt", "M", "a.txt": the first status takes two paths and
    // gives new.txt with old_path old.txt, the second takes one and gives a.txt. Output that ends
    // before a path is due ends the loop without a half-filled entry.
    Json list = Json::array();
    const QStringList fields = zFields(out);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString status = fields.at(i).trimmed();
        if (status.isEmpty())
            continue;
        const bool twoPaths = status.startsWith(QLatin1Char('R')) || status.startsWith(QLatin1Char('C'));
        QString oldPath;
        if (twoPaths && i + 1 < fields.size())
            oldPath = fields.at(++i);
        if (i + 1 >= fields.size())
            break;
        const QString path = fields.at(++i);
        // A path without counts gets empty ones, which read as 0 added, 0 deleted and not binary.
        const LineCounts noted = counts.value(path);
        Json change{{"path", json::str(path)}};
        if (twoPaths)
            change["old_path"] = json::str(oldPath);
        // Renames and copies carry a similarity score after the letter, so R087 becomes R.
        change["status"] = json::str(status.left(1));
        change["additions"] = noted.added.toInt();
        change["deletions"] = noted.deleted.toInt();
        // The "-" of a binary file turns into 0 in the two numbers above, so this flag is what
        // tells it from a file with no changed lines.
        change["binary"] = noted.added == QLatin1String("-");
        list.push_back(std::move(change));
    }
    return list;
}

// Entries of "status --porcelain -z": a rename or copy carries its former path as an extra field.
int statusEntries(const QByteArray &out)
{
    const QStringList fields = zFields(out);
    int entries = 0;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString &entry = fields.at(i);
        if (entry.trimmed().isEmpty())
            continue;
        ++entries;
        if (entry.startsWith(QLatin1Char('R')) || entry.startsWith(QLatin1Char('C')))
            ++i;
    }
    return entries;
}

} // namespace

// The id git gives to a tree without entries. commit() uses it as the base of a commit that has no
// parent, so that all its files show as added.
const QString LocalGit::emptyTree = QStringLiteral("4b825dc642cb6eb9a060e54bf8d69288fbee4904");

LocalGit::Hooks &LocalGit::hooks()
{
    // Built on first use and handed out by reference, so that what is installed here is what
    // blockers() calls.
    static Hooks installed;
    return installed;
}

bool LocalGit::isRepo(const QString &folder)
{
    // An empty path would make QDir look in the process's current directory and could report a
    // repository there.
    if (folder.isEmpty())
        return false;
    const QFileInfo dotGit(QDir(folder).filePath(QStringLiteral(".git")));
    // In a linked worktree or a submodule .git is a file that points to the real directory. Only
    // the folder itself is looked at, so a subfolder of a repository does not count as one.
    return dotGit.isDir() || dotGit.isFile();
}

QCoro::Task<LocalGitRun> LocalGit::_run(QString folder, QStringList args)
{
    auto running = runRaw(std::move(folder), std::move(args));
    const RawRun raw = co_await std::move(running);
    // Decodes the whole output as text, which suits short answers; runRaw serves where the bytes
    // matter.
    co_return LocalGitRun{raw.err, raw.ok, QString::fromUtf8(raw.out)};
}

// The two questions fail independently. On a detached HEAD the branch is empty and the sha is set;
// in a repository without commits the branch is set and the sha is empty.
QCoro::Task<LocalHead> LocalGit::head(QString folder)
{
    if (!isRepo(folder))
        co_return LocalHead{};
    auto naming = _run(folder, {QStringLiteral("symbolic-ref"), QStringLiteral("--short"), QStringLiteral("-q"), QStringLiteral("HEAD")});
    const LocalGitRun branch = co_await std::move(naming);
    auto resolving = _run(folder, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    const LocalGitRun sha = co_await std::move(resolving);
    // The sha depends on `ok` and not just on the output, since rev-parse can print the word HEAD
    // back even when it fails.
    co_return LocalHead{branch.ok ? branch.out.trimmed() : QString(), sha.ok ? sha.out.trimmed() : QString()};
}

QCoro::Task<QStringList> LocalGit::branches(QString folder)
{
    if (!isRepo(folder))
        co_return QStringList{};
    // Limited to refs/heads, so remote branches and tags stay out; a repository without commits
    // gives an empty list.
    auto listing = _run(folder, {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname:short)"), QStringLiteral("refs/heads")});
    const LocalGitRun run = co_await std::move(listing);
    co_return nonEmptyLines(run.out);
}

QCoro::Task<Json> LocalGit::commits(QString folder, QString ref, int skip)
{
    // One more than a page tells whether another page exists. The ref comes from outside: after
    // "--end-of-options" it can only name a revision, and "--" keeps it from reading as a path.
    auto logging = _run(folder, {QStringLiteral("log"), QStringLiteral("--max-count=%1").arg(pageSize + 1),
                                 QStringLiteral("--skip=%1").arg(qMax(0, skip)), QStringLiteral("--shortstat"),
                                 QStringLiteral("--format=@@%x1f%H%x1f%h%x1f%s%x1f%an%x1f%aI"),
                                 QStringLiteral("--end-of-options"), ref, QStringLiteral("--")});
    const LocalGitRun run = co_await std::move(logging);
    if (!run.ok)
        throw GitSyncException(QStringLiteral("git log ") + ref + QStringLiteral(": ") + run.err);
    Json items = Json::array();
    // The output starts with the separator, so the first piece is empty and is skipped.
    for (const QString &piece : run.out.split(recordStart)) {
        if (piece.trimmed().isEmpty())
            continue;
        Json item = summary(piece);
        if (!item.is_null())
            items.push_back(std::move(item));
    }
    // The extra commit is only a signal: it sets `more` and is then cut off, so it has to be
    // fetched again as the first item of the next page.
    const bool more = items.size() > size_t(pageSize);
    if (more)
        items.erase(items.begin() + pageSize, items.end());
    co_return Json{{"items", std::move(items)}, {"more", more}};
}

QCoro::Task<Json> LocalGit::commit(QString folder, QString sha)
{
    // The body comes last because it is free text over many lines; the parents come as one field,
    // parted by spaces.
    auto showing = _run(folder, {QStringLiteral("show"), QStringLiteral("-s"),
                                 QStringLiteral("--format=%H%x1f%s%x1f%an%x1f%ae%x1f%aI%x1f%P%x1f%b"),
                                 QStringLiteral("--end-of-options"), sha, QStringLiteral("--")});
    const LocalGitRun shown = co_await std::move(showing);
    if (!shown.ok)
        throw GitSyncException(QStringLiteral("git show ") + sha + QStringLiteral(": ") + shown.err);
    const QStringList parts = shown.out.split(unitSeparator);
    const QString fullSha = parts.value(0).trimmed();
    QString base = emptyTree;
    if (parts.size() >= 6) {
        const QStringList parents = parts.at(5).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A merge is compared with its first parent, so it shows what it brought into the branch
        // it was made on.
        if (!parents.isEmpty())
            base = parents.first();
    }
    // Joining everything from the seventh field on puts back any separator that the body itself
    // contained.
    const QString body = parts.size() >= 7 ? parts.mid(6).join(unitSeparator).trimmed() : QString();

    // Both diffs share this range and its -M, so they detect the same renames and the paths of one
    // can be looked up in the other. It uses the full sha that show printed, not the name the
    // caller passed.
    const QStringList range{QStringLiteral("-M"), QStringLiteral("-z"), QStringLiteral("--end-of-options"), base, fullSha, QStringLiteral("--")};
    auto counting = runRaw(folder, QStringList{QStringLiteral("diff"), QStringLiteral("--numstat")} + range);
    const RawRun numbers = co_await std::move(counting);
    auto naming = runRaw(folder, QStringList{QStringLiteral("diff"), QStringLiteral("--name-status")} + range);
    const RawRun names = co_await std::move(naming);
    auto containing = _run(folder, {QStringLiteral("branch"), QStringLiteral("--format=%(refname:short)"),
                                    QStringLiteral("--contains=") + fullSha});
    const LocalGitRun holders = co_await std::move(containing);

    Json branchList = Json::array();
    for (const QString &name : nonEmptyLines(holders.out))
        branchList.push_back(json::str(name));
    co_return Json{{"sha", json::str(fullSha)},
                   {"subject", json::str(parts.value(1))},
                   {"author", json::str(parts.value(2))},
                   {"email", json::str(parts.value(3))},
                   {"at", json::str(parts.value(4))},
                   {"body", json::str(body)},
                   {"base", json::str(base)},
                   {"branches", std::move(branchList)},
                   {"changes", changes(names.out, numstat(numbers.out))}};
}

QCoro::Task<Json> LocalGit::diff(QString folder, QString base, QString head, QString path, QString oldPath)
{
    QStringList args{QStringLiteral("diff"), QStringLiteral("-M"), QStringLiteral("--end-of-options"), base, head, QStringLiteral("--")};
    // Limited to the new path alone, git would not see the old file and would show a rename as a
    // newly added file. With both paths -M can pair them.
    if (!oldPath.isEmpty() && oldPath != path)
        args.append(oldPath);
    args.append(path);
    auto running = runRaw(folder, args);
    const RawRun run = co_await std::move(running);
    if (!run.ok)
        throw GitSyncException(QStringLiteral("git diff: ") + run.err);
    // A character takes at most four bytes: beyond that many bytes the text is surely over the limit,
    // so a huge diff is never decoded whole.
    const bool binary = run.out.contains("Binary files");
    // With a limit of 10, at most 40 bytes are decoded: ten Cyrillic letters take 20 bytes and
    // pass whole, while 12 ASCII letters are cut to 10 and flagged as truncated.
    QString patch = QString::fromUtf8(run.out.left(diffLimit * 4));
    const bool truncated = patch.size() > diffLimit || run.out.size() > diffLimit * 4;
    if (patch.size() > diffLimit)
        patch = textcut::left(patch, diffLimit);
    co_return Json{{"patch", json::str(patch)}, {"truncated", truncated}, {"binary", binary}};
}

// Returns the first reason not to switch the folder, or an empty string when there is none. A git
// status that fails is itself a reason, so an unknown state never passes for an unchanged one.
QCoro::Task<QString> LocalGit::blockers(Project project, QString folder)
{
    if (!isRepo(folder))
        co_return QStringLiteral("Папка проекта не выбрана или в ней нет git");
    auto checking = runRaw(folder, {QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("-z")});
    const RawRun status = co_await std::move(checking);
    if (!status.ok)
        co_return QStringLiteral("git status: ") + status.err;
    if (const int uncommitted = statusEntries(status.out); uncommitted > 0)
        co_return QStringLiteral("В папке не закоммичено файлов: %1 — сначала закоммитьте или отправьте их, иначе они "
                                 "перемешаются с другой версией кода")
            .arg(uncommitted);
    // From here on the question is whether something is still at work in the folder: even with
    // nothing uncommitted now, an agent in the middle of its turn could write files meant for the
    // old version into the new one.
    if (ProjectWork::codingBusy(project.id))
        co_return QStringLiteral("В чате с ИИ работает агент — дождитесь конца хода или остановите его");
    if (hooks().expressRunning(project.id))
        co_return QStringLiteral("Идёт сборка экспресса — агент работает в папке; остановите сборку на шаге «Сборка»");
    auto finding = AgentProcesses::agentsIn(folder, {});
    const QList<qint64> agents = co_await std::move(finding);
    if (!agents.isEmpty()) {
        QStringList ids;
        for (const qint64 pid : agents)
            ids.append(QString::number(pid));
        co_return QStringLiteral("В папке работает агент (процесс %1) — дождитесь, пока он закончит").arg(ids.join(QStringLiteral(", ")));
    }
    co_return QString();
}

// Empty means that the switch was made; otherwise the text says why not. `commit` tells whether
// the target is a commit or a branch name. The blockers are asked again here, so a caller need not
// have done so.
QCoro::Task<QString> LocalGit::checkout(Project project, QString folder, QString target, bool commit)
{
    auto asking = blockers(project, folder);
    const QString blocked = co_await std::move(asking);
    if (!blocked.isEmpty())
        co_return blocked;
    if (!commit) {
        // A branch name from outside is passed on only when git takes it as one.
        auto checking = _run(folder, {QStringLiteral("check-ref-format"), QStringLiteral("--branch"), target});
        const LocalGitRun valid = co_await std::move(checking);
        // The leading dash has its own test because git switch reads a lone "-" as the previous
        // branch.
        if (!valid.ok || target.startsWith(QLatin1Char('-')))
            co_return QStringLiteral("Не переключилось: недопустимое имя ветки «%1»").arg(target);
    }
    // "switch" takes "--end-of-options", which this git's "checkout" does not; it moves the same way.
    QStringList args{QStringLiteral("switch")};
    // Without --detach, switch accepts only a branch and refuses a bare commit.
    if (commit)
        args.append(QStringLiteral("--detach"));
    args << QStringLiteral("--end-of-options") << target;
    auto switching = _run(folder, args);
    const LocalGitRun run = co_await std::move(switching);
    co_return run.ok ? QString() : QStringLiteral("Не переключилось: ") + run.err;
}
