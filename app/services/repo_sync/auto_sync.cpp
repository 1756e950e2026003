/*
 * Syncs the watched project folders through git in the background. File events, a periodic poller,
 * pokes and retries all go through schedule(), which keeps one timer per project; when it fires,
 * run() works as a coroutine and publishes state, error and time. A run is either full or a check,
 * which first asks whether the folder has changes and ends if not. The state of a project sits in
 * a shared Watch, which a run in progress keeps alive even after unwatch(). No lock guards it, so
 * calls and callbacks belong on one thread.
 */
#include "services/repo_sync/auto_sync.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/poller.h"
#include "platform/folder_watch.h"
#include "services/platform_client/network_exception.h"
#include "services/projects/project_work.h"
#include "services/repo_sync/git_sync.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

// Callbacks hold a Watch by weak pointer: it owns the timer, watcher and poller that call them,
// and a strong pointer would make a cycle that never frees it.
struct AutoSync::Watch {
    Project project;
    QString folder;
    bool watching = false;
    std::unique_ptr<FolderWatch> events;
    std::unique_ptr<QTimer> timer;
    std::unique_ptr<Poller> periodic;
    SyncState state = SyncState::idle;
    QString error;
    int revision = 0;
    bool running = false;
    // Changes seen during a run; however many there were, one check follows.
    bool again = false;
    // Kind of run the timer was last set for: true for a check, false for a full sync.
    bool checkPending = false;
    // End of the last sync, failed ones included. A check that finds no changes does not set it.
    std::optional<QDateTime> last;
    // Set by unwatch(). From then on schedule() refuses, so a sync still in progress cannot queue
    // a retry.
    bool disposed = false;
};

namespace {

// Folders whose changes never matter, so the stand-in watch need not descend into them.
const QStringList unwatchedFolders{QStringLiteral(".git"), QStringLiteral("node_modules"), QStringLiteral(".venv"),
                                   QStringLiteral("__pycache__"), QStringLiteral(".dart_tool"), QStringLiteral(".gradle")};

} // namespace

// One set for the whole program, changed through the returned reference; run() asks it anew each
// time.
AutoSync::Hooks &AutoSync::hooks()
{
    static Hooks installed;
    return installed;
}

AutoSync::FolderWork AutoSync::defaultFolderWork()
{
    return FolderWork{[](QString folder) { return GitSync::hasLocalChanges(std::move(folder)); },
                      [](Project project, QString folder) { return GitSync::sync(std::move(project), std::move(folder), {.quiet = true}); }};
}

// The object is never deleted, so its timers and watchers are not torn down among the statics at
// program exit.
AutoSync &AutoSync::instance()
{
    static auto *single = new AutoSync;
    return *single;
}

AutoSync::AutoSync() = default;

// Without settings the answer is yes, but attach() then finds no folder and starts nothing.
bool AutoSync::enabled() const
{
    const AppSettings *settings = AppSettings::instance();
    return !settings || settings->autoSync();
}

void AutoSync::watch(const Project &project)
{
    // A reference into the container, so no watch may be added or removed until attach() is done
    // with it.
    std::shared_ptr<Watch> &watch = _watches[project.id];
    if (!watch) {
        watch = std::make_shared<Watch>();
        // One pending run per project: a new request restarts this timer, never adds another.
        watch->timer = std::make_unique<QTimer>();
        watch->timer->setSingleShot(true);
        const std::weak_ptr<Watch> weak = watch;
        connect(watch->timer.get(), &QTimer::timeout, this, [this, weak] {
            if (const auto alive = weak.lock())
                runDetached(run(alive, alive->checkPending), "automatic sync");
        });
    }
    watch->project = project;
    if (!_listening && AppSettings::instance()) {
        _listening = true;
        connect(AppSettings::instance(), &Notifier::changed, this, &AutoSync::settingsChanged);
    }
    attach(watch);
}

void AutoSync::unwatch(const QString &projectId)
{
    const std::shared_ptr<Watch> watch = _watches.take(projectId);
    if (watch) {
        watch->disposed = true;
        detach(*watch);
        watch->timer->stop();
    }
    notifyChanged();
}

void AutoSync::settingsChanged()
{
    for (const std::shared_ptr<Watch> &watch : std::as_const(_watches))
        attach(watch);
}

// The timer keeps running; a run that fires later checks the setting and the folder itself.
void AutoSync::detach(Watch &watch)
{
    watch.events.reset();
    watch.periodic.reset();
}

