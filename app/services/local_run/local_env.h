#pragma once

#include "core/app_error.h"
#include "core/json.h"
#include "models.h"
#include "services/agents/agent_launch.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class QProcess;

// What the Docker check found: state "running", "stopped" or "missing", and a detail text.
struct DockerProbe {
    QString detail;
    QString state;
};

// A command of the development environment failed; the text is its output.
class LocalEnvError : public AppError {
public:
    explicit LocalEnvError(const QString &output)
        : AppError(output.isEmpty() ? QStringLiteral("команда не выполнилась") : output) {}
};

// One container of the environment's compose project.
struct LocalContainer {
    QString service;
    QString state;
    QString status;
    QMap<int, int> ports; // container port -> host port
    bool running() const { return state == QLatin1String("running"); }
    bool operator==(const LocalContainer &) const = default;
};

// What a view shows of the environment's files, read together off the UI thread.
struct LocalEnvFiles {
    QStringList emptySecrets;        // variables of ".env" without a value
    QString password;                // the database password kept in ".env"
    QMap<QString, QString> starters; // component name -> the starter its Dockerfile names
    QString failure;                 // why ".env" could not be read (a link, a pipe, too big); "" when read
};

// A project's development environment on this computer: the platform's compose description kept in
// ".trelk/dev" of the project folder, run as the compose project "trelk-<slug>". A value made on demand.
// Names that come from the platform or from docker (components, services, targets) never lead a path out
// of its folder: such a name makes the operation fail with LocalEnvError.
class LocalEnv {
public:
    static constexpr std::chrono::milliseconds dockerProbeLimit{15000};
    // Where the local database's password lives when its service entry names none.
    static constexpr const char *passwordVariable = "POSTGRES_PASSWORD";
    static constexpr const char *defaultUser = "trelk";
    static constexpr const char *defaultDatabase = "trelk";

    LocalEnv(Project project, QString dir);

    const QString &dir() const { return _dir; }
    QString devDir() const;
    QString composeFile() const;
    QString envFile() const;
    QString slug() const;
    QString composeProject() const;
    bool prepared() const;

    QStringList compose(const QStringList &args) const;
    // docker compose with these arguments in the environment folder, to its end; throws ProcessStartError.
    QCoro::Task<AgentOutput> run(const QStringList &args) const;
    // The same command started, for the process console.
    QCoro::Task<std::unique_ptr<QProcess>> start(const QStringList &args) const;
    // Fetches the description, writes "compose.yml" and merges ".env"; returns the description.
    QCoro::Task<Json> prepare() const;
    QCoro::Task<QList<LocalContainer>> containers() const;
    // The functions below that read ".env" or a Dockerfile touch the disk: off the UI thread.
    QStringList emptySecrets() const;
    QCoro::Task<QString> dump(const Json &service) const;
    QCoro::Task<QString> copyData(const QString &name) const;
    QString connectionUrl(const Json &service, int port) const;
    // The address with the password kept in ".env" given (for a service whose entry names none).
    static QString connectionUrl(const Json &service, int port, const QString &storedPassword);
    // Everything the panel shows from ".env" and the components' Dockerfiles, read on a worker.
    QCoro::Task<LocalEnvFiles> readFiles(QList<Json> components) const;

    // The docker names of the named volumes that the compose configuration gives the service and that this
    // compose project made (external ones and those of other projects are left out); throws LocalEnvError
    // when the configuration or the volume list cannot be read.
    QCoro::Task<QStringList> namedVolumes(const QString &service) const;
    // Removes docker volumes by name; throws LocalEnvError with docker's output when that fails.
    QCoro::Task<void> removeVolumes(const QStringList &names) const;

    // "" for a component whose path leads out of the project folder.
    QString buildPath(const Json &component) const;
    QString distOf(const Json &component, const QString &target) const;
    bool hasDockerfile(const Json &component) const;
    QString starterOf(const Json &component) const;
    // Starts the component's build for a platform target in Git Bash (exit 2: no build script; 3: empty result).
    QCoro::Task<std::unique_ptr<QProcess>> buildTarget(const Json &component, const QString &target,
                                                       const QList<Json> &components) const;

    static QString mergeEnv(const QString &current, const QString &example);
    static QList<LocalContainer> parsePs(const QString &text);
    static QString firstLine(const QString &text);
    // Asks the Docker engine for its version through the stored or found docker; never fails.
    static QCoro::Task<DockerProbe> dockerProbe(std::chrono::milliseconds limit = dockerProbeLimit);
    static void reveal(const QString &path);
    static QStringList starterFiles(const Json &component);
    static QString dockerfileTask(const Json &component);
    // Copies the folder's files into the target (links left out); throws LocalEnvError for a copy that fails.
    static void _copyTree(const QString &source, const QString &target);
    // The build-target script that buildTarget runs.
    static QString buildScript();

private:
    QString _value(const QString &variable) const;

    Project _project;
    QString _dir;
};
