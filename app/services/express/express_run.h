#pragma once

#include "models.h"
#include "services/local_run/local_run.h"
#include "services/local_run/port_conflicts.h"
#include "services/local_run/run_plan.h"
#include "services/local_run/version_launch_session.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ExpressBuild;

// One component of a built product, as the express build's "run.json" names it.
struct ExpressComponent {
    QString name;
    QString key; // the demo tunnel's key; the name when empty
    RunPlan plan;
    QStringList after;
};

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

// The local run of a built product in one folder: its components and, per component, what the run knows
// of it now; it starts and stops them, picks devices and prepares the final test. The run panels read it
// and call its actions. Every change notifies.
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

    static QString demoKey(const ExpressComponent &component);
    // The cross-platform mobile toolkit: its kind in run.json and its command.
    static QString toolkit() { return QStringLiteral("flutter"); }
    static constexpr int keptLines = 200;

    ExpressRun(Project project, QString version, QString dirOverride, QObject *parent = nullptr);

    const Project &project() const { return _project; }
    QString version() const override { return _version; }
    // The copy's folder, else the project folder ("" when none is chosen).
    QString dir() const override;
    void setDirOverride(const QString &dir) { _dirOverride = dir; }
    QList<ExpressComponent> components() const { return _components; }
    // Services and applications, in order; libraries are left out.
    QList<ExpressComponent> runnable() const;
    QList<ExpressComponent> depsOf(const ExpressComponent &component) const;

    // "running", "starting", "failed", "needs_device", "stopped" or "".
    QString state(const QString &name) const { return _states.value(name); }
    QStringList lines(const QString &name) const { return _lines.value(name); }
    std::optional<PortHolder> holder(const QString &name) const;
    QString note(const QString &name) const { return _notes.value(name); }
    QString step(const QString &name) const { return _steps.value(name); }
    std::optional<QList<RunDevice>> devices(const QString &name) const;
    QSet<QString> launching() const { return _launching; }
    QString commit(const QString &name) const { return _commits.value(name); }
    QString composeProjectOf(const QString &name) const { return _composeProjects.value(name); }
    QString chosenDevice(const QString &name) const { return _chosenDevices.value(name); }
    QProcess *process(const QString &name) const { return _processes.value(name).process; }
    QString error() const { return _error; }
    QString backendUrl() const { return _backendUrl; }
    std::optional<DockerDesktopRecovery> recovery() const override { return _recovery; }

    bool hasComponents() const override { return !_components.isEmpty(); }
    bool starting() const override { return !_launching.isEmpty(); }
    bool waitsForDevice() const override { return !_devices.isEmpty(); }
    bool running() const override;

    // Direct changes of the tables; each call notifies.
    void setComponents(QList<ExpressComponent> components);
    void setState(const QString &name, const QString &state);
    void addLine(const QString &name, const QString &line);
    void setHolder(const QString &name, std::optional<PortHolder> holder);
    void setNote(const QString &name, const QString &note);
    void setStep(const QString &name, const QString &step);
    void setDevices(const QString &name, std::optional<QList<RunDevice>> devices);
    void setLaunching(const QString &name, bool launching);
    void setChosenDevice(const QString &name, const QString &device);
    void setError(const QString &error);
    void setRecovery(std::optional<DockerDesktopRecovery> recovery);

    // Reads the run file; every operation below reads what this left.
    QCoro::Task<void> load() override;
    QCoro::Task<QList<ExpressComponent>> loadNow();

    // Starting and stopping.
    using BeforeStart = std::function<QCoro::Task<void>()>;
    QCoro::Task<void> startAll() override;
    // The hook runs after the environment check; the table (name -> compose project) is read after it.
    using ComposeProjects = std::shared_ptr<QMap<QString, QString>>;
    QCoro::Task<void> startAll(BeforeStart beforeStart, ComposeProjects composeProjects);
    QCoro::Task<void> startOne(ExpressComponent component, QString device = {}, QString composeProject = {});
    virtual QCoro::Task<void> stopOne(ExpressComponent component);
    QCoro::Task<void> stopAll() override;
    // At exit: ends the applications' processes; Docker services go on.
    void stopApps();
    // The same without the kill: the ids of the application processes that still ran, for the caller to end.
    QList<qint64> takeApps();
    // After Docker Desktop restarted: the services of every run that ran are stopped now.
    static void dockerRestarted();
    QCoro::Task<void> refresh();
    std::optional<ExpressComponent> backendComponent(std::optional<ExpressComponent> component = std::nullopt) const;
    QString backendForApps(const ExpressComponent &component) const;

    // A held port.
    virtual QCoro::Task<void> useRunning(QString name);
    virtual QCoro::Task<void> restartFresh(QString name);
    virtual QCoro::Task<void> freeAndRetry(QString name);
    // "" when the build agent was asked, else why not.
    QCoro::Task<QString> moveToFreePort(QString name, ExpressBuild *build);
    // Hands the build agent a task with a label; false when the agent cannot be asked now (the build's
    // error then says why). The build's own agent unless one is set (tests stand in here).
    using AskAgent = std::function<QCoro::Task<bool>(ExpressBuild *build, QString label, QString message)>;
    void setAskAgent(AskAgent ask) { _askAgent = std::move(ask); }

    // Devices.
    QCoro::Task<QList<RunDevice>> devicesFor(ExpressComponent component);
    virtual QCoro::Task<QList<RunDevice>> emulators();
    // True once an Android device appeared after the emulator started.
    virtual QCoro::Task<bool> launchEmulator(QString emulatorId, ExpressComponent component);
    virtual QCoro::Task<void> launch(ExpressComponent component, QString device = {});

    // The final test: brings every component up on the commit; fails with ExpressBuildException.
    using DevicePicker = std::function<QCoro::Task<std::optional<QString>>(QString name, QList<RunDevice> devices)>;
    QCoro::Task<void> prepareAcceptance(QList<ExpressComponent> components, QString commit, DevicePicker picker,
                                        std::function<void(QString)> progress);
    QCoro::Task<QMap<QString, QString>> verifyStarted(QList<ExpressComponent> components, QString commit);

    // Whether an HTTP GET of the address gets a status below 500 within the probe limit.
    static QCoro::Task<bool> respondsAt(QUrl url);
    // The loopback address to wait for, when the component has one.
    static std::optional<QUrl> localRunUrl(const ExpressComponent &component);
    // The clean work tree's HEAD; "" otherwise.
    QCoro::Task<QString> workingCommit();

