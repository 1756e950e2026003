/*
 * Resolves the folder for each area of a project's local data and moves older data into the
 * project folder before handing most of those areas out. The area methods look up the stored
 * folder, await `ensure` where a migration matters, then create the directory on a worker; without
 * a folder they fall back to places outside the project. `ensure` passes to `runEnsure`, which
 * postpones the move while the project is busy, otherwise plans and applies it in a `FolderQueues`
 * turn, records the result and starts design adoption in the background. Postponed projects wait
 * in a list that a timer works through with `retryDeferred`. The bookkeeping sits in one `State`
 * object without a lock, so worker lambdas receive copied values and leave it alone.
 */
#include "services/projects/project_paths.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/platform_client/time_limit.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/project_work.h"
#include "services/projects/shared_run.h"
#include "services/projects/folder_queues.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace {

// A finished migration: the folder it went into and the slugs covered there. It answers for a
// later `ensure` just as long as the project's folder is still this one.
struct Done {
    QString folder;
    QSet<QString> slugs;
};

// A migration put off because the project was busy. The slug is kept so that the retry covers the
// same data as the postponed call.
struct Deferred {
    QString projectId;
    QString slug;
};

// Plan and moves run on the background worker; the outcome comes back as plain values.
struct Migration {
    // Counted after the designs-only filter, so zero means that nothing was applied and the
    // callers skip their log line.
    int steps = 0;
    MoveReport report;
    // Empty on success. The `LayoutError` text crosses from the worker in this field, and
    // `runEnsure` turns it back into an exception.
    QString error;
};

// Keyed by project id throughout. `done` is what lets `ensure` skip work, while `lastReport` stays
// when `done` is cleared. `previous` holds the folder used before the current one until a
// migration succeeds, and `timer` is non-null exactly while retries are scheduled.
struct State {
    QHash<QString, Done> done;
    QHash<QString, MoveReport> lastReport;
    SharedRun<std::optional<MoveReport>> running;
    QHash<QString, QString> previous;
    QList<Deferred> deferred;
    QPointer<QTimer> timer;
};

State &state()
{
    // Allocated once and not deleted, so no destructor runs at exit and detached coroutines or
    // timer callbacks cannot meet a destroyed state.
    static State *shared = new State;
    return *shared;
}

// Yields an empty string when there is no settings instance, so callers treat that case like an
// unset value.
QString setting(const std::function<QString(AppSettings &)> &read)
{
    AppSettings *settings = AppSettings::instance();
    return settings ? read(*settings) : QString();
}

// Keeps one entry per project: a second postponement replaces the slug instead of appending.
// `runEnsure` fills an empty slug from the existing entry beforehand, so a call without a slug
// does not erase a remembered one.
void rememberDeferred(const QString &projectId, const QString &slug)
{
    State &s = state();
    bool found = false;
    for (Deferred &entry : s.deferred)
        if (entry.projectId == projectId) {
            entry.slug = slug;
            found = true;
        }
    if (!found)
        s.deferred.append({projectId, slug});
    // One timer serves all postponed projects. Its interval is read here, at creation, so a
    // changed limit takes effect with the next timer.
    if (!s.timer) {
        s.timer = new QTimer;
        s.timer->setInterval(ProjectPaths::limits().retry);
        QObject::connect(s.timer, &QTimer::timeout, [] { runDetached(ProjectPaths::retryDeferred(), "deferred migration"); });
        s.timer->start();
    }
}

QString deferredSlug(const QString &projectId)
{
    for (const Deferred &entry : state().deferred)
        if (entry.projectId == projectId)
            return entry.slug;
    return {};
}

// The ids that `start` fetches within `limit`; nothing when it failed or took longer, and then the
// requests it sent are ended with it.
QCoro::Task<std::optional<QStringList>> within(std::function<QCoro::Task<QStringList>()> start, std::chrono::milliseconds limit)
{
    // A timeout and a failed request end the same way: logged, then reported as nothing. The
    // caller can thus tell "unknown" from a list that is really empty.
    try {
        auto racing = withinLimit(limit, QUrl(), std::move(start));
        QStringList ids = co_await std::move(racing);
        co_return ids;
    } catch (...) {
        logSwallowed("design ids");
    }
    co_return std::nullopt;
}