// Brings the watch in line with the settings, and does nothing when folder and activity are as
// before, so repeated calls are cheap. A folder that does not exist yet stays unwatched until the
// next call.
void AutoSync::attach(const std::shared_ptr<Watch> &watch)
{
    const AppSettings *settings = AppSettings::instance();
    const QString folder = settings ? settings->syncDir(watch->project.id) : QString();
    const bool active = enabled() && !folder.isEmpty() && QFileInfo(folder).isDir();
    if (folder == watch->folder && active == watch->watching)
        return;
    detach(*watch);
    watch->folder = folder;
    watch->watching = active;
    if (!active)
        return;
    const std::weak_ptr<Watch> weak = watch;
    watch->events = std::make_unique<FolderWatch>(folder, unwatchedFolders);
    connect(watch->events.get(), &FolderWatch::changed, this, [this, weak](const QString &path) {
        if (const auto alive = weak.lock())
            onChange(alive, path);
    });
    // Lost events: the folder may have changed anywhere, so it is checked as a whole.
    connect(watch->events.get(), &FolderWatch::overflowed, this, [this, weak] {
        if (const auto alive = weak.lock())
            schedule(alive, _limits.debounce, true);
    });
    // No check is asked for, so each period brings a full sync even when the folder was quiet.
    watch->periodic = std::make_unique<Poller>(_limits.periodic, [this, weak] {
        if (const auto alive = weak.lock())
            schedule(alive, std::chrono::milliseconds(0));
    });
    watch->periodic->start();
    schedule(watch, _limits.first);
}

// Restarts the project's timer, replacing what was pending. A check, however, never displaces a
// pending full run, which covers it: in a burst of saves each event restarts the debounce, but
// while an offline retry waits the events leave it as it is.
void AutoSync::schedule(const std::shared_ptr<Watch> &watch, std::chrono::milliseconds wait, bool check)
{
    if (watch->disposed)
        return;
    if (check && watch->timer->isActive() && !watch->checkPending)
        return;
    watch->checkPending = check;
    watch->timer->start(wait);
}

// Asks for an early full sync. It is dropped during a run and for a quiet time after the last one,
// so frequent pokes do not cause a sync each.
void AutoSync::poke(const QString &projectId)
{
    const std::shared_ptr<Watch> watch = _watches.value(projectId);
    if (!watch || !enabled() || watch->running)
        return;
    if (watch->last && watch->last->msecsTo(QDateTime::currentDateTime()) < _limits.pokeQuiet.count())
        return;
    schedule(watch, _limits.poke);
}

void AutoSync::onChange(const std::shared_ptr<Watch> &watch, QString path)
{
    if (!enabled())
        return;
    const QString folder = QDir::fromNativeSeparators(watch->folder);
    QString rest = QDir::fromNativeSeparators(path);
    // Only the part below the folder is judged. Otherwise a project kept in "/work/build/app"
    // would have all its changes ignored because of "build" in its own path.
    if (rest.startsWith(folder))
        rest = rest.mid(folder.size());
    if (ignored(rest))
        return;
    if (watch->running)
        watch->again = true;
    else
        schedule(watch, _limits.debounce, true);
}

// A folder name must match whole: "/.git/index" is ignored, "/.gitignore" is not. The lookahead
// lets "/.trelk/express/plan.md" through while "/.trelk/cache/a" is ignored.
bool AutoSync::ignored(const QString &path)
{
    static const QRegularExpression noise(QStringLiteral(
        R"((^|[\\/])(\.git|\.trelk(?![\\/]express([\\/]|$))|\.dart_tool|\.idea|\.gradle|\.venv|node_modules|build|dist|target|Pods|__pycache__)([\\/]|$)|\.(swp|tmp|lock)$|~$)"));
    return noise.match(path).hasMatch();
}

// Tells a lost connection by phrases in the error text. The text is lowered first, so new phrases
// must be written in lower case.
bool AutoSync::offline(const QString &text)
{
    const QString lower = text.toLower();
    for (const char *sign : {"could not resolve host", "failed to connect", "connection refused", "network is unreachable", "timed out",
                             "connection reset", "no route to host", "socketexception", "clientexception", "unable to access"})
        if (lower.contains(QLatin1String(sign)))
            return true;
    return false;
}

// Rethrows to sort the error by type, so the pointer must not be null. A network exception counts
// by its type alone, other standard ones by their text.
bool AutoSync::offline(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NetworkException &) {
        return true;
    } catch (const std::exception &failure) {
        return offline(failureText(failure));
    } catch (...) {
        return false;
    }
}