private:
    // A started process and the start it belongs to: a later start or a stop replaces or removes it.
    struct RunProcess {
        QPointer<QProcess> process;
        quint64 serial = 0;
    };

    std::optional<ExpressComponent> _byName(const QString &name) const;
    LocalRun _local() const;
    void _step(const QString &name, const QString &text);
    // Runs `work` for a component the caller marked as launching; the mark and its step line go when
    // it ends, however it ends (unless the run itself is gone).
    QCoro::Task<void> _whileLaunching(QString name, std::function<QCoro::Task<void>()> work);
    void _log(const QString &name, const QString &line);
    QCoro::Task<void> _diagnose(ExpressComponent component);
    bool _holds(const QString &name, quint64 serial) const;
    // Takes the component's process out of the table; it goes once it has ended.
    RunProcess _takeProcess(const QString &name);
    QCoro::Task<void> _waitForLocalUrl(ExpressComponent component, quint64 serial);
    QCoro::Task<void> _startStep(ExpressComponent component, QSet<QString> *visited, QSet<QString> *visiting, bool hooked,
                                 ComposeProjects composeProjects);
    // `stops`: the component's stop count when its start began; a stop since then ends the start.
    QCoro::Task<void> _startProcess(ExpressComponent component, RunPlan plan, QString composeProject, quint64 stops);
    QCoro::Task<bool> _adoptCompose(ExpressComponent component, QString composeProject);
    QCoro::Task<void> _stopOne(ExpressComponent component, bool stopService = true);
    QCoro::Task<void> _stopShow(ExpressComponent component);
    QCoro::Task<void> _stopAndHide(ExpressComponent component);
    QCoro::Task<void> _launchWithDependencies(ExpressComponent component, QString device);
    QString _backendOf() const;
    QCoro::Task<void> _demoAddresses();
    QCoro::Task<void> _removeLeftovers(ExpressComponent component);
    // After a held port was freed: the component's own stack goes and it starts again.
    QCoro::Task<void> _startClean(ExpressComponent component);
    QCoro::Task<void> _reversePorts(QString device);
    QCoro::Task<QString> _acceptanceProblem(ExpressComponent component, QString commit);
    QCoro::Task<void> _restartHook(QList<ExpressComponent> ordered, QSet<QString> restart, QString commit,
                                   ComposeProjects composeProjects);
    void _exited(ExpressComponent component, quint64 serial, int code);

    Project _project;
    AskAgent _askAgent;
    QString _version;
    QString _dirOverride;
    QList<ExpressComponent> _components;
    QHash<QString, QString> _states;
    QHash<QString, QStringList> _lines;
    QHash<QString, PortHolder> _holders;
    QHash<QString, QString> _notes;
    QHash<QString, QString> _steps;
    QHash<QString, QList<RunDevice>> _devices;
    QHash<QString, RunProcess> _processes;
    quint64 _serial = 0;
    // Stops so far, per component and of the whole run: a start overtaken by one ends what it began.
    QHash<QString, quint64> _stops;
    quint64 _allStops = 0;
    QHash<QString, QString> _commits;
    QHash<QString, QString> _composeProjects;
    QHash<QString, QString> _chosenDevices;
    QSet<QString> _launching;
    QString _error;
    std::optional<DockerDesktopRecovery> _recovery;
    QString _backendUrl;
};
