/*
 * Takes the components of a run down, adopts Docker stacks that already run, and carries out the
 * answers to a busy port. A stop works in a fixed order: the process tree, then the service's
 * stack, then the state tables, then the demo tunnel. These are coroutines, and the run can be
 * deleted while one waits, so they hold a `QPointer` to it and end quietly when it is gone. The
 * port answers act on the holder recorded for the component and do nothing without one. At
 * start-up the hooks are installed through which other services reach the runs.
 */
#include "services/express/express_run.h"

#include "core/detached.h"
#include "services/agents/kill_tree.h"
#include "services/demo_tunnel/demo_tunnels.h"
#include "services/express/express_build.h"
#include "services/express/express_build_changes.h"
#include "services/local_run/version_runs.h"
#include "services/shell/start_up.h"

#include <QProcess>

namespace {

const QString stoppedWord = QStringLiteral("stopped");

bool stateUp(const QString &state) { return state == QLatin1String("running") || state == QLatin1String("starting"); }

QString holderDescription(const PortHolder &holder)
{
    // Only a reserved number and a Docker holder have a text of their own; the other kinds leave
    // the switch for the general one at the end.
    switch (holder.kind) {
    case HolderKind::windowsReserved:
        return QStringLiteral("номер зарезервирован Windows");
    case HolderKind::docker:
        return QStringLiteral("контейнер ") + holder.containers.join(QStringLiteral(", ")) + QStringLiteral(" проекта «")
               + holder.composeProject + QStringLiteral("»");
    case HolderKind::sameProject:
    case HolderKind::unknown:
        break;
    }
    return QStringLiteral("неизвестная программа");
}

} // namespace

QCoro::Task<void> ExpressRun::stopAllApps()
{
    QList<qint64> pids;
    // Every run hands over its process ids before the first wait, so no `ExpressRun` pointer is
    // used after a suspension, when that run may be gone.
    for (ExpressRun *run : ExpressRun::all())
        pids += run->takeApps();
    for (const qint64 pid : std::as_const(pids)) {
        auto killing = killTree(pid);
        co_await std::move(killing);
    }
}

QCoro::Task<void> ExpressRun::_stopOne(ExpressComponent component, bool stopService)
{
    QPointer<ExpressRun> self(this);
    const QString name = component.name;
    // Raised before the first wait, so the new count is already there when other code gets to run
    // during this stop.
    ++_stops[name];
    const RunProcess taken = _takeProcess(name);
    // With no process, or one that has ended, there is no tree to kill, and the stop goes on to
    // the service and the tables.
    if (taken.process && taken.process->state() != QProcess::NotRunning) {
        auto killing = killTree(taken.process->processId());
        co_await std::move(killing);
        if (!self)
            co_return;
    }
    // With `stopService` false the service's stack is left as it is, yet the component is still
    // marked stopped below.
    if (stopService && component.plan.isService()) {
        if (_composeProjects.contains(name)) {
            // A recorded compose project wins over the plan's own stop, as the stack may have been
            // adopted under another project name. `take` removes the entry before the wait, so a
            // second stop in the meantime doesn't find it and goes by the plan.
            auto stopping = PortConflicts::stopProject(_composeProjects.take(name));
            co_await std::move(stopping);
        } else {
            try {
                auto stopping = _local().stop(component.key, component.plan);
                co_await std::move(stopping);
            } catch (...) {
                // A failed stop is only logged, so the component still ends as stopped.
                logSwallowed("express run stop");
            }
        }
        if (!self)
            co_return;
    }
    // Writing these tables directly tells nobody, hence the single notification after the last of
    // them.
    _states.insert(name, stoppedWord);
    _devices.remove(name);
    _notes.remove(name);
    notifyChanged();
}

QCoro::Task<void> ExpressRun::_stopShow(ExpressComponent component)
{
    DemoTunnels *tunnels = DemoTunnels::of(_project);
    const QString key = demoKey(component);
    // The tunnels are looked up by project, not by version, so a tunnel is closed only if it shows
    // this run's version; otherwise it may be serving another run.
    if (tunnels->showing(key, _version)) {
        auto stopping = tunnels->stop(key);
        co_await std::move(stopping);
    }
}

