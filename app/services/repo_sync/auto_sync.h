#pragma once

#include "core/hook.h"
#include "core/notifier.h"
#include "models.h"
#include "services/repo_sync/sync_outcome.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

enum class SyncState { idle, syncing, offline, failed };

// Keeps the folder of every open project in step with its repository without the user pressing
// anything: a watch of the folder, a run soon after opening, after each burst of changes, on the
// platform's word and every five minutes; quiet, retried by itself, with a small state per project.
class AutoSync : public Notifier {
    Q_OBJECT
public:
    // Calls into subsystems built later.
    struct Hooks {
        // A full code review of this project runs.
        Hook<bool(const QString &projectId)> fullReviewRunning;
    };
    static Hooks &hooks();

    // The folder's own change check and quiet sync; tests put their own in place and restore the default.
    struct FolderWork {
        std::function<QCoro::Task<bool>(QString folder)> hasChanges;
        std::function<QCoro::Task<SyncOutcome>(Project project, QString folder)> runSync;
    };
    static FolderWork defaultFolderWork();
    FolderWork &folderWork() { return _folderWork; }

    // The waits; tests shorten them.
    struct Limits {
        std::chrono::milliseconds debounce{4000};
        std::chrono::milliseconds first{2000};
        std::chrono::milliseconds poke{1000};
        std::chrono::milliseconds pokeQuiet{15000};
        std::chrono::milliseconds busy{15000};
        std::chrono::milliseconds offline{60000};
        std::chrono::milliseconds failed{300000};
        std::chrono::milliseconds periodic{300000};
    };

    static AutoSync &instance();

    Limits &limits() { return _limits; }

    bool enabled() const;
    void watch(const Project &project);
    void unwatch(const QString &projectId);
    void poke(const QString &projectId);
    // While held (holds count), the project's folder gets no automatic sync: another operation runs git there.
    void hold(const QString &projectId);
    void release(const QString &projectId);
    bool held(const QString &projectId) const { return _held.value(projectId) > 0; }

    SyncState stateFor(const QString &projectId) const;
    QString errorFor(const QString &projectId) const;
    std::optional<QDateTime> lastFor(const QString &projectId) const;
    int revisionFor(const QString &projectId) const;
    bool syncingFor(const QString &projectId) const { return stateFor(projectId) == SyncState::syncing; }
    // Whether a run of the project waits for its time (the periodic one aside).
    bool pendingFor(const QString &projectId) const;
    static QString stateName(SyncState state);

    static bool offline(std::exception_ptr error);
    static bool offline(const QString &text);
    static bool ignored(const QString &path);

private:
    Limits _limits;
    FolderWork _folderWork = defaultFolderWork();
    struct Watch;
    AutoSync();
    void attach(const std::shared_ptr<Watch> &watch);
    void detach(Watch &watch);
    void settingsChanged();
    void schedule(const std::shared_ptr<Watch> &watch, std::chrono::milliseconds wait, bool check = false);
    void onChange(const std::shared_ptr<Watch> &watch, QString path);
    QCoro::Task<void> run(std::shared_ptr<Watch> watch, bool check);

    QHash<QString, std::shared_ptr<Watch>> _watches;
    bool _listening = false;
    QHash<QString, int> _held;
};
