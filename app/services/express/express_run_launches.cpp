/*
 * Brings the run's components up and watches the processes behind them. A start of everything
 * walks the dependencies depth first, a single launch raises the needed components before its own,
 * and both end in startOne, which checks dependencies, tools, running containers and devices
 * before a process is started. Results go to the status tables with later notices, then one
 * notifyChanged publishes them together. Each started process gets a serial, and callbacks compare
 * it with the process table to see whether their start still counts. Since a coroutine may resume
 * after a stop or after the run is gone, the guard pointer and stop counts are checked again after
 * waits.
 */
#include "services/express/express_run_launches.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/time_limit.h"
#include "core/wake.h"
#include "services/agent_sessions/agent_output_lines.h"
#include "services/agents/agent_processes.h"
#include "services/agents/kill_tree.h"
#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_build_registry.h"
#include "services/express/express_environment.h"
#include "services/express/express_run.h"
#include "services/local_run/install_hint.h"

#include <QProcess>

#include <qcoro/qcorotimer.h>

#include <memory>

namespace {

const QString runningState = QStringLiteral("running");
const QString startingState = QStringLiteral("starting");
const QString failedState = QStringLiteral("failed");
// The steps change several tables and notify once.
using Notice = ExpressRunStatus::Notice;

// The end of one started process, for the start that waits for it.
struct StartedEnd {
    // Kept beside the wake because the process may end before the start begins to wait; the waiter
    // tests this flag first and then does not sleep at all.
    bool ended = false;
    // Stays -1 until the end is known, and a crash keeps it at -1, so a crashed command takes the
    // same path as one with a non-zero exit code.
    int code = -1;
    Wake wake;
};

// These kinds need a device before they start, and _startProcess does not wait for a URL for them:
// they stay "starting" until an output line satisfies appReady or the process exits.
bool isDeviceApp(const RunPlan &plan)
{
    return plan.kind == ExpressRun::toolkit() || plan.kind == QLatin1String("android") || plan.kind == QLatin1String("ios")
           || plan.kind == QLatin1String("react-native");
}

} // namespace