QCoro::Task<void> ExpressRun::stopOne(ExpressComponent component)
{
    const QString name = component.name;
    if (_launching.contains(name)) {
        // A component that is starting: the stop ends its start, whose own end clears the mark.
        auto stopping = _stopAndHide(component);
        co_await std::move(stopping);
        co_return;
    }
    // Marked before anything is awaited, so a second stop that arrives meanwhile takes the branch
    // above.
    _launching.insert(name);
    _step(name, QStringLiteral("останавливаю"));
    // The lambda is no coroutine itself: it returns the task of `_stopAndHide`, which holds its
    // own copy of the component, so the captures are needed only during the call.
    auto stopping = _whileLaunching(name, [this, component]() -> QCoro::Task<void> {
        return _stopAndHide(component);
    });
    co_await std::move(stopping);
}

QCoro::Task<void> ExpressRun::_stopAndHide(ExpressComponent component)
{
    QPointer<ExpressRun> self(this);
    auto stopping = _stopOne(component);
    co_await std::move(stopping);
    if (!self)
        co_return;
    // The tunnel goes after the component. No check follows this wait because nothing of the run
    // is used after it.
    auto hiding = _stopShow(component);
    co_await std::move(hiding);
}

QCoro::Task<void> ExpressRun::stopAll()
{
    QPointer<ExpressRun> self(this);
    ++_allStops;
    QList<ExpressComponent> order = runnable();
    // The last of `runnable()` goes down first: A, B, C are stopped as C, B, A, each finished
    // before the next begins.
    std::reverse(order.begin(), order.end());
    // The loop walks a local copy, so a reload of the components during a wait can't disturb it.
    for (const ExpressComponent &component : std::as_const(order)) {
        auto stopping = _stopOne(component);
        co_await std::move(stopping);
        if (!self)
            co_return;
        auto hiding = _stopShow(component);
        co_await std::move(hiding);
        if (!self)
            co_return;
    }
    // `_stopOne` notifies before its tunnel is closed. This call comes after the last tunnel, and
    // also when there was nothing to stop.
    notifyChanged();
}

// Runs without a wait and kills nothing: the processes leave the run here, and the caller has to
// kill the returned ids, which the run no longer tracks. It doesn't notify either.
QList<qint64> ExpressRun::takeApps()
{
    QList<qint64> pids;
    for (const ExpressComponent &component : std::as_const(_components)) {
        if (component.plan.isService())
            continue;
        const RunProcess taken = _takeProcess(component.name);
        if (taken.process && taken.process->state() != QProcess::NotRunning)
            pids << taken.process->processId();
        // Set for apps without a live process too, so after the call no app is left as running or
        // starting.
        _states.insert(component.name, stoppedWord);
    }
    return pids;
}

void ExpressRun::stopApps()
{
    // The ids are collected and the states set before this returns; the kills go on in the
    // background and nobody waits for them.
    for (const qint64 pid : takeApps())
        runDetached(killTree(pid), "express run app stop");
}

void ExpressRun::dockerRestarted()
{
    for (ExpressRun *run : all()) {
        for (const ExpressComponent &component : std::as_const(run->_components)) {
            const QString name = component.name;
            // Only services marked "running" are reset. One that is "starting" is left to its own
            // start, and apps don't depend on this mark.
            if (!component.plan.isService() || run->_states.value(name) != QLatin1String("running"))
                continue;
            run->_states.insert(name, stoppedWord);
            run->_commits.remove(name);
            // The stack is no longer taken as running, so its commit and project go as well; a
            // later stop then follows the plan.
            run->_composeProjects.remove(name);
            run->_notes.insert(name, QStringLiteral("Docker перезапущен. Запустите или проверьте этот компонент снова."));
        }
        run->notifyChanged();
    }
}