QCoro::Task<QStringList> platformDesignIds(QString projectId)
{
    const QString anyComponent;
    const QList<Json> designs = co_await TrelkApi::designs(projectId, anyComponent);
    QStringList ids;
    for (const Json &design : designs) {
        ids << json::text(design, "id");
    }
    co_return ids;
}

// `out` must stay valid until this coroutine ends; `migrateOnWorker` guarantees that by awaiting
// the turn. The layout error is caught inside the worker lambda and travels as text.
QCoro::Task<void> planAndApply(QString folder, QString projectId, QString support, ProjectLayout::PlanOptions options,
                               bool designsOnly, Migration *out)
{
    auto offThread1 = onWorker([=] {
        Migration migration;
        try {
            QList<MoveStep> steps = ProjectLayout::plan(folder, projectId, support, options);
            // The plan may contain other kinds of steps too. Adoption passes no slug or previous
            // folder, so it must not act on anything but designs.
            if (designsOnly)
                steps.removeIf([](const MoveStep &step) { return step.kind != QLatin1String("designs"); });
            migration.steps = int(steps.size());
            migration.report = ProjectLayout::apply(steps);
        } catch (const LayoutError &error) {
            migration.error = error.message();
        }
        return migration;
    });
    *out = co_await std::move(offThread1);
}

// The moves rewrite the project's hidden folder, the previous folder's and the legacy store: they wait
// for their turn in all three.
QCoro::Task<Migration> migrateOnWorker(QString folder, QString projectId, QString support,
                                       ProjectLayout::PlanOptions options, bool designsOnly)
{
    Migration migration;
    // These paths name the queues to wait in. Leaving one out would let another queued job work in
    // that folder while the moves rewrite it.
    QStringList stores{ProjectLayout::trelkIn(folder), ProjectLayout::legacyStore(support, projectId)};
    if (!options.previousFolder.isEmpty())
        stores << ProjectLayout::trelkIn(options.previousFolder);
    // `migration` is captured by reference, which holds because this frame awaits the turn before
    // returning. Everything else is copied, since the turn may start later.
    std::function<QCoro::Task<void>()> run = [=, &migration] {
        return planAndApply(folder, projectId, support, options, designsOnly, &migration);
    };
    QCoro::Task<void> turn = FolderQueues::runAll(stores, std::move(run));
    co_await std::move(turn);
    co_return migration;
}

// Runs detached after a successful migration, because asking for the ids can take as long as the
// limit allows and the caller of `ensure` should not wait for it.
QCoro::Task<void> adoptDesigns(QString projectId, QString folder)
{
    std::function<QCoro::Task<QStringList>()> source = [projectId, hooked = ProjectPaths::hooks().designIds.installed()] {
        return hooked ? ProjectPaths::hooks().designIds(projectId) : platformDesignIds(projectId);
    };
    const std::optional<QStringList> ids = co_await within(std::move(source), ProjectPaths::limits().designIds);
    // The wait for the ids may have been long, so the conditions are checked again: if work has
    // begun or another folder was chosen, moving into `folder` would be wrong. Adoption is then
    // dropped, not postponed; the next full `runEnsure` starts it anew.
    if (!ids || ProjectPaths::busy(projectId) || ProjectPaths::folder(projectId) != folder)
        co_return;
    const QString support = co_await ProjectPaths::support();
    ProjectLayout::PlanOptions options;
    options.designIds = *ids;
    const Migration migration = co_await migrateOnWorker(folder, projectId, support, options, true);
    if (migration.error.isEmpty() && migration.steps > 0)
        qInfo().noquote() << QStringLiteral("Макеты проекта ") + projectId + QStringLiteral(" из общего кэша → ") + folder
                                 + QStringLiteral(": ") + migration.report.text();
}

