/*
 * Builds a git worktree for a lane, fills it with the project's express files and docs, and
 * removes the worktrees when the team finishes. _prepare drives the work for one agent:
 * _addWorktree makes branch and folder, a worker copies files through _copy, and a CopyLog whose
 * results are kept on the agent tells the lane's own edits from earlier copies. Git commands
 * started here go through _run, which turns failures into a result. After a suspension the
 * coroutines test a QPointer to ExpressLanes before they use it again, because the lanes may be
 * gone by then.
 */
#include "services/express/express_lanes_worktrees.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_delivery.h"
#include "services/express/express_lanes.h"
#include "services/express/express_migration.h"
#include "services/express/express_paths.h"
#include "services/express/express_ports.h"
#include "services/repo_sync/git_in_folder.h"
#include "services/repo_sync/git_sync.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

// cleanPath works on the text alone: "/p" with "../x/.git" gives "/x/.git", whether or not those
// folders exist.
QString laneJoin(const QString &folder, const QString &relative) { return QDir::cleanPath(folder + QLatin1Char('/') + relative); }

void laneWriteExclude(const QString &common, bool docs);

// Whether the way from `within` down to `target` (the target included) passes a link, or leaves it.
bool laneWayHasLink(const QString &target, const QString &within)
{
    const QString relative = QDir(within).relativeFilePath(target);
    if (relative.isEmpty() || relative == QLatin1String(".."))
        return true;
    // relativeFilePath answers "../x" for a place outside `within`, and an absolute path for
    // another drive on Windows. Both count as leaving, so the caller skips the target.
    if (relative.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(relative))
        return true;
    // `within` itself is not tested, only the parts below it: for "/l" and "/l/docs/a.md" the walk
    // looks at "/l/docs", then at "/l/docs/a.md".
    QString path = QDir::cleanPath(within);
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const files::Kind kind = files::kindOf(path);
        // Nothing can exist below a missing part, so the rest of the way holds no link.
        if (kind == files::Kind::Missing)
            return false;
        if (kind == files::Kind::Link)
            return true;
    }
    return false;
}

// An empty result means the bytes could not be read within the cap; laneCopyFile treats it as "no
// digest", never as a match.
QString laneDigest(const QString &path)
{
    try {
        return files::sha256Of(path, files::Cap::document);
    } catch (const FileError &) {
        return {};
    }
}

bool laneCopyFile(const QString &from, const QString &to, const QString &within, ExpressLanesWorktrees::CopyLog *log)
{
    if (laneWayHasLink(to, within))
        return true; // skipped, like a link in the source
    // Three digests decide: the source now, the lane's file now, and the last copy. With source B,
    // last copy A and lane A the file is refreshed to B; with lane C it is kept; with lane B only
    // the log changes.
    if (log) {
        // A file whose bytes are no longer those of the last copy holds the lane agent's edits: they stay.
        const QString name = QDir(within).relativeFilePath(to);
        const QString copied = log->copies.value(name);
        // Stays empty when the target is missing, is no regular file or cannot be read; the two
        // tests below then both fail and the copy goes ahead.
        const QString present = files::kindOf(to) == files::Kind::File ? laneDigest(to) : QString();
        const QString digest = laneDigest(from);
        if (digest.isEmpty())
            return false;
        // The lane already has the source's bytes. Logging them as copied lets a later change in
        // the project be copied over them instead of being taken for the lane's edit.
        if (!present.isEmpty() && sameDigest(present, digest)) {
            log->copies.insert(name, digest);
            return true;
        }
        // Without an entry in the log there is no proof of an edit, so a differing file that was
        // never logged is overwritten by the project's version.
        if (!copied.isEmpty() && !present.isEmpty() && !sameDigest(present, copied)) {
            log->kept << name;
            return true;
        }
        log->copies.insert(name, digest);
    }
    // The layer's copy: a regular file only, put in place by one rename, never written through a link.
    if (!files::makeFolder(QFileInfo(to).absolutePath()))
        return false;
    return files::copy(from, to, files::Cap::document);
}

