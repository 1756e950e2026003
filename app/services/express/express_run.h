#pragma once

#include "services/express/express_run_acceptance.h"
#include "models.h"
#include "services/express/express_component.h"
#include "services/express/express_run_devices.h"
#include "services/express/express_run_launches.h"
#include "services/express/express_run_ports.h"
#include "services/express/express_run_status.h"
#include "services/local_run/local_run.h"
#include "services/local_run/port_conflicts.h"
#include "services/local_run/run_plan.h"
#include "services/local_run/version_launch_session.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

// The run file's components; an empty list for text that is not a run file.
QList<ExpressComponent> parseRunFile(const QString &text);
// The first of path, cwd and name that gives a slug; "c<position + 1>" when none does.
QString componentKey(const Json &entry, int position);
// The plan with its preparation run inside the component's folder.
RunPlan inComponentDir(RunPlan plan);
// The plan's address: its url with a wildcard or link-local host made local, else the local port.
QString componentUrl(const RunPlan &plan);
// The port a demo tunnel shows: none for a phone application.
int componentDemoPort(const ExpressComponent &component);
// The programs among "requires": entries that name no component and look like a program's name.
QStringList toolsOf(const QStringList &required, const QStringList &componentNames);
// A device application's line that says it runs.
bool appReady(const QString &line);
// "android", "macos", "web", "windows", "linux", "ios" or "" for a device of the toolkit's list.
QString platformOf(const RunDevice &device);
// Emulators of the toolkit's "emulators" listing that are Android ones.
QList<RunDevice> parseEmulators(const QString &output);
// An emulator's or a USB device's serial.
bool isAndroidDevice(const QString &id);
// A copy of the plan bound to the device; its "adb reverse" preparation goes (the run does that itself).
RunPlan withDevice(const RunPlan &plan, const QString &device);

// The local run of a built product in one folder: its components, read from the run file, over the
// parts that know and do the rest: what the run knows of each component now (`status()`), their start
// and stop (`launches()`), held ports and the services behind them (`ports()`), devices (`devices()`)
// and the final test (`acceptance()`). The run panels read it and call the parts' actions. Every change
// notifies.
class ExpressRun : public VersionRun {
    Q_OBJECT
public:
    // How long the waits last; tests shorten them.
    struct Limits {
        std::chrono::milliseconds urlWait{std::chrono::seconds(30)};
        std::chrono::milliseconds urlPoll{300};
        std::chrono::milliseconds probe{1000};
        std::chrono::milliseconds emulatorList{std::chrono::seconds(60)};
        std::chrono::milliseconds emulatorLaunch{std::chrono::seconds(90)};
        int emulatorPolls = 24;
        std::chrono::milliseconds emulatorPause{std::chrono::seconds(5)};
        std::chrono::milliseconds acceptanceWait{std::chrono::seconds(300)};
        std::chrono::milliseconds acceptancePoll{300};
        // A service's start command (docker compose up with its builds) that has not ended by then is stopped.
        std::chrono::milliseconds startCommand{std::chrono::minutes(15)};
    };
    static Limits &limits();

    // The registry: the project's own run and the run of a version copy, made on first use and kept.
    static ExpressRun *of(const Project &project);
    static ExpressRun *forVersion(const Project &project, const QString &version, const QString &dir);
    static void forget(const Project &project, const QString &version);
    static QList<ExpressRun *> all();
    // The launch sessions and the version copies reach the runs through these.
    static void installHooks();
    // At exit: the applications of every run end, and the task waits for their trees.
    static QCoro::Task<void> stopAllApps();
    // After Docker Desktop restarted: the services of every run that ran are stopped now.
    static void dockerRestarted();

    static QString demoKey(const ExpressComponent &component);
    // The cross-platform mobile toolkit: its kind in run.json and its command.
    static QString toolkit() { return QStringLiteral("flutter"); }

    ExpressRun(Project project, QString version, QString dirOverride, QObject *parent = nullptr);

    ExpressRunStatus &status() { return _status; }
    const ExpressRunStatus &status() const { return _status; }
    ExpressRunLaunches &launches() { return *_launches; }
    ExpressRunPorts &ports() { return *_ports; }
    ExpressRunDevices &devices() { return *_devices; }
    ExpressRunAcceptance &acceptance() { return _acceptance; }

    const Project &project() const { return _project; }
    QString version() const override { return _version; }
    // The copy's folder, else the project folder ("" when none is chosen).
    QString dir() const override;
    void setDirOverride(const QString &dir) { _dirOverride = dir; }
    QList<ExpressComponent> components() const { return _components; }
    // Services and applications, in order; libraries are left out.
    QList<ExpressComponent> runnable() const;
    QList<ExpressComponent> depsOf(const ExpressComponent &component) const;
    QString error() const { return _error; }
    QString backendUrl() const { return _backendUrl; }
    std::optional<DockerDesktopRecovery> recovery() const override { return _recovery; }

    bool hasComponents() const override { return !_components.isEmpty(); }
    bool starting() const override { return !_status.launching().isEmpty(); }
    bool waitsForDevice() const override { return _status.waitsForDevice(); }
    bool running() const override { return _status.anyUp(); }

    // Direct changes; each call notifies.
    void setComponents(QList<ExpressComponent> components);
    void setError(const QString &error);
    void setRecovery(std::optional<DockerDesktopRecovery> recovery);

    // Reads the run file; every operation of the parts reads what this left.
    QCoro::Task<void> load() override;
    QCoro::Task<QList<ExpressComponent>> loadNow();
    QCoro::Task<void> startAll() override;
    QCoro::Task<void> stopAll() override;

    // Whether an HTTP GET of the address gets a status below 500 within the probe limit.
    static QCoro::Task<bool> respondsAt(QUrl url);
    // The loopback address to wait for, when the component has one.
    static std::optional<QUrl> localRunUrl(const ExpressComponent &component);
    // The clean work tree's HEAD; "" otherwise.
    QCoro::Task<QString> workingCommit();

protected:
    // Tests stand in for the parts' actions; a null part keeps the run's own.
    void standIn(std::unique_ptr<ExpressRunLaunches> launches, std::unique_ptr<ExpressRunPorts> ports,
                 std::unique_ptr<ExpressRunDevices> devices);

private:
    friend class ExpressRunStatus;
    friend class ExpressRunLaunches;
    friend class ExpressRunPorts;
    friend class ExpressRunDevices;
    friend class ExpressRunAcceptance;

    std::optional<ExpressComponent> _byName(const QString &name) const;
    LocalRun _local() const;

    Project _project;
    QString _version;
    QString _dirOverride;
    QList<ExpressComponent> _components;
    QString _error;
    std::optional<DockerDesktopRecovery> _recovery;
    QString _backendUrl;
    ExpressRunStatus _status{*this};
    std::unique_ptr<ExpressRunLaunches> _launches = std::make_unique<ExpressRunLaunches>(*this);
    std::unique_ptr<ExpressRunPorts> _ports = std::make_unique<ExpressRunPorts>(*this);
    std::unique_ptr<ExpressRunDevices> _devices = std::make_unique<ExpressRunDevices>(*this);
    ExpressRunAcceptance _acceptance{*this};
};