// A folder made on a worker level by level below `root`: a link on the way is refused.
QCoro::Task<QString> madeDirUnder(QString root, QString relative, QString dir)
{
    auto making = onWorker([root, relative, dir] { return ProjectLayout::makeDirUnder(root, relative, dir); });
    QString made = co_await std::move(making);
    co_return made;
}

// Does one migration from start to end. It returns nothing when postponed, throws `LayoutError`
// when the plan or a move fails, and writes its records only after success, so a failed run leaves
// `done` without the new entry and the next `ensure` tries again.
QCoro::Task<std::optional<MoveReport>> runEnsure(QString projectId, QString folder, QString slug)
{
    State &s = state();
    // A call without a slug takes over the one from a postponed call; otherwise that slug would be
    // lost when the entry is removed below.
    if (slug.isEmpty())
        slug = deferredSlug(projectId);
    if (ProjectPaths::busy(projectId)) {
        rememberDeferred(projectId, slug);
        co_return std::nullopt;
    }
    // Removed before the first suspension, so a retry pass that looks at the list meanwhile does
    // not find a project whose migration is already under way.
    s.deferred.removeIf([&](const Deferred &entry) { return entry.projectId == projectId; });

    const QString support = co_await ProjectPaths::support();
    ProjectLayout::PlanOptions options;
    options.slug = slug;
    options.workDir = setting([](AppSettings &a) { return a.workDir(); });
    options.previousFolder = s.previous.value(projectId);
    // Collects the folders of the other projects, leaving out this project's own and unset ones,
    // so the plan knows which places belong to somebody else.
    if (AppSettings *settings = AppSettings::instance())
        for (const QString &other : settings->syncDirKeys())
            if (other != projectId && !settings->syncDir(other).isEmpty())
                options.protect << settings->syncDir(other);

    // The data goes into .trelk only when it is the project's own folder: a linked one is refused in Russian.
    const QString store = ProjectLayout::trelkIn(folder);
    // Has to come before the migration: a refused link throws here, while the older data is still
    // untouched in its old place.
    auto guarding = madeDirUnder(folder, QStringLiteral(".trelk"), store);
    const QString guarded = co_await std::move(guarding);
    Q_UNUSED(guarded);
    const Migration migration = co_await migrateOnWorker(folder, projectId, support, options, false);
    if (!migration.error.isEmpty())
        throw LayoutError(migration.error);

    // Forgotten only now that the moves succeeded; after an exception the previous folder is still
    // known to the next attempt.
    s.previous.remove(projectId);
    Done record;
    record.folder = folder;
    // Slugs add up within one folder and start afresh in another. With {"a"} recorded, a run for
    // "b" in the same folder gives {"a", "b"}; in a new folder it gives {"b"}.
    const auto former = s.done.constFind(projectId);
    if (former != s.done.cend() && former->folder == folder)
        record.slugs = former->slugs;
    if (!slug.isEmpty())
        record.slugs.insert(slug);
    s.done.insert(projectId, record);
    s.lastReport.insert(projectId, migration.report);
    if (migration.steps > 0)
        qInfo().noquote() << QStringLiteral("Перенос данных проекта ") + projectId + QStringLiteral(" в ") + folder
                                 + QStringLiteral(": ") + migration.report.text();
    runDetached(adoptDesigns(projectId, folder), "design adoption");
    co_return migration.report;
}

// A failed merge is logged and not thrown, so `designCopy` still returns its directory.
QCoro::Task<void> mergeDesignCopy(QString legacy, QString dir)
{
    auto offThread2 = onWorker([legacy, dir] {
        MoveReport dropped;
        try {
            ProjectLayout::merge(legacy, dir, dropped);
        } catch (const LayoutError &error) {
            qWarning().noquote() << "design copy" << legacy << "not merged:" << error.message();
        }
    });
    co_await std::move(offThread2);
}

// The folder made on a worker, with native separators; LayoutError on failure.
QCoro::Task<QString> madeDir(QString dir)
{
    auto offThread3 = onWorker([dir] { return ProjectLayout::makeDir(dir); });
    QString made = co_await std::move(offThread3);
    co_return made;
}

} // namespace