// Works depth first and stops at the first failure, leaving what was copied before it. Folders
// come into being only as parents of copied files, so an empty source folder leaves no trace, and
// files found only in the target are not removed.
bool laneCopyTree(const QString &from, const QString &to, const QString &within, ExpressLanesWorktrees::CopyLog *log)
{
    bool ok = false;
    const QStringList names = files::list(from, &ok);
    // `ok` tells a folder that could not be listed from an empty one, which is a success.
    if (!ok)
        return false;
    for (const QString &name : names) {
        const QString source = from + QLatin1Char('/') + name;
        const QString target = to + QLatin1Char('/') + name;
        switch (files::kindOf(source)) {
        case files::Kind::File:
            if (!laneCopyFile(source, target, within, log))
                return false;
            break;
        case files::Kind::Dir:
            if (!laneCopyTree(source, target, within, log))
                return false;
            break;
        default:
            break; // links and special files are never copied
        }
    }
    return true;
}

} // namespace

bool ExpressLanesWorktrees::_copy(const QString &from, const QString &to, const QString &within, CopyLog *log)
{
    const QString source = QDir::cleanPath(from);
    const QString target = QDir::cleanPath(to);
    // A missing source, like a link, falls to the default and counts as success, so callers can
    // name optional files without looking for them first.
    switch (files::kindOf(source)) {
    case files::Kind::File:
        return laneCopyFile(source, target, within, log);
    case files::Kind::Dir:
        return laneWayHasLink(target, within) || laneCopyTree(source, target, within, log);
    default:
        return true;
    }
}

QCoro::Task<void> ExpressLanesWorktrees::prepareForPlan()
{
    // The exclude file needs settling once per object. An exception from _exclude leaves the flag
    // unset, and the next plan tries again.
    if (excluded)
        co_return;
    const QPointer<ExpressLanes> self(&_lanes);
    auto excluding = _exclude();
    co_await std::move(excluding);
    // The flag is a member of this object, so it is written only while the lanes that this object
    // serves are still there.
    if (self)
        excluded = true;
}

QCoro::Task<void> ExpressLanesWorktrees::_exclude()
{
    const QString folder = _lanes._host->folder();
    if (folder.isEmpty())
        co_return;
    const bool docs = ExpressPaths::usesDocs(folder);
    // The lookup and the rewrite share one queued turn, so other git work queued for the folder
    // does not run between them.
    auto turn = GitSync::queued(folder, [folder, docs]() -> QCoro::Task<void> {
        // The common dir is asked for because git reads info/exclude from there for the main
        // checkout and its linked worktrees alike; one edit covers them all.
        auto asking = _run(folder, {QStringLiteral("rev-parse"), QStringLiteral("--git-common-dir")});
        const LaneRun run = co_await std::move(asking);
        if (!run.ok || run.out.isEmpty())
            co_return;
        // Git may answer relative to the folder it ran in: ".git" for "/p" becomes "/p/.git".
        const QString common = QDir::isRelativePath(run.out) ? laneJoin(folder, run.out) : run.out;
        auto fileWork = onWorker([common, docs] { laneWriteExclude(common, docs); });
        co_await std::move(fileWork);
    });
    co_await std::move(turn);
}

namespace {

// The lane files git of the project must ignore, added to its exclude file.
void laneWriteExclude(const QString &common, bool docs)
{
    {
        const QString exclude = common + QStringLiteral("/info/exclude");
        const QString original = files::readTextOrEmpty(exclude, files::Cap::manifest);
        // fixIgnore gives no value when it has nothing to change; the original text is then
        // carried on.
        QString text = ExpressPaths::fixIgnore(original).value_or(original);
        // A line that hides the whole docs folder is dropped when the project uses docs, since the
        // express documents there must be visible to git. Only the exact entry "/docs" goes,
        // blanks around it aside.
        if (docs) {
            QStringList kept;
            for (const QString &line : text.split(QLatin1Char('\n')))
                if (line.trimmed() != QLatin1String("/docs"))
                    kept << line;
            text = kept.join(QLatin1Char('\n'));
        }
        QStringList required{QStringLiteral(".trelk/express/lanes.json"), QStringLiteral(".trelk/express/lane-status.json"),
                             QStringLiteral(".trelk/express/lane-ports.json"), QStringLiteral(".trelk/express/LANE.md")};
        if (docs)
            required << QStringLiteral("docs/express/LANE.md");
        QStringList present;
        for (const QString &line : text.split(QLatin1Char('\n')))
            present << line.trimmed();
        QStringList missing;
        // Compared as whole trimmed lines: a wider pattern that already covers a file does not
        // count, and its entry is still added.
        for (const QString &line : std::as_const(required))
            if (!present.contains(line))
                missing << line;
        // With all entries present the file is written only if the steps above changed it, so
        // repeated runs leave it untouched.
        if (missing.isEmpty()) {
            if (text != original)
                files::replaceOrThrow(exclude, text.toUtf8());
            return;
        }
        if (!files::makeFolderUnder(common, QStringLiteral("info")))
            throw FileError::notWritten(exclude);
        // Without this newline the heading would join the last existing pattern and spoil it:
        // "*.log" would turn into "*.log# ...".
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        text += QStringLiteral("# Trelk Helper: помощники сборки экспресса\n") + missing.join(QLatin1Char('\n')) + QLatin1Char('\n');
        files::replaceOrThrow(exclude, text.toUtf8());
    }
}

} // namespace