// Errors in the recipe or the environment end up in the run's error text, but a dependency cycle
// found by _startStep is thrown on to the caller.
QCoro::Task<void> ExpressRunLaunches::startAll(BeforeStart beforeStart, ComposeProjects composeProjects)
{
    // _startStep reads the table through this pointer without a null check, so a caller without a
    // hook gets an empty one.
    if (!composeProjects)
        composeProjects = std::make_shared<QMap<QString, QString>>();
    // Turns null when the run is destroyed during a wait. It is tested before stopped(), because
    // that reads this object, which works on the run.
    QPointer<ExpressRun> self(&_run);
    // A stop made during the start ends it: nothing more starts.
    const quint64 stops = _allStops;
    const auto stopped = [this, stops] { return _allStops != stops; };
    _run._error.clear();
    _run._recovery.reset();
    _run.status().clearHolders();
    _run.status().clearNotes();
    auto loading = _run.loadNow();
    co_await std::move(loading);
    if (!self || stopped())
        co_return;
    const QList<ExpressComponent> all = _run.runnable();
    if (all.isEmpty()) {
        _run._error = QStringLiteral("В папке нет .trelk/express/run.json — агент сборки описывает запуск в конце сборки");
        _run.notifyChanged();
        co_return;
    }
    // Docker is asked of the environment check when at least one component is a service; a recipe
    // made up of applications alone passes false here.
    const bool needsDocker = std::any_of(all.cbegin(), all.cend(), [](const ExpressComponent &c) { return c.plan.isService(); });
    QString failure;
    try {
        auto checking = ExpressEnvironment::check(_run.dir(), true, needsDocker);
        co_await std::move(checking);
    } catch (const DockerEngineUnavailable &unavailable) {
        // This failure carries a recovery besides its text, so it is caught ahead of the general
        // handler, which keeps the text alone.
        failure = unavailable.text();
        _run._recovery = unavailable.recovery();
    } catch (...) {
        failure = failureText();
    }
    if (!self || stopped())
        co_return;
    if (!failure.isEmpty()) {
        _run._error = QStringLiteral("Среда для запуска ещё не готова: ") + failure;
        // The journal entry is keyed by "run/environment"; the resolve below uses the same key, so
        // the next check that passes closes what this one reported.
        ActionJournal::instance().report(_run._project, QStringLiteral("run/environment"), QStringLiteral("Проверить снова"), _run._error,
                                         QStringLiteral("Подготовьте среду запуска"), int(ExpressBuildRegistry::of(_run._project).version()));
        _run.notifyChanged();
        co_return;
    }
    ActionJournal::instance().resolve(_run._project.id, QStringLiteral("run/environment"));
    if (beforeStart) {
        auto hooking = beforeStart();
        co_await std::move(hooking);
        if (!self || stopped())
            co_return;
    }
    // Services are put ahead of applications in the walk, so an application finds them handled
    // even where its recipe does not list them as dependencies.
    QList<ExpressComponent> services;
    QList<ExpressComponent> applications;
    for (const ExpressComponent &component : all)
        (component.plan.isService() ? services : applications) << component;
    _run._backendUrl.clear();
    for (const ExpressComponent &service : std::as_const(services)) {
        const QString url = !service.plan.url.isEmpty() ? service.plan.url
                            : service.plan.port >= 1    ? QStringLiteral("http://127.0.0.1:") + QString::number(service.plan.port)
                                                        : QString();
        if (!url.isEmpty()) {
            _run._backendUrl = url;
            break;
        }
    }
    // One pair of sets serves the whole walk: visited holds components already dealt with,
    // visiting those on the current dependency path. The steps get pointers to them, which stay
    // valid because this coroutine waits for each step before it goes on.
    QSet<QString> visited;
    QSet<QString> visiting;
    for (const ExpressComponent &component : services + applications) {
        auto starting = _startStep(component, &visited, &visiting, bool(beforeStart), composeProjects);
        co_await std::move(starting);
        if (!self)
            co_return;
        if (stopped()) {
            // What this start brought up after the stop passed it goes too, last started first.
            QList<ExpressComponent> begun;
            // The state is looked at besides the process table because an adopted compose stack is
            // "running" without a process of its own. Prepending turns the order round: db, api,
            // web is taken down as web, api, db, so users go before what they use.
            for (const ExpressComponent &each : services + applications)
                if (visited.contains(each.name) && (_processes.contains(each.name) || _run.status().state(each.name) == runningState
                                                    || _run.status().state(each.name) == startingState))
                    begun.prepend(each);
            for (const ExpressComponent &each : std::as_const(begun)) {
                auto ending = takeDown(each);
                co_await std::move(ending);
                if (!self)
                    co_return;
            }
            co_return;
        }
    }
}

// Depth first: the dependencies are started and waited for, then the component itself. A component
// that fails is recorded in its status and does not end the walk, so unrelated components still
// get their turn.
QCoro::Task<void> ExpressRunLaunches::_startStep(ExpressComponent component, QSet<QString> *visited, QSet<QString> *visiting, bool hooked,
                                                 ComposeProjects composeProjects)
{
    const QString name = component.name;
    if (visited->contains(name))
        co_return;
    // Reaching a name that is still on the path means a cycle: with a needing b and b needing a,
    // the second arrival at a throws here instead of recursing without end.
    if (visiting->contains(name))
        throw ExpressBuildException(QStringLiteral("В рецепте запуска цикл зависимостей: ") + name + QLatin1Char('.'));
    visiting->insert(name);
    QPointer<ExpressRun> self(&_run);
    for (const ExpressComponent &dependency : _run.depsOf(component)) {
        auto starting = _startStep(dependency, visited, visiting, hooked, composeProjects);
        co_await std::move(starting);
        if (!self)
            co_return;
    }
    // Marked before the early returns below, so a component that is already up or cannot run here
    // also counts as handled. If two components share one dependency, the second finds it in
    // visited and goes on.
    visiting->remove(name);
    visited->insert(name);
    const QString state = _run.status().state(name);
    // Something already up, or being launched by a separate call, is left alone; a second start
    // would replace its process in the table.
    if (state == runningState || state == startingState || _run.status().launching().contains(name))
        co_return;
    // Reported as failed rather than thrown; components that depend on this one then see the
    // failed state in startOne and give up with a note of their own.
    if (!component.plan.runnableHere()) {
        _run.status().setState(name, failedState, Notice::later);
        _run.status().setNote(name, QStringLiteral("Компонент рассчитан на другую ОС."), Notice::later);
        _run.notifyChanged();
        co_return;
    }
    // The mark has to be set here, since _whileLaunching just clears it when the work ends.
    _run.status().setLaunching(name, true, Notice::later);
    _run.notifyChanged();
    auto starting = _whileLaunching(name, [&]() -> QCoro::Task<void> {
        // The device chosen earlier is reused if a hook was given; otherwise the empty string lets
        // startOne pick by the plan or by searching. A component missing from the hook's table
        // gets an empty compose project.
        return startOne(component, hooked ? _run.status().chosenDevice(name) : QString(), composeProjects->value(name));
    });
    co_await std::move(starting);
}