// Checks the disk at each call, so a folder that was deleted or is on an unplugged drive counts as
// unset and the callers use their fallback places.
QString ProjectPaths::folder(const QString &projectId)
{
    const QString stored = setting([&](AppSettings &a) { return a.syncDir(projectId); }).trimmed();
    if (stored.isEmpty() || !QFileInfo(stored).isDir())
        return {};
    return QDir::toNativeSeparators(stored);
}

QCoro::Task<QString> ProjectPaths::support()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    auto offThread4 = onWorker([path] { (void)files::makeFolder(path); });
    co_await std::move(offThread4);
    co_return QDir::toNativeSeparators(path);
}

QCoro::Task<std::optional<MoveReport>> ProjectPaths::folderChosen(QString projectId, QString previousFolder, QString slug)
{
    State &s = state();
    // Without this, picking a folder again would hit the shortcut in `ensure` and no migration
    // would run.
    s.done.remove(projectId);
    const QString stored = setting([&](AppSettings &a) { return a.syncDir(projectId); });
    if (!previousFolder.isEmpty()) {
        // Compared on the worker because resolving links touches the disk. Picking the same folder
        // in another spelling must not register it as its own predecessor.
        auto offThread5 = onWorker([previousFolder, stored] { return ProjectLayout::samePath(previousFolder, stored); });
        const bool same = co_await std::move(offThread5);
        if (!same)
            state().previous.insert(projectId, previousFolder);
    }
    std::optional<MoveReport> report = co_await ensure(projectId, slug);
    co_return report;
}

// Returns nothing without a folder or when postponed. With {"shop"} recorded for the current
// folder, a call for "shop" or with no slug returns the last report at once, while "blog" starts a
// run.
QCoro::Task<std::optional<MoveReport>> ProjectPaths::ensure(QString projectId, QString slug)
{
    const QString current = folder(projectId);
    if (current.isEmpty())
        co_return std::nullopt;
    State &s = state();
    const auto done = s.done.constFind(projectId);
    if (done != s.done.cend() && done->folder == current && (slug.isEmpty() || done->slugs.contains(slug)))
        co_return lastReport(projectId);
    // Temporaries stay out of the awaited expression (g++ 12 destroys them twice there).
    std::function<QCoro::Task<std::optional<MoveReport>>()> start = [=] { return runEnsure(projectId, current, slug); };
    // The key is the project id alone; slug and folder travel inside `start` and do not separate
    // runs.
    QCoro::Task<std::optional<MoveReport>> running = s.running.run(projectId, std::move(start));
    std::optional<MoveReport> report = co_await std::move(running);
    co_return report;
}

bool ProjectPaths::busy(const QString &projectId)
{
    return ProjectWork::prototypeBuilding(projectId) || ProjectWork::designBuilding(projectId)
           || ProjectWork::codingBusy(projectId);
}

QCoro::Task<void> ProjectPaths::retryDeferred()
{
    // Iterates over a copy, because `ensure` removes and adds entries in the live list while this
    // loop is suspended.
    const QList<Deferred> pass = state().deferred;
    for (const Deferred &entry : pass) {
        if (busy(entry.projectId))
            continue;
        try {
            const auto report = co_await ensure(entry.projectId, entry.slug);
            Q_UNUSED(report);
        } catch (const std::exception &error) {
            qWarning().noquote() << "deferred migration of" << entry.projectId << "failed:" << failureText(error);
        }
    }
    State &s = state();
    // The pass may have been started by this timer's own signal, hence `deleteLater` rather than a
    // direct delete. Clearing the pointer at once makes `retrying` false and lets the next
    // postponement create a new timer.
    if (s.deferred.isEmpty() && s.timer) {
        s.timer->stop();
        s.timer->deleteLater();
        s.timer = nullptr;
    }
}

QCoro::Task<QString> ProjectPaths::chatsDir(QString projectId, QString slug, QString lane)
{
    auto finding = chatsArea(projectId, slug, lane);
    const Area area = co_await std::move(finding);
    co_return area.path;
}