QCoro::Task<void> AutoSync::run(std::shared_ptr<Watch> watch, bool check)
{
    if (!enabled() || watch->folder.isEmpty() || !QFileInfo::exists(QDir(watch->folder).filePath(QStringLiteral(".git"))))
        co_return;
    // Waiting here lets other callbacks in, so the tests for a busy project and a running sync
    // come after it. An exception from this step leaves the state as it was.
    if (check && !watch->running) {
        auto testing = _folderWork.hasChanges(watch->folder);
        const bool changed = co_await std::move(testing);
        if (!changed)
            co_return;
    }
    const QString projectId = watch->project.id;
    // A coding turn in the project may be writing in the folder.
    if (held(projectId) || ProjectWork::codingBusy(projectId) || hooks().fullReviewRunning(projectId)) {
        // release() schedules nothing, so a held or busy project is tried again after this wait
        // until it is free.
        schedule(watch, _limits.busy);
        co_return;
    }
    // Nothing is awaited between this test and setting the flag, so two runs of one project cannot
    // both pass.
    if (watch->running) {
        watch->again = true;
        co_return;
    }
    QPointer<AutoSync> self(this);
    watch->running = true;
    watch->state = SyncState::syncing;
    notifyChanged();
    try {
        auto syncing = _folderWork.runSync(watch->project, watch->folder);
        const SyncOutcome outcome = co_await std::move(syncing);
        if (!outcome.pushError.isEmpty() && offline(outcome.pushError)) {
            watch->state = SyncState::offline;
            watch->error = QStringLiteral("нет связи с сервером: работа закоммичена и уйдёт, когда связь вернётся");
            schedule(watch, _limits.offline);
        } else {
            // A push that failed for another reason leaves the state idle, with its text in the
            // error and no retry of its own.
            watch->state = SyncState::idle;
            watch->error = outcome.pushError;
        }
        // Counts the syncs that returned an outcome, even with a push error; one that threw is not
        // counted.
        ++watch->revision;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (offline(failure)) {
            watch->state = SyncState::offline;
            watch->error = QStringLiteral("нет связи с сервером — повторю сам");
            schedule(watch, _limits.offline);
        } else {
            watch->state = SyncState::failed;
            watch->error = failureText(failure);
            schedule(watch, _limits.failed);
        }
    }
    watch->running = false;
    watch->last = QDateTime::currentDateTime();
    if (!self)
        co_return;
    notifyChanged();
    // The sync may itself have caused these events, so a check is enough. If a retry was queued
    // above, schedule() keeps that instead.
    if (watch->again) {
        watch->again = false;
        schedule(watch, _limits.debounce, true);
    }
}

// An unknown project yields a null pointer from value(), hence the fallback here and in the
// getters below.
SyncState AutoSync::stateFor(const QString &projectId) const
{
    const std::shared_ptr<Watch> watch = _watches.value(projectId);
    return watch ? watch->state : SyncState::idle;
}

QString AutoSync::errorFor(const QString &projectId) const
{
    const std::shared_ptr<Watch> watch = _watches.value(projectId);
    return watch ? watch->error : QString();
}

std::optional<QDateTime> AutoSync::lastFor(const QString &projectId) const
{
    const std::shared_ptr<Watch> watch = _watches.value(projectId);
    return watch ? watch->last : std::nullopt;
}

bool AutoSync::pendingFor(const QString &projectId) const
{
    const std::shared_ptr<Watch> watch = _watches.value(projectId);
    return watch && watch->timer->isActive();
}

int AutoSync::revisionFor(const QString &projectId) const
{
    const std::shared_ptr<Watch> watch = _watches.value(projectId);
    return watch ? watch->revision : 0;
}

QString AutoSync::stateName(SyncState state)
{
    // There is no default case, so compilers can warn when a new state is left out.
    switch (state) {
    case SyncState::idle:
        return QStringLiteral("idle");
    case SyncState::syncing:
        return QStringLiteral("syncing");
    case SyncState::offline:
        return QStringLiteral("offline");
    case SyncState::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("idle");
}

// Holds are counted: after two, one release leaves the entry at 1, and the second removes it.
void AutoSync::hold(const QString &projectId) { ++_held[projectId]; }

void AutoSync::release(const QString &projectId)
{
    // A release without a hold gives -1 and is removed as well, so no negative count can cancel a
    // later hold.
    if (--_held[projectId] <= 0)
        _held.remove(projectId);
}