// Outcomes are told through the component's state and note rather than a return value. The checks
// run from cheap to costly, and the state becomes "starting" after all of them have passed.
QCoro::Task<void> ExpressRunLaunches::startOne(ExpressComponent component, QString device, QString composeProject)
{
    QPointer<ExpressRun> self(&_run);
    const QString name = component.name;
    // Taken before the first wait. A stop raises the count, so a later comparison shows that this
    // start has been overtaken, even if another one has begun since.
    const quint64 stops = _stops.value(name);
    // What the previous attempt left goes first, or an old port holder or device list would still
    // be shown beside the new result.
    _run.status().setHolder(name, std::nullopt, Notice::later);
    _run.status().setNote(name, {}, Notice::later);
    _run.status().setDevices(name, std::nullopt, Notice::later);
    // A library has no process to run; its state is left as it was.
    if (component.plan.kind == QLatin1String("library")) {
        _run.notifyChanged();
        co_return;
    }
    for (const ExpressComponent &dependency : _run.depsOf(component)) {
        const QString state = _run.status().state(dependency.name);
        // Any of these three states in a dependency blocks the start. Others, such as "starting",
        // let it go on, so a dependency that is still coming up is no obstacle here.
        if (state == failedState || state == QLatin1String("needs_device") || state == QLatin1String("stopped")) {
            _run.status().setState(name, failedState, Notice::later);
            _run.status().setNote(name, QStringLiteral("ждёт «") + dependency.name + QStringLiteral("» — он не запустился"), Notice::later);
            _run.notifyChanged();
            co_return;
        }
    }

    _run.status().setStep(name, QStringLiteral("проверяю, что на компьютере есть всё нужное"));
    QStringList names;
    for (const ExpressComponent &other : std::as_const(_run._components))
        names << other.name;
    // The check works on a copy: its list of tools is rewritten, while the plan used for the start
    // below keeps the recipe's own list.
    RunPlan probe = component.plan;
    probe.required = toolsOf(component.plan.required, names);
    auto checking = LocalRun::missingTools(probe);
    const QStringList missing = co_await std::move(checking);
    if (!self)
        co_return;
    if (!missing.isEmpty()) {
        // All missing tools go into one note, a line for each, so the user learns of them in a
        // single attempt.
        QStringList lines;
        for (const QString &tool : missing) {
            const QString hint = installHint(tool);
            lines << QStringLiteral("на компьютере нет программы «") + tool + QStringLiteral("» — без неё «") + name
                         + QStringLiteral("» не запустить") + (hint.isEmpty() ? QString() : QStringLiteral(". Где взять: ") + hint);
        }
        _run.status().setState(name, failedState, Notice::later);
        _run.status().setNote(name, lines.join(QLatin1Char('\n')), Notice::later);
        _run.notifyChanged();
        co_return;
    }

    if (component.plan.kind == QLatin1String("compose")) {
        auto adopting = _adoptCompose(component, composeProject);
        const bool settled = co_await std::move(adopting);
        // True means the stack was adopted, is held by another one, or the run is gone; in each
        // case there is nothing left to start.
        if (!self || settled)
            co_return;
    }

    RunPlan plan = component.plan;
    if (isDeviceApp(plan)) {
        // The caller's device comes first, then the one in the plan, and a search is made if both
        // are empty.
        QString chosen = device.isEmpty() ? plan.device : device;
        if (chosen.isEmpty()) {
            _run.status().setStep(name, QStringLiteral("ищу, где запустить: телефоны, эмуляторы, этот компьютер"));
            auto listing = _run.devices().devicesFor(component);
            const QList<RunDevice> found = co_await std::move(listing);
            if (!self)
                co_return;
            // A single match is taken without asking. With none or with several, say two phones,
            // the found list is published and the start ends in "needs_device" until a launch
            // names one.
            if (found.size() != 1) {
                _run.status().setState(name, QStringLiteral("needs_device"), Notice::later);
                _run.status().setDevices(name, found, Notice::later);
                _run.notifyChanged();
                co_return;
            }
            chosen = found.first().id;
        }
        plan = withDevice(plan, chosen);
        // Remembered so that a later start of everything with a hook can go to the same device.
        _run.status().setChosenDevice(name, chosen, Notice::later);
        // Done before the process starts, so the ports are already passed through when the
        // application comes up and calls its services.
        if (isAndroidDevice(chosen)) {
            auto reversing = _run.devices().reversePorts(chosen);
            co_await std::move(reversing);
            if (!self)
                co_return;
        }
    }

    if (_stops.value(name) != stops) // stopped while it was being checked
        co_return;
    _run.status().setState(name, startingState, Notice::later);
    // _diagnose looks for busy ports in these lines; output from an earlier attempt could name a
    // port that no longer matters.
    _run.status().clearLines(name);
    _run.notifyChanged();
    auto running = _startProcess(component, plan, composeProject, stops);
    co_await std::move(running);
    // _startProcess sets its final states with later notices, and this call is what publishes
    // them.
    if (self)
        _run.notifyChanged();
}