// Builds the location twice in step: `base` as a full path and `relative` as the same place below
// `top`. Both must change together, because the directory is created level by level from `top`.
// For project "p1" and lane "x" the relative path is ".trelk/chats/lanes/x" with a folder and
// "coding/p1/lanes/x" without.
QCoro::Task<ProjectPaths::Area> ProjectPaths::chatsArea(QString projectId, QString slug, QString lane)
{
    QString base;
    QString top;
    QString relative;
    const QString root = folder(projectId);
    if (!root.isEmpty()) {
        // A postponed migration does not hold this up: the chats folder is still made and
        // returned, with the older chats not yet moved. A failed one throws out of here.
        const auto report = co_await ensure(projectId, slug);
        Q_UNUSED(report);
        base = ProjectLayout::inProject(root, QStringLiteral("chats"));
        top = root;
        relative = QStringLiteral(".trelk/chats");
    } else {
        const QString supportDir = co_await support();
        // The id becomes a directory name here, so one that is not a valid segment as it stands
        // throws before anything is created.
        base = ProjectLayout::legacyChats(supportDir, ProjectLayout::requireSegment(projectId));
        top = supportDir;
        relative = QStringLiteral("coding/") + ProjectLayout::requireSegment(projectId);
    }
    if (!lane.isEmpty()) {
        base = ProjectLayout::join(ProjectLayout::join(base, QStringLiteral("lanes")), ProjectLayout::requireSegment(lane));
        relative += QStringLiteral("/lanes/") + ProjectLayout::requireSegment(lane);
    }
    {
        const QString made = co_await madeDirUnder(top, relative, base);
        co_return Area{top, relative, made};
    }
}

QCoro::Task<QString> ProjectPaths::designsRoot(QString projectId)
{
    const QString root = folder(projectId);
    if (!root.isEmpty()) {
        // No slug is passed, so any earlier migration into this folder is enough.
        const auto report = co_await ensure(projectId);
        Q_UNUSED(report);
        {
            const QString place = ProjectLayout::inProject(root, QStringLiteral("designs"));
            const QString made = co_await madeDirUnder(root, QStringLiteral(".trelk/designs"), place);
            co_return made;
        }
    }
    const QString supportDir = co_await support();
    {
        const QString place = ProjectLayout::legacyDesigns(supportDir);
        const QString made = co_await madeDirUnder(supportDir, QStringLiteral("designs"), place);
        co_return made;
    }
}

// Returns the directory for one design and, when the project's copy has no "index.html", first
// tries to merge in the copy from the shared folder. The path comes back even if there was nothing
// to merge, so callers cannot take it as proof that the design is there.
QCoro::Task<QString> ProjectPaths::designCopy(QString projectId, QString designId)
{
    const QString id = ProjectLayout::requireSegment(designId);
    const QString rootDir = co_await designsRoot(projectId);
    const QString dir = ProjectLayout::join(rootDir, id);
    // Without a project folder `designsRoot` already gave the shared place, so there is nothing to
    // bring over.
    if (folder(projectId).isEmpty())
        co_return dir;
    auto offThread6 = onWorker([dir] { return QFileInfo::exists(ProjectLayout::join(dir, QStringLiteral("index.html"))); });
    const bool present = co_await std::move(offThread6);
    if (present)
        co_return dir;
    const QString supportDir = co_await support();
    const QString legacy = ProjectLayout::join(ProjectLayout::legacyDesigns(supportDir), id);
    auto offThread7 = onWorker([legacy, dir] {
        // The second test keeps a directory from being merged into itself when links make both
        // paths the same place.
        return QFileInfo::exists(ProjectLayout::join(legacy, QStringLiteral("index.html"))) && !ProjectLayout::samePath(legacy, dir);
    });
    const bool adoptable = co_await std::move(offThread7);
    if (!adoptable)
        co_return dir;
    std::function<QCoro::Task<void>()> merge = [legacy, dir]() { return mergeDesignCopy(legacy, dir); };
    // Queued under the project's hidden folder, the same key that migrations use, so the merge and
    // a migration take turns.
    QCoro::Task<void> turn = FolderQueues::runAll({ProjectLayout::trelkIn(folder(projectId))}, std::move(merge));
    co_await std::move(turn);
    co_return dir;
}