// The lane's worktree on its own branch, made from `start` unless the lane has one; the refusal's text,
// none when the lanes went, empty when it stands.
QCoro::Task<std::optional<QString>> ExpressLanesWorktrees::_addWorktree(QString project, QString lane, QString branch, QString start, QString failed)
{
    const QPointer<ExpressLanes> self(&_lanes);
    // In a linked worktree .git is a file, in a plain clone a folder; either one means the lane is
    // already set up, and it is reused as it stands.
    auto looking = onWorker([lane] { return files::kindOf(lane + QStringLiteral("/.git")) != files::Kind::Missing; });
    const bool present = co_await std::move(looking);
    if (!self)
        co_return std::nullopt;
    if (present)
        co_return QString();
    // Names from the plan and the platform reach git only once git takes them as branch names.
    try {
        auto finding = GitSync::_git();
        const QString exe = co_await std::move(finding);
        auto checking = GitSync::_checkBranchName(exe, branch);
        co_await std::move(checking);
        auto checkingStart = GitSync::_checkBranchName(exe, start);
        co_await std::move(checkingStart);
    } catch (const GitSyncException &) {
        co_return failed + QStringLiteral("недопустимое имя ветки «") + branch + QStringLiteral("»");
    }
    const QString root = _lanes.lanesRoot(project);
    auto fileWork2 = onWorker([root] { return files::makeFolder(root); });
    const bool made = co_await std::move(fileWork2);
    if (!self)
        co_return std::nullopt;
    if (!made)
        throw ExpressBuildException(failed + QStringLiteral("не удалось создать папку ") + root);
    // The branch check and the add stay in one turn, so no other queued git work can create or
    // delete the branch in between.
    auto adding = GitSync::queued(project, [project, lane, branch, start]() -> QCoro::Task<LaneRun> {
        auto verifying = _run(project, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                                        QStringLiteral("refs/heads/") + branch});
        const LaneRun existing = co_await std::move(verifying);
        // An existing branch, say from an earlier run whose worktree was removed, is checked out
        // again with its commits. Otherwise -b creates it from `start`. The "refs/heads/" prefix
        // keeps a tag of the same name from being taken, and "--" keeps a path from being read as
        // an option.
        QStringList args{QStringLiteral("worktree"), QStringLiteral("add")};
        if (existing.ok)
            args << QStringLiteral("--") << lane << branch;
        else
            args << QStringLiteral("-b") << branch << QStringLiteral("--") << lane << QStringLiteral("refs/heads/") + start;
        auto running = _run(project, args);
        co_return co_await std::move(running);
    });
    const LaneRun added = co_await std::move(adding);
    if (!self)
        co_return std::nullopt;
    if (!added.ok)
        co_return failed + added.err;
    co_return QString();
}