QCoro::Task<void> ExpressRun::refresh()
{
    const QString folder = dir();
    if (folder.isEmpty())
        co_return;
    QPointer<ExpressRun> self(this);
    auto loading = loadNow();
    const QList<ExpressComponent> loaded = co_await std::move(loading);
    // An empty result ends the refresh and leaves the tables and the backend address as they were.
    if (!self || loaded.isEmpty())
        co_return;
    for (const ExpressComponent &component : std::as_const(_components)) {
        // Looks only for stacks the run doesn't count as up. A component already running or
        // starting is skipped, so a refresh never marks one as stopped.
        if (component.plan.kind != QLatin1String("compose") || stateUp(_states.value(component.name)))
            continue;
        auto listing = PortConflicts::runningIn(folder, component.plan.composeFile);
        const QList<ComposeContainer> containers = co_await std::move(listing);
        if (!self)
            co_return;
        auto heading = workingCommit();
        const QString commit = co_await std::move(heading);
        if (!self)
            co_return;
        // Also what makes `containers.first()` below valid.
        if (containers.isEmpty())
            continue;
        auto matching = PortConflicts::matchesRevision(containers, commit);
        const bool matches = co_await std::move(matching);
        if (!self)
            co_return;
        // A stack from another revision isn't adopted: the component keeps its state and note.
        if (!matches)
            continue;
        QStringList names;
        for (const ComposeContainer &container : containers)
            names << container.names;
        // The first container's project stands for the whole list. It is recorded so that
        // `_stopOne` takes down this stack and not the one the plan would name.
        const QString project = containers.first().project;
        _commits.insert(component.name, commit);
        _states.insert(component.name, QStringLiteral("running"));
        _composeProjects.insert(component.name, project);
        _notes.insert(component.name, QStringLiteral("работает (Docker, проект «") + project + QStringLiteral("»: ")
                                          + names.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
    // Worked out after the reload, from the current components; `backendForApps` falls back on it
    // when it finds no backend.
    _backendUrl = _backendOf();
    notifyChanged();
    // Not awaited: the refresh ends without the demo addresses, and a failure to get them is only
    // logged.
    runDetached(_demoAddresses(), "express run demo addresses");
}

QCoro::Task<void> ExpressRun::_demoAddresses()
{
    QStringList keys;
    // A component whose demo port is below 1 gets no key. If none has a port, the tunnels aren't
    // asked at all.
    for (const ExpressComponent &component : std::as_const(_components))
        if (componentDemoPort(component) >= 1)
            keys << demoKey(component);
    if (keys.isEmpty())
        co_return;
    try {
        auto asking = DemoTunnels::of(_project)->addresses(keys, dir());
        co_await std::move(asking);
    } catch (...) {
        logSwallowed("express run demo addresses");
    }
}

// Searches in three steps and returns the first hit: the service named by `backendOf`, then a
// service among the dependencies that has an address, then the first service that has one. If
// `backendOf` is "api" and the services are "db" and "api", "api" is returned even without an
// address. A `backendOf` that matches no service falls through to the next step.
std::optional<ExpressComponent> ExpressRun::backendComponent(std::optional<ExpressComponent> component) const
{
    QList<ExpressComponent> services;
    for (const ExpressComponent &candidate : _components)
        if (candidate.plan.isService())
            services << candidate;
    if (component && !component->plan.backendOf.isEmpty())
        for (const ExpressComponent &service : std::as_const(services))
            if (service.name == component->plan.backendOf || service.key == component->plan.backendOf)
                return service;
    if (component)
        for (const ExpressComponent &dependency : depsOf(*component))
            if (dependency.plan.isService() && !componentUrl(dependency.plan).isEmpty())
                return dependency;
    // The only step that applies when no component is given, as in `_backendOf`.
    for (const ExpressComponent &service : std::as_const(services))
        if (!componentUrl(service.plan).isEmpty())
            return service;
    return std::nullopt;
}

QString ExpressRun::_backendOf() const
{
    const std::optional<ExpressComponent> backend = backendComponent();
    return backend ? componentUrl(backend->plan) : QString();
}

QString ExpressRun::backendForApps(const ExpressComponent &component) const
{
    const std::optional<ExpressComponent> backend = backendComponent(component);
    if (!backend)
        return _backendUrl;
    const QString online = DemoTunnels::of(_project)->onlineUrl(demoKey(*backend), _version);
    // The online address of this version's tunnel wins over the local one. The result can be empty
    // if `backendOf` named a service without an address.
    return online.isEmpty() ? componentUrl(backend->plan) : online;
}

QCoro::Task<void> ExpressRun::freeAndRetry(QString name)
{
    // The component and the holder are copies, so they stay valid over the waits even if the
    // tables change.
    const std::optional<ExpressComponent> component = _byName(name);
    const std::optional<PortHolder> held = holder(name);
    if (!component || !held)
        co_return;
    QPointer<ExpressRun> self(this);
    // Only containers can be stopped from here. For another kind of holder this is a plain retry,
    // which meets the same conflict if the port is still taken.
    if (held->kind == HolderKind::docker) {
        auto stopping = PortConflicts::stopContainers(held->containers);
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    auto again = _startClean(*component);
    co_await std::move(again);
}

QCoro::Task<void> ExpressRun::restartFresh(QString name)
{
    const std::optional<ExpressComponent> component = _byName(name);
    const std::optional<PortHolder> held = holder(name);
    if (!component || !held)
        co_return;
    QPointer<ExpressRun> self(this);
    // Removes the holder's whole compose project, where `freeAndRetry` stops just the listed
    // containers.
    auto removing = PortConflicts::removeProject(held->composeProject);
    co_await std::move(removing);
    if (!self)
        co_return;
    auto again = _startClean(*component);
    co_await std::move(again);
}

QCoro::Task<void> ExpressRun::_startClean(ExpressComponent component)
{
    QPointer<ExpressRun> self(this);
    // The component's own leftover project goes first, so that `startOne` doesn't meet it.
    auto removing = PortConflicts::removeProject(_local().containerOf(component.key));
    co_await std::move(removing);
    if (!self)
        co_return;
    auto starting = startOne(component);
    co_await std::move(starting);
}

QCoro::Task<void> ExpressRun::useRunning(QString name)
{
    const std::optional<ExpressComponent> component = _byName(name);
    const std::optional<PortHolder> held = holder(name);
    if (!component || !held)
        co_return;
    QPointer<ExpressRun> self(this);
    auto listing = PortConflicts::runningIn(dir(), component->plan.composeFile);
    const QList<ComposeContainer> containers = co_await std::move(listing);
    if (!self)
        co_return;
    auto heading = workingCommit();
    const QString commit = co_await std::move(heading);
    if (!self)
        co_return;
    auto matching = PortConflicts::matchesRevision(containers, commit);
    const bool matches = co_await std::move(matching);
    if (!self)
        co_return;
    // The holder stays recorded, so `restartFresh`, which needs it, can still be chosen after this
    // note.
    if (!matches) {
        _notes.insert(name, QStringLiteral("Для запуска текущей версии перезапустите стек с сохранением томов."));
        notifyChanged();
        co_return;
    }
    // Dropped before the wait, so the other port answers find no holder in the meantime and return
    // at once. The note below uses the copy in `held`.
    _holders.remove(name);
    auto removing = _removeLeftovers(*component);
    co_await std::move(removing);
    if (!self)
        co_return;
    _commits.insert(name, commit);
    _states.insert(name, QStringLiteral("running"));
    // A later stop takes down the stack that was adopted, not the component's own (absent) one.
    _composeProjects.insert(name, containers.first().project);
    _notes.insert(name, QStringLiteral("работают сервисы, что поднял агент сборки (Docker, проект «") + held->composeProject
                            + QStringLiteral("»)"));
    notifyChanged();
}

// Returns a text to show only when the agent didn't take the task. An empty string means that it
// did, or that there was nothing to do: no component, holder or build, or one of the objects went
// away during a wait.
QCoro::Task<QString> ExpressRun::moveToFreePort(QString name, ExpressBuild *build)
{
    const std::optional<ExpressComponent> component = _byName(name);
    const std::optional<PortHolder> held = holder(name);
    if (!component || !held || !build)
        co_return QString();
    QPointer<ExpressRun> self(this);
    // The build can go away separately from the run, and its `error()` is read after the wait, so
    // it has a guard of its own.
    QPointer<ExpressBuild> builder(build);
    auto finding = PortConflicts::freePort();
    const int free = co_await std::move(finding);
    if (!self || !builder)
        co_return QString();
    // With a held port of 8080 and a free one of 8123, the message asks the agent to move the
    // component from 8080 to 8123.
    const QString port = QString::number(held->port);
    const QString target = QString::number(free);
    const QString express = QStringLiteral(".trelk/express");
    const QString message = QStringLiteral("При запуске продукта компонент «") + name + QStringLiteral("» не поднялся: порт ") + port
                            + QStringLiteral(" на этой машине занят (") + holderDescription(*held)
                            + QStringLiteral(") и он нам не принадлежит. Перенеси «") + name + QStringLiteral("» с порта ") + port
                            + QStringLiteral(" на свободный ") + target + QStringLiteral(": docker-compose.yml, .env и .env.example, ") + express
                            + QStringLiteral("/ports.json, ") + express + QStringLiteral("/run.json, адреса сервера в клиентах, README.md и ")
                            + express + QStringLiteral("/REPORT.md. Проверь, что всё поднимается с нуля по ") + express
                            + QStringLiteral("/run.json, закоммить и отправь в ветку local. Ответь одной строкой, что поменял.");
    const QString label = QStringLiteral("Запуск: порт ") + port + QStringLiteral(" занят");
    // `_askAgent`, if set, replaces the direct call. Mind the order: it takes the label before the
    // message, `changes().askAgent` the message before the label.
    auto asking = _askAgent ? _askAgent(build, label, message) : build->changes().askAgent(message, label);
    const bool asked = co_await std::move(asking);
    if (!self || !builder)
        co_return QString();
    // After a refusal the holder is kept, so the same request can be made again.
    if (!asked) {
        const QString why = builder->error();
        co_return why.isEmpty() ? QStringLiteral("Агент сборки сейчас не может принять задачу. Повторите позже.") : why;
    }
    // Nothing is started here and the state stays as it was: the agent has yet to change the
    // files, and the note asks the user to start the product afterwards.
    _holders.remove(name);
    _notes.insert(name, QStringLiteral("агент переносит «") + name + QStringLiteral("» на порт ") + target
                            + QStringLiteral(" — когда закончит, нажмите «Запустить продукт»"));
    notifyChanged();
    co_return QString();
}

void ExpressRun::installHooks()
{
    VersionLaunchSession::Hooks &sessions = VersionLaunchSession::hooks();
    sessions.projectRun.install([](Project project) -> VersionRun * { return ExpressRun::of(project); });
    sessions.copyRun.install([](Project project, QString version, QString dir) -> VersionRun * {
        return ExpressRun::forVersion(project, version, dir);
    });
    sessions.dockerRestarted.install([] { ExpressRun::dockerRestarted(); });
    VersionRuns::hooks().stopRun.install([](Project project, QString version) -> QCoro::Task<void> {
        // The loop ends with the first run that matches, so it never goes on through the list
        // after a wait, when runs may have been removed. If none matches, nothing happens.
        for (ExpressRun *run : ExpressRun::all()) {
            if (run->project().id != project.id || run->version() != version)
                continue;
            QPointer<ExpressRun> guard(run);
            auto stopping = run->stopAll();
            co_await std::move(stopping);
            // Forgotten only after the stop is complete, and only if the run still exists.
            if (guard)
                ExpressRun::forget(project, version);
            co_return;
        }
    });
}

namespace {

// Its initialisation adds the step before `main` or at load time; the hooks themselves are
// installed when the start-up step runs.
[[maybe_unused]] const bool expressRunStep = StartUp::program().add(StartUpStep::ExpressRun, [] { ExpressRun::installHooks(); });

} // namespace