QCoro::Task<QString> ProjectPaths::mockupsRoot(QString projectId, QString name)
{
    const QString root = folder(projectId);
    if (!root.isEmpty()) {
        // A name equal to the project id is no slug; passing it on would record it as one and
        // cause an extra migration run.
        const QString slug = name == projectId ? QString() : name;
        const auto report = co_await ensure(projectId, slug);
        Q_UNUSED(report);
        {
            const QString place = ProjectLayout::inProject(root, QStringLiteral("mockups"));
            const QString made = co_await madeDirUnder(root, QStringLiteral(".trelk/mockups"), place);
            co_return made;
        }
    }
    // Without a project folder the configured work directory comes first, and the support folder
    // is used when that is unset.
    const QString work = setting([](AppSettings &a) { return a.workDir(); });
    if (!work.isEmpty())
        {
            const QString place = ProjectLayout::join(work, ProjectLayout::requireSegment(name));
            const QString made = co_await madeDir(place);
            co_return made;
        }
    const QString supportDir = co_await support();
    {
        const QString place = ProjectLayout::legacyMockups(supportDir, ProjectLayout::requireSegment(name));
        const QString made = co_await madeDir(place);
        co_return made;
    }
}

// Does not call `ensure`, so asking for the demo folder never starts a migration. The fallback
// path contains no project id, so projects without a folder share it.
QCoro::Task<QString> ProjectPaths::demoDir(QString projectId)
{
    const QString root = folder(projectId);
    if (!root.isEmpty())
        {
            const QString place = ProjectLayout::inProject(root, QStringLiteral("demo"));
            const QString made = co_await madeDirUnder(root, QStringLiteral(".trelk/demo"), place);
            co_return made;
        }
    const QString supportDir = co_await support();
    {
        const QString place = ProjectLayout::join(supportDir, QStringLiteral("demo"));
        const QString made = co_await madeDirUnder(supportDir, QStringLiteral("demo"), place);
        co_return made;
    }
}

QCoro::Task<QString> ProjectPaths::tmpDir(QString projectId, QString name, QString fallback)
{
    // An empty project id is allowed and leads straight to the system's temporary folder.
    const QString root = projectId.isEmpty() ? QString() : folder(projectId);
    if (!root.isEmpty())
        {
            const QString place = ProjectLayout::join(ProjectLayout::inProject(root, QStringLiteral("tmp")), ProjectLayout::requireSegment(name));
            const QString made = co_await madeDirUnder(root, QStringLiteral(".trelk/tmp/") + ProjectLayout::requireSegment(name), place);
            co_return made;
        }
    const QString temp = QDir::tempPath();
    {
        // The default leaf gets a prefix because the system folder is shared with other programs:
        // "build" becomes "trelk-build". A given `fallback` is used as it is, without the prefix.
        const QString leaf = fallback.isEmpty() ? QStringLiteral("trelk-") + ProjectLayout::requireSegment(name) : ProjectLayout::requireSegment(fallback);
        const QString place = ProjectLayout::join(temp, leaf);
        const QString made = co_await madeDirUnder(temp, leaf, place);
        co_return made;
    }
}

// Empty until a first migration has succeeded in this run of the program. Design adoption does not
// update it.
std::optional<MoveReport> ProjectPaths::lastReport(const QString &projectId)
{
    const auto it = state().lastReport.constFind(projectId);
    return it == state().lastReport.cend() ? std::nullopt : std::optional<MoveReport>(*it);
}

ProjectPaths::Hooks &ProjectPaths::hooks()
{
    static Hooks installed;
    return installed;
}

ProjectPaths::Limits &ProjectPaths::limits()
{
    // Starts with the defaults from the header. The returned reference is writable, and the design
    // id limit is read anew at each adoption.
    static Limits all;
    return all;
}

bool ProjectPaths::retrying() { return !state().timer.isNull(); }