// The order matters: the worktree must exist before files go into it, docs are laid out before
// they are filled, and LANE.md and the ports come last. An empty string is also returned when the
// lanes disappear midway, as there is then nobody to report to.
QCoro::Task<QString> ExpressLanesWorktrees::_prepare(LaneAgent *agent)
{
    const QPointer<ExpressLanes> self(&_lanes);
    // What later steps need is copied out before the first suspension, because the agent may be
    // removed while this coroutine waits.
    const QString id = agent->id;
    const QString title = agent->title;
    const QString project = _lanes._host->folder();
    const QString lane = _lanes.laneDir(id);
    const QString branch = _lanes.branchOf(id);
    const QString start = _lanes._host->branch();
    const QString prompt = _lanes._host->lanePrompt();
    const QString failed = QStringLiteral("Копия репозитория для «") + title + QStringLiteral("» не создалась: ");

    if (project.isEmpty())
        co_return failed + QStringLiteral("папка проекта не выбрана");
    if (!_lanes.validLaneId(id))
        co_return failed + QStringLiteral("недопустимое имя дорожки «") + id + QStringLiteral("»");
    auto recording = agent->service->setLane(title, lane);
    co_await std::move(recording);
    if (!self)
        co_return QString();

    auto addingLane = _addWorktree(project, lane, branch, start, failed);
    const std::optional<QString> refused = co_await std::move(addingLane);
    // Three outcomes are told apart: no value means the lanes went, a text is the refusal, and an
    // empty text means the worktree stands.
    if (!self || !refused)
        co_return QString();
    if (!refused->isEmpty())
        co_return *refused;

    const QString projectDocs = laneJoin(project, QStringLiteral("docs"));
    const QString laneDocs = laneJoin(lane, QStringLiteral("docs"));
    // Only the digests are carried over; `kept` starts empty, so it lists what this run left
    // alone. The worker gets its own copy and never touches the agent.
    const CopyLog before{agent->copies, {}};
    auto fileWork3 = onWorker([project, lane, projectDocs, laneDocs, before]() -> std::pair<QString, CopyLog> {
        CopyLog log = before;
        if (ExpressPaths::usesDocs(project)) {
            try {
                // prepareDocs throws on a linked docs folder and _copy skips targets behind a
                // link, so the link has to go first.
                if (files::isLink(laneDocs))
                    files::remove(laneDocs);
                ExpressMigration::prepareDocs(lane);
                bool listed = false;
                // The docs' express folder is passed over here; express files are taken by name in
                // the list further down.
                for (const QString &name : files::list(projectDocs, &listed))
                    if (name != QLatin1String("express"))
                        _copy(projectDocs + QLatin1Char('/') + name, laneDocs + QLatin1Char('/') + name, lane, &log);
            } catch (const std::exception &) {
                return {failureText(), log};
            }
        }
        for (const QString &name : {QStringLiteral("BUILD.md"), QStringLiteral("components.json"), QStringLiteral("ports.json"),
                                    QStringLiteral("design"), QStringLiteral("changes"), QStringLiteral("audit")})
            _copy(laneJoin(project, ExpressPaths::gitPath(project, name)), ExpressPaths::path(lane, name), lane, &log);
        return {QString(), log};
    });
    const std::pair<QString, CopyLog> prepared = co_await std::move(fileWork3);
    // The agent may have been dropped or replaced during the copy. Comparing the pointers settles
    // that before anything is written through it.
    if (!self || _lanes.agentOf(id) != agent)
        co_return QString();
    const QString docsFailure = prepared.first;
    // Stored before the failure is looked at: files copied ahead of an error must be known as
    // copies, or the next run could not tell them from edits.
    agent->copies = prepared.second.copies;
    agent->kept = prepared.second.kept;
    if (!docsFailure.isEmpty())
        co_return docsFailure;

    try {
        auto securing = GitSync::queued(lane, [lane] { return GitSync::prepareExpressGit(lane); });
        co_await std::move(securing);
    } catch (const std::exception &) {
        co_return failureText();
    }
    if (!self)
        co_return QString();

    QString laneText = prompt;
    laneText.replace(QStringLiteral("{{lane}}"), id).replace(QStringLiteral("{{lane_title}}"), title).replace(QStringLiteral("{{lane_branch}}"), branch);
    const QString laneFile = ExpressPaths::path(lane, QStringLiteral("LANE.md"));
    const QString portsFile = ExpressPaths::path(lane, QStringLiteral("lane-ports.json"));
    auto fileWork4 = onWorker([project, lane, laneFile, laneText, portsFile] {
        files::makeFolder(ExpressPaths::dirIn(lane));
        if (ExpressDelivery::hasPinnedInputs(project))
            _copy(ExpressDelivery::pins(project), ExpressDelivery::pins(lane), lane);
        files::makeFolder(QFileInfo(laneFile).absolutePath());
        files::replaceOrThrow(laneFile, laneText.toUtf8());
        // An existing ports file is left alone, so a lane prepared again keeps the ports it had.
        return files::kindOf(portsFile) == files::Kind::Missing;
    });
    const bool portsMissing = co_await std::move(fileWork4);
    if (!self)
        co_return QString();
    std::optional<Json> ports;
    if (portsMissing) {
        auto finding = expressFreePorts();
        ports = co_await std::move(finding);
        if (!self)
            co_return QString();
    }
    auto fileWork5 = onWorker([project, lane, projectDocs, laneDocs, portsFile, ports] {
        if (ports)
            files::replaceOrThrow(portsFile, json::dump(*ports, 2));
        // Covers projects that do not use the docs layout; in the others prepareDocs has already
        // created the lane's docs folder and this test fails.
        if (QFileInfo(projectDocs).isDir() && files::kindOf(laneDocs) == files::Kind::Missing)
            _copy(projectDocs, laneDocs, lane);
        if (ExpressPaths::permissionsGranted(project))
            ExpressPaths::writePermissions(lane, true, true);
    });
    co_await std::move(fileWork5);
    co_return QString();
}