// Steps 5.1 to 5.5 of a compose start: true when the start ends here (adopted, or held by another stack).
QCoro::Task<bool> ExpressRunLaunches::_adoptCompose(ExpressComponent component, QString composeProject)
{
    QPointer<ExpressRun> self(&_run);
    const QString name = component.name;
    auto listing = PortConflicts::runningIn(_run.dir(), component.plan.composeFile);
    const QList<ComposeContainer> running = co_await std::move(listing);
    if (!self)
        co_return true;
    // The name of this component's own stack: the one the hook gave, or else the one derived from
    // its key. Containers under it do not count as a conflict, so with p1 as own, a list of p1 and
    // p2 leaves p2 in others.
    const QString own = composeProject.isEmpty() ? _run._local().containerOf(component.key) : composeProject;
    QList<ComposeContainer> others;
    for (const ComposeContainer &container : running)
        if (container.project != own)
            others << container;
    // No foreign containers: the caller goes on and runs the start command itself.
    if (others.isEmpty())
        co_return false;
    auto heading = _run.workingCommit();
    const QString commit = co_await std::move(heading);
    if (!self)
        co_return true;
    auto matching = PortConflicts::matchesRevision(others, commit);
    const bool matches = co_await std::move(matching);
    if (!self)
        co_return true;
    QStringList containerNames;
    for (const ComposeContainer &container : std::as_const(others))
        containerNames << container.names;
    const QString project = others.first().project;
    // Containers that match the working commit are taken over as they are. No process enters the
    // table for them, so from here on the state and the recorded compose project stand for the
    // stack.
    if (matches) {
        auto removing = removeLeftovers(component);
        co_await std::move(removing);
        if (!self)
            co_return true;
        _run.status().setState(name, runningState, Notice::later);
        _run.status().setCommit(name, commit, Notice::later);
        _run.status().setComposeProject(name, project, Notice::later);
        _run.status().setNote(name, QStringLiteral("уже работают — их поднял агент сборки (Docker, проект «") + project + QStringLiteral("»: ")
                                    + containerNames.join(QStringLiteral(", ")) + QLatin1Char(')'), Notice::later);
        _run.notifyChanged();
        co_return true;
    }
    _run.status().setState(name, failedState, Notice::later);
    // The project name is kept in the holder because restartFresh reads it there to know which
    // stack to remove.
    _run.status().setHolder(name, PortHolder{component.plan.port, HolderKind::sameProject, containerNames, project}, Notice::later);
    _run.status().setNote(name, QStringLiteral("Запущен другой или непроверенный состав сервисов. Перезапустите стек с сохранением томов."), Notice::later);
    _run.notifyChanged();
    co_return true;
}

