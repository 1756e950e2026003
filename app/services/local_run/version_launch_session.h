#pragma once

#include "services/local_run/docker_desktop_recovery.h"
#include "core/app_error.h"
#include "core/hook.h"
#include "core/notifier.h"
#include "models.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What a launch session reads of and asks from the express build's local run of one folder; the express
// build's run implements it and notifies `changed()` on every change.
class VersionRun : public Notifier {
    Q_OBJECT
public:
    using Notifier::Notifier;
    virtual QString version() const = 0; // "" for the run of the project folder
    virtual QString dir() const = 0;
    virtual bool hasComponents() const = 0;
    virtual bool starting() const = 0;       // components are being started now
    virtual bool waitsForDevice() const = 0; // a component waits for the user's device choice
    virtual bool running() const = 0;        // a component is running or starting
    virtual std::optional<DockerDesktopRecovery> recovery() const = 0;
    virtual QCoro::Task<void> load() = 0;
    virtual QCoro::Task<void> startAll() = 0;
    virtual QCoro::Task<void> stopAll() = 0;
};

// A launch that the current state does not allow (the final test while another launch runs).
class LaunchRefused : public AppError {
public:
    using AppError::AppError;
};

// What to launch: a version's tag and commit, or the project folder itself.
struct VersionLaunchTarget {
    QString tag;
    QString sha;
    bool workspace = false;

    bool canStart() const { return workspace || !tag.isEmpty() || !sha.isEmpty(); }
    // From a platform version record; a version built on this computer runs in its project folder.
    static VersionLaunchTarget express(const QString &deviceId, const QString &buildSha, bool ready, const QString &sha,
                                       const QString &tag);
};

// Running one product version of one project on this computer: where it runs (the project folder or a
// local copy), its express run, starting and stopping it, restarting Docker Desktop and the final test.
class VersionLaunchSession : public Notifier {
    Q_OBJECT
public:
    // Calls into the express build, installed when it lands.
    struct Hooks {
        Hook<VersionRun *(Project)> projectRun;                          // the run of the project folder
        Hook<VersionRun *(Project, QString safeVersion, QString dir)> copyRun; // the run of a version copy
        Hook<void()> dockerRestarted;                                    // every run hears that Docker restarted
    };
    static Hooks &hooks();

    // The one session of this project and version, made on first use and kept for the program's run.
    static VersionLaunchSession *of(const Project &project, const QString &version);
    // The session of this project and version when one was made.
    static VersionLaunchSession *find(const QString &projectId, const QString &version);

    const Project &project() const { return _project; }
    const QString &version() const { return _version; }
    VersionRun *run() const { return _run; }
    const QString &status() const { return _status; }
    const QString &error() const { return _error; }
    bool busy() const { return !_status.isEmpty(); }

    void connectTo(const VersionLaunchTarget &target);
    QCoro::Task<void> start(VersionLaunchTarget target);
    QCoro::Task<void> stop();
    QCoro::Task<void> restartDockerAndRetry(VersionLaunchTarget target);
    // The express build's final test in the project folder; throws LaunchRefused or the body's failure.
    QCoro::Task<void> runAcceptance(std::function<QCoro::Task<void>(std::function<void(QString)>)> body);
    // Lets go of the run (its copy was removed).
    void detach() { _bind(nullptr); }

private:
    VersionLaunchSession(Project project, QString version);
    void _bind(VersionRun *run);
    bool _claimWorkspace();
    void _setStatus(const QString &status);

    Project _project;
    QString _version;
    QPointer<VersionRun> _run;
    QMetaObject::Connection _listening;
    QString _status;
    QString _error;
    bool _startingRun = false; // the run's startAll is under way: a stop may end it
};