QCoro::Task<void> ExpressLanesWorktrees::stopAll()
{
    // Stopping suspends, and the agent list may change meanwhile. The loop therefore walks its own
    // list of guarded pointers and passes over engines that are gone.
    QList<QPointer<CodingService>> engines;
    for (const auto &agent : _lanes._laneAgents)
        engines << agent->service;
    for (const QPointer<CodingService> &engine : std::as_const(engines)) {
        if (!engine)
            continue;
        auto stopping = engine->chatSession().stop();
        co_await std::move(stopping);
    }
}

QCoro::Task<void> ExpressLanesWorktrees::finish()
{
    const QPointer<ExpressLanes> self(&_lanes);
    // Agents are stopped first, so that none is still writing in a folder that git is about to
    // remove.
    auto stopping = stopAll();
    co_await std::move(stopping);
    if (!self)
        co_return;
    const QString project = _lanes._host->folder();
    QStringList folders;
    for (const auto &agent : _lanes._laneAgents) {
        agent->state = QStringLiteral("done");
        agent->note.clear();
        const QString lane = _lanes.laneDir(agent->id);
        if (QFileInfo::exists(lane))
            folders << lane;
    }
    // A worktree that git refuses to remove (one with changes, say) stays, and so do the branches.
    auto removing = GitSync::queued(project, [project, folders]() -> QCoro::Task<void> {
        // _run reports a refusal in its result instead of throwing, so one worktree that cannot be
        // removed does not keep the next from being tried.
        for (const QString &lane : folders) {
            auto running = _run(project, {QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--"), lane});
            co_await std::move(running);
        }
    });
    co_await std::move(removing);
    if (self)
        _lanes._store.save();
}

QCoro::Task<LaneRun> ExpressLanesWorktrees::_run(QString folder, QStringList args)
{
    // A git that cannot be found or started comes back as ok = false with the reason in `err`, so
    // callers need one test only. Of a longer message just the first line is kept: "fatal: a",
    // then "hint: b", gives "fatal: a".
    try {
        auto finding = GitSync::_git();
        const QString exe = co_await std::move(finding);
        auto running = git_in_folder::git(exe, folder, args, {.encoding = GitEncoding::utf8, .journal = false});
        const GitResult run = co_await std::move(running);
        co_return LaneRun{run.ok(), run.out.trimmed(), run.err.trimmed().section(QLatin1Char('\n'), 0, 0)};
    } catch (const std::exception &error) {
        co_return LaneRun{false, {}, failureText(error)};
    }
}

// Gives only the output, so a failed run and one that printed nothing can look the same; code that
// must tell them apart needs _run.
QCoro::Task<QString> ExpressLanesWorktrees::_git(QString folder, QStringList args)
{
    auto running = _run(std::move(folder), std::move(args));
    const LaneRun run = co_await std::move(running);
    co_return run.out;
}