// No guard pointer is needed: after the first wait the loop works on its own local set and calls
// nothing on the run.
QCoro::Task<void> ExpressRunLaunches::removeLeftovers(ExpressComponent component)
{
    auto finding = PortConflicts::leftoverProjects(_run.dir(), component.plan.composeFile);
    const QSet<QString> leftovers = co_await std::move(finding);
    for (const QString &project : leftovers) {
        auto removing = PortConflicts::removeProject(project);
        co_await std::move(removing);
    }
}

// Tells whether the given start still owns the component. If start 4 has replaced start 3, a late
// callback with serial 3 gets false and leaves the newer state alone.
bool ExpressRunLaunches::_holds(const QString &name, quint64 serial) const
{
    const auto found = _processes.constFind(name);
    return found != _processes.cend() && found->serial == serial;
}

// Once the entry is out, callbacks of that start fail _holds and change nothing more. A process
// that still runs is not killed here: its object is deleted after it finishes, while one that
// already ended is deleted now, as no further signal will come for it.
ExpressRunLaunches::RunProcess ExpressRunLaunches::_takeProcess(const QString &name)
{
    const RunProcess taken = _processes.take(name);
    if (QProcess *process = taken.process) {
        if (process->state() == QProcess::NotRunning)
            process->deleteLater();
        else
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
    return taken;
}

// Failures are caught and written to the component's status, so callers see a normal return. For
// an application it returns while the process goes on; for a service it waits until the start
// command has ended.
QCoro::Task<void> ExpressRunLaunches::_startProcess(ExpressComponent component, RunPlan plan, QString composeProject, quint64 stops)
{
    QPointer<ExpressRun> self(&_run);
    const QString name = component.name;
    bool refused = false;
    QString text;
    try {
        auto heading = _run.workingCommit();
        const QString commit = co_await std::move(heading);
        if (!self || _stops.value(name) != stops)
            co_return;
        auto starting = _run._local().start(component.key, plan, _run.ports().backendForApps(component), {commit, composeProject});
        std::unique_ptr<QProcess> started = co_await std::move(starting);
        if (!self)
            co_return;
        if (_stops.value(name) != stops) {
            // Stopped while its command was being started: the command's tree goes at once.
            if (started && started->state() != QProcess::NotRunning) {
                QPointer<QProcess> leftover(started.release());
                leftover->setParent(&_run);
                QObject::connect(leftover, &QProcess::finished, leftover, &QObject::deleteLater);
                auto killing = killTree(leftover->processId());
                co_await std::move(killing);
            }
            co_return;
        }
        if (!composeProject.isEmpty())
            _run.status().setComposeProject(name, composeProject, Notice::later);
        _run.status().setCommit(name, commit, Notice::later);
        // An earlier process leaves the table before the new one enters, so its object is still
        // cleaned up and not just overwritten.
        _takeProcess(name);
        QProcess *process = started.release();
        process->setParent(&_run);
        const quint64 serial = ++_serial;
        _processes.insert(name, {process, serial});
        // Copied now because QProcess reports 0 once the process has ended, and the journal needs
        // the same id at the end as at the start.
        const qint64 pid = process->processId();
        runDetached(AgentProcesses::started(pid, process->program(), _run.dir()), "process journal");

        // Shared with the callback, which for an application outlives this coroutine.
        auto end = std::make_shared<StartedEnd>();
        const auto onLine = [this, name, serial](const QString &line) {
            if (!_holds(name, serial))
                return;
            _run.status().addLine(name, line);
            // A ready line counts while the state is "starting"; a late one cannot turn a failed
            // component back to running.
            if (_run.status().state(name) == startingState && appReady(line)) {
                _run.status().setState(name, runningState, Notice::later);
                _run.notifyChanged();
            }
        };
        auto *lines = new AgentOutputLines(process, onLine, onLine, process);
        const bool service = component.plan.isService();
        const auto ended = [this, component, serial, end, service, process, pid] {
            // This can be reached both from the finished signal and from the check after the
            // connect, so the flag lets the first call through alone.
            if (end->ended)
                return;
            runDetached(AgentProcesses::exited(pid), "process journal");
            end->ended = true;
            end->code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
            // A process that was replaced or stopped has no table entry left, so its object is
            // removed here; one still held stays available through process().
            if (!_holds(component.name, serial))
                process->deleteLater();
            // For a service the ended process is just its start command, and the waiting code
            // below judges the result. An application's end is the end of the component.
            if (!service)
                _exited(component, serial, end->code);
            end->wake.fire();
        };
        QObject::connect(process, &QProcess::finished, &_run, [lines, ended] { lines->finish(ended); });
        // A command that failed at once may have ended before the signal was connected, and
        // without this check the wait below would last until the limit.
        if (process->state() == QProcess::NotRunning)
            lines->finish(ended);

        if (service) {
            bool late = false;
            // The timer's callback writes to a local of this frame, which is sound because the
            // timer lives in the same frame and goes with it. The kill makes the process finish,
            // which wakes the loop below, and late then tells a timeout from an ordinary failure.
            const LimitTimer deadline(ExpressRun::limits().startCommand, [this, name, serial, pid, &late] {
                if (!_holds(name, serial))
                    return;
                late = true;
                runDetached(killTree(pid), "express run start command past its limit");
            });
            // A loop and not a single wait: it is skipped if the end has already come, and a wake
            // without an end leads to another wait.
            while (!end->ended)
                co_await end->wake.wait();
            if (!self || !_holds(name, serial))
                co_return;
            if (late) {
                _run.status().setState(name, failedState, Notice::later);
                _run.status().addLine(name, QStringLiteral("Команда запуска не закончилась за ") + QString::number(ExpressRun::limits().startCommand.count() / 1000)
                                            + QStringLiteral(" с и остановлена."));
                co_return;
            }
            // Exit code 0 says the command did its work, not that the service answers yet, so its
            // URL is waited for before the state becomes "running".
            if (end->code == 0) {
                auto waiting = _waitForLocalUrl(component, serial);
                co_await std::move(waiting);
                if (!self || !_holds(name, serial))
                    co_return;
                _run.status().setState(name, runningState, Notice::later);
            } else {
                _run.status().setState(name, failedState, Notice::later);
                auto diagnosing = _diagnose(component);
                co_await std::move(diagnosing);
            }
            co_return;
        }
        if (!isDeviceApp(component.plan)) {
            auto waiting = _waitForLocalUrl(component, serial);
            co_await std::move(waiting);
            // The state is tested again because a process that exits during the wait keeps its
            // table entry; without the test its "failed" or "stopped" would be overwritten with
            // "running".
            if (self && _holds(name, serial) && _run.status().state(name) == startingState)
                _run.status().setState(name, runningState, Notice::later);
        }
    } catch (const ExpressBuildException &refusal) {
        refused = true;
        text = refusal.text();
    } catch (...) {
        text = failureText();
    }
    if (!self || text.isEmpty())
        co_return;
    // A refusal, such as a URL that did not answer in time, may leave a process up, so the
    // component is taken down first. This stands outside the handlers because co_await is not
    // allowed inside a catch block.
    if (refused) {
        auto stopping = takeDown(component);
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    _run.status().setState(name, failedState, Notice::later);
    _run.status().addLine(name, text);
}

// Code 0 gives "stopped", anything else "failed", including the -1 of a crash. The diagnosis is
// detached because this is called from a signal callback, which cannot wait.
void ExpressRunLaunches::_exited(ExpressComponent component, quint64 serial, int code)
{
    if (!_holds(component.name, serial))
        return;
    _run.status().setState(component.name, code == 0 ? QStringLiteral("stopped") : failedState, Notice::later);
    _run.notifyChanged();
    if (code != 0)
        runDetached(_diagnose(component), "express run diagnosis");
}

QCoro::Task<void> ExpressRunLaunches::_diagnose(ExpressComponent component)
{
    // Ports are found in the component's own output, and the holder of the first one is looked up:
    // with 5432 and 8080 named, 5432 is asked about. The actions that free or move a port do
    // nothing until a holder is recorded.
    const QList<int> ports = PortConflicts::busyPorts(_run.status().lines(component.name).join(QLatin1Char('\n')));
    if (ports.isEmpty())
        co_return;
    QPointer<ExpressRun> self(&_run);
    auto asking = PortConflicts::whoHolds(ports.first(), _run.dir());
    const PortHolder holder = co_await std::move(asking);
    if (!self)
        co_return;
    _run.status().setHolder(component.name, holder, Notice::later);
    _run.notifyChanged();
}

// Returns at once if the component has no local URL. It also returns quietly when the start was
// replaced or the state changed meanwhile, so callers must check both again; it throws if the time
// runs out with the start still waiting.
QCoro::Task<void> ExpressRunLaunches::_waitForLocalUrl(ExpressComponent component, quint64 serial)
{
    const std::optional<QUrl> url = ExpressRun::localRunUrl(component);
    if (!url)
        co_return;
    QPointer<ExpressRun> self(&_run);
    const QString name = component.name;
    _run.status().setStep(name, QStringLiteral("жду ответа по ") + url->toString());
    // The callback is empty because the loop asks the timer itself whether the limit has passed.
    const LimitTimer deadline(ExpressRun::limits().urlWait, [] {});
    while (_holds(name, serial) && _run.status().state(name) == startingState && !deadline.passed()) {
        auto probing = ExpressRun::respondsAt(*url);
        const bool answered = co_await std::move(probing);
        if (!self)
            co_return;
        if (answered)
            co_return;
        if (deadline.passed())
            break;
        co_await QCoro::sleepFor(ExpressRun::limits().urlPoll);
        if (!self)
            co_return;
    }
    if (_holds(name, serial) && _run.status().state(name) == startingState)
        throw ExpressBuildException(QStringLiteral("Не дождались ответа по ") + url->toString() + QStringLiteral(". Проверьте вывод запуска."));
}

QCoro::Task<void> ExpressRunLaunches::_whileLaunching(QString name, std::function<QCoro::Task<void>()> work)
{
    QPointer<ExpressRun> self(&_run);
    // The failure is held back so that the mark and the step are cleared and published before the
    // caller sees it. If the run is gone, it is dropped.
    std::exception_ptr failure;
    try {
        auto working = work();
        co_await std::move(working);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    _run.status().setLaunching(name, false, Notice::later);
    _run.status().setStep(name, {}, Notice::later);
    _run.notifyChanged();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> ExpressRunLaunches::launch(ExpressComponent component, QString device)
{
    const QString name = component.name;
    // The test and the mark below have no wait between them, so two quick calls cannot both get
    // through.
    if (_run.status().launching().contains(name))
        co_return;
    _run._error.clear();
    _run.status().setLaunching(name, true, Notice::later);
    _run.notifyChanged();
    auto launching = _whileLaunching(name, [this, component, device]() -> QCoro::Task<void> {
        return _launchWithDependencies(component, device);
    });
    co_await std::move(launching);
}

QCoro::Task<void> ExpressRunLaunches::_launchWithDependencies(ExpressComponent component, QString device)
{
    QPointer<ExpressRun> self(&_run);
    const QString name = component.name;
    QList<ExpressComponent> deps;
    // A component that lists itself is left out, or it would be started once as its own dependency
    // and again as the target.
    for (const ExpressComponent &dependency : _run.depsOf(component))
        if (dependency.name != name)
            deps << dependency;
    // A single launch may come before any start of everything, so the address that startAll would
    // have worked out is filled in here.
    if (_run._backendUrl.isEmpty())
        _run._backendUrl = _run.ports().backendOf();
    for (const ExpressComponent &dependency : std::as_const(deps)) {
        if (_run.status().state(dependency.name) == QLatin1String("running"))
            continue;
        _run.status().setStep(name, QStringLiteral("поднимаю «") + dependency.name + QStringLiteral("» — без него «") + name
                                    + QStringLiteral("» не работает"));
        _run.status().setLaunching(dependency.name, true, Notice::later);
        auto starting = _whileLaunching(dependency.name, [this, dependency]() -> QCoro::Task<void> { return startOne(dependency); });
        co_await std::move(starting);
        if (!self)
            co_return;
    }
    // Dependencies that failed are not looked at here; startOne reads their states and ends with a
    // note that names the one it waits for.
    auto starting = startOne(component, device);
    co_await std::move(starting);
}
