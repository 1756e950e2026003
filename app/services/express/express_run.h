#pragma once

#include "models.h"
#include "services/local_run/local_run.h"
#include "services/local_run/port_conflicts.h"
#include "services/local_run/run_plan.h"
#include "services/local_run/version_launch_session.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// One component of a built product, as the express build's "run.json" names it.
struct ExpressComponent {
    QString name;
    QString key; // the demo tunnel's key; the name when empty
    RunPlan plan;
};

// The plan's address: its url with a wildcard or link-local host made local, else the local port.
QString componentUrl(const RunPlan &plan);
// The port a demo tunnel shows: none for a phone application.
int componentDemoPort(const ExpressComponent &component);

// The local run of a built product in one folder: its components and, per component, what the run knows
// of it now. The express build keeps it up to date and does the work of its actions; the run panels read
// it and call the actions. Every change notifies.
class ExpressRun : public VersionRun {
    Q_OBJECT
public:
    // The run of the project folder and the run of a version copy, through the launch session's registry;
    // none until the express build installs it.
    static ExpressRun *of(const Project &project);
    static ExpressRun *forVersion(const Project &project, const QString &safeVersion, const QString &dir);

    static QString demoKey(const ExpressComponent &component);

    const Project &project() const { return _project; }
    QString version() const override { return _version; }
    QString dir() const override { return _dir; }
    QList<ExpressComponent> components() const { return _components; }
    // Services and applications, in order; libraries are left out.
    QList<ExpressComponent> runnable() const;

    // "running", "starting", "failed", "needs_device", "stopped" or "".
    QString state(const QString &name) const { return _states.value(name); }
    QStringList lines(const QString &name) const { return _lines.value(name); }
    std::optional<PortHolder> holder(const QString &name) const;
    QString note(const QString &name) const { return _notes.value(name); }
    QString step(const QString &name) const { return _steps.value(name); }
    std::optional<QList<RunDevice>> devices(const QString &name) const;
    QSet<QString> launching() const { return _launching; }
    QString error() const { return _error; }
    std::optional<DockerDesktopRecovery> recovery() const override { return _recovery; }

    bool hasComponents() const override { return !_components.isEmpty(); }
    bool starting() const override { return !_launching.isEmpty(); }
    bool waitsForDevice() const override { return !_devices.isEmpty(); }
    bool running() const override;

    // What the express build learned; each call notifies.
    void setComponents(QList<ExpressComponent> components);
    void setState(const QString &name, const QString &state);
    void addLine(const QString &name, const QString &line);
    void setHolder(const QString &name, std::optional<PortHolder> holder);
    void setNote(const QString &name, const QString &note);
    void setStep(const QString &name, const QString &step);
    void setDevices(const QString &name, std::optional<QList<RunDevice>> devices);
    void setLaunching(const QString &name, bool launching);
    void setError(const QString &error);
    void setRecovery(std::optional<DockerDesktopRecovery> recovery);

    static constexpr int keptLines = 200;

    // The work itself, done by the express build.
    virtual QCoro::Task<void> launch(ExpressComponent component, QString device = {}) = 0;
    virtual QCoro::Task<void> stopOne(ExpressComponent component) = 0;
    virtual QCoro::Task<void> useRunning(QString name) = 0;
    virtual QCoro::Task<void> restartFresh(QString name) = 0;
    virtual QCoro::Task<void> freeAndRetry(QString name) = 0;
    virtual QCoro::Task<QList<RunDevice>> emulators() = 0;
    // True once an Android device appeared after the emulator started.
    virtual QCoro::Task<bool> launchEmulator(QString emulatorId, ExpressComponent component) = 0;

protected:
    ExpressRun(Project project, QString version, QString dir, QObject *parent = nullptr);

private:
    Project _project;
    QString _version;
    QString _dir;
    QList<ExpressComponent> _components;
    QHash<QString, QString> _states;
    QHash<QString, QStringList> _lines;
    QHash<QString, PortHolder> _holders;
    QHash<QString, QString> _notes;
    QHash<QString, QString> _steps;
    QHash<QString, QList<RunDevice>> _devices;
    QSet<QString> _launching;
    QString _error;
    std::optional<DockerDesktopRecovery> _recovery;
};
