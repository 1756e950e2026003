#pragma once

#include "platform/git_bash.h"
#include "core/app_error.h"
#include "models.h"
#include "services/agents/agent_launch.h"
#include "services/local_run/run_plan.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QProcess;

// A start that could not begin (no Git Bash for a plan with Bash commands).
class LocalRunError : public AppError {
public:
    using AppError::AppError;
};

// A device an application can be started on: the identifier for the tools and a label for the user.
struct RunDevice {
    QString id;
    QString label;
    bool operator==(const RunDevice &) const = default;
};

// Starts, watches and stops one component of the user's product on this computer by its run plan. A value
// made on demand: nothing lasts between calls; containers and compose projects are found again by name.
class LocalRun {
public:
    struct StartOptions {
        QString commit;         // stamped into the label io.trelk.commit
        QString composeProject; // in place of the container name
    };

    LocalRun(Project project, QString dir, QString version = {});

    const Project &project() const { return _project; }
    const QString &dir() const { return _dir; }
    const QString &version() const { return _version; }

    // A path under `dir`, with native separators.
    QString path(const QString &relative) const;
    // "trelk-<slug>[-<version>]-<name>", lower-cased, each run of other characters one "-".
    QString containerOf(const QString &name) const;

    // Starts the component and hands over the running process (the caller shows and ends it). A compose plan
    // without preparation runs docker directly; everything else is a Bash script in Git Bash.
    QCoro::Task<std::unique_ptr<QProcess>> start(const QString &name, const RunPlan &plan, const QString &backend,
                                                 const StartOptions &options = {}) const;
    // The script that `start` runs; writes the compose override file when one is needed (off the UI thread). "{device}" and
    // "{backend}" become references to the variables TRELK_DEVICE and TRELK_BACKEND, which `start` puts into
    // the script's environment: the values never become a piece of the script.
    QString script(const QString &name, const RunPlan &plan, const QString &commit, const QString &composeProject) const;
    // Stops a service component; throws ProcessStartError when docker cannot start.
    QCoro::Task<AgentOutput> stop(const QString &name, const RunPlan &plan) const;
    QCoro::Task<bool> running(const QString &name, const RunPlan &plan) const;
    // Whether the container runs and carries exactly this commit; throws ProcessStartError without docker.
    QCoro::Task<bool> containerMatchesCommit(const QString &name, const QString &commit) const;

    static QCoro::Task<QList<RunDevice>> devices(QString kind);
    static QCoro::Task<QStringList> missingTools(RunPlan plan);
    static QCoro::Task<bool> toolFound(QString tool);
    static QString windowsGitBash(const QString &gitPath, const Environment &environment,
                                  const std::function<bool(const QString &)> &exists);
    // Where the application reaches the backend; the Android emulator sees this computer as 10.0.2.2.
    static QString backendUrl(const RunPlan &backend, const RunPlan &app);

    // Git for Windows' Bash (the system's /bin/bash elsewhere); throws LocalRunError when there is none.
    static QCoro::Task<QString> launchBash();
    // Run plans use this Bash in place of the system's; an empty path stands for none installed. Tests only.
    static void useBash(std::optional<QString> bash);

    // Readers of the tools' device lists.
    static QList<RunDevice> parseFlutterDevices(const QString &output);
    static QList<RunDevice> parseAdbDevices(const QString &output);
    static QList<RunDevice> parseSimulators(const QString &output);

private:
    QStringList _composeArgs(const QString &name, const RunPlan &plan, const QString &commit,
                             const QString &composeProject) const;
    QString _override(const QString &name, const RunPlan &plan, const QString &commit) const;
    static QStringList _servicesSection(const QString &text);
    static QString _readSafe(const QString &path);

    Project _project;
    QString _dir;
    QString _version;
};
