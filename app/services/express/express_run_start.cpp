/*
 * Starts the components of a run recipe, dependencies first, and follows them until they are up,
 * failed or stopped. startAll checks the environment and walks the dependency graph through
 * _startStep; startOne checks one component and either adopts a compose stack that is already
 * running or hands over to _startProcess, which watches the command and its address. The
 * coroutines share the maps of states, notes, holders and processes, keyed by component name. The
 * run can be deleted or stopped while a coroutine is suspended, so after a wait the code tests a
 * QPointer first, and then stop counters or process serials, before it touches that state.
 */
#include "services/express/express_run.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/time_limit.h"
#include "core/wake.h"
#include "services/agent_sessions/agent_output_lines.h"
#include "services/agents/agent_processes.h"
#include "services/agents/kill_tree.h"
#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_environment.h"
#include "services/local_run/install_hint.h"
#include "services/repo_sync/git_in_folder.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <memory>

namespace {

const QString runningState = QStringLiteral("running");
const QString startingState = QStringLiteral("starting");
const QString failedState = QStringLiteral("failed");

// The end of one started process, for the start that waits for it.
struct StartedEnd {
    // Set once by the end callback. The waiting loop tests this flag and not the wake itself, so
    // an end that comes before the wait begins is still seen.
    bool ended = false;
    // Stays -1 for a process that crashed or was killed, so such an end is not taken for a
    // success.
    int code = -1;
    Wake wake;
};

// These kinds need a target device chosen before the start, and their readiness is read from their
// output instead of from a local address.
bool isDeviceApp(const RunPlan &plan)
{
    return plan.kind == ExpressRun::toolkit() || plan.kind == QLatin1String("android") || plan.kind == QLatin1String("ios")
           || plan.kind == QLatin1String("react-native");
}

} // namespace

// With no hook, _startStep passes an empty device, so a device chosen earlier is not handed on and
// startOne falls back to the plan's device or a search.
QCoro::Task<void> ExpressRun::startAll() { return startAll({}, std::make_shared<QMap<QString, QString>>()); }

// The map holds compose project names by component name. It is shared and is read as each
// component's turn comes, so entries that the hook adds are still picked up.
QCoro::Task<void> ExpressRun::startAll(BeforeStart beforeStart, ComposeProjects composeProjects)
{
    if (!composeProjects)
        composeProjects = std::make_shared<QMap<QString, QString>>();
    QPointer<ExpressRun> self(this);
    // A stop made during the start ends it: nothing more starts.
    const quint64 stops = _allStops;
    // Reads a member through this, so self has to be tested first, as in "!self || stopped()".
    // With the operands swapped, a run deleted during a wait would be read.
    const auto stopped = [this, stops] { return _allStops != stops; };
    _error.clear();
    _recovery.reset();
    _holders.clear();
    _notes.clear();
    auto loading = loadNow();
    co_await std::move(loading);
    if (!self || stopped())
        co_return;
    const QList<ExpressComponent> all = runnable();
    if (all.isEmpty()) {
        _error = QStringLiteral("В папке нет .trelk/express/run.json — агент сборки описывает запуск в конце сборки");
        notifyChanged();
        co_return;
    }
    // One service in the recipe is enough to make Docker part of the check; a recipe of
    // applications alone is checked without it.
    const bool needsDocker = std::any_of(all.cbegin(), all.cend(), [](const ExpressComponent &c) { return c.plan.isService(); });
    // C++ does not allow co_await inside a catch block, so the handlers just record the text and
    // the handling follows after them. An empty text means that the check passed.
    QString failure;
    try {
        auto checking = ExpressEnvironment::check(dir(), true, needsDocker);
        co_await std::move(checking);
    } catch (const DockerEngineUnavailable &unavailable) {
        failure = unavailable.text();
        _recovery = unavailable.recovery();
    } catch (...) {
        failure = failureText();
    }
    if (!self || stopped())
        co_return;
    if (!failure.isEmpty()) {
        _error = QStringLiteral("Среда для запуска ещё не готова: ") + failure;
        ActionJournal::instance().report(_project, QStringLiteral("run/environment"), QStringLiteral("Проверить снова"), _error,
                                         QStringLiteral("Подготовьте среду запуска"), int(ExpressBuildRegistry::of(_project).version()));
        notifyChanged();
        co_return;
    }
    // Uses the same key as the report above, so a passed check closes the entry that an earlier
    // failed one left in the journal.
    ActionJournal::instance().resolve(_project.id, QStringLiteral("run/environment"));
    if (beforeStart) {
        auto hooking = beforeStart();
        co_await std::move(hooking);
        if (!self || stopped())
            co_return;
    }
    QList<ExpressComponent> services;
    QList<ExpressComponent> applications;
    for (const ExpressComponent &component : all)
        (component.plan.isService() ? services : applications) << component;
    _backendUrl.clear();
    for (const ExpressComponent &service : std::as_const(services)) {
        const QString url = !service.plan.url.isEmpty() ? service.plan.url
                            : service.plan.port >= 1    ? QStringLiteral("http://127.0.0.1:") + QString::number(service.plan.port)
                                                        : QString();
        if (!url.isEmpty()) {
            _backendUrl = url;
            break;
        }
    }
    // visited holds components whose dependencies have been walked, visiting those on the current
    // path. Both live in this coroutine's frame and go down as pointers, which works because
    // startAll stays suspended until the step it awaits has ended.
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
            // A component that the walk did not reach, or that has neither a process nor a running
            // or starting state, is left out. Names are collected before the first _stopOne
            // because stopping suspends and the states may change meanwhile.
            for (const ExpressComponent &each : services + applications)
                if (visited.contains(each.name) && (_processes.contains(each.name) || _states.value(each.name) == runningState
                                                    || _states.value(each.name) == startingState))
                    begun.prepend(each);
            for (const ExpressComponent &each : std::as_const(begun)) {
                auto ending = _stopOne(each);
                co_await std::move(ending);
                if (!self)
                    co_return;
            }
            co_return;
        }
    }
}

// Walks depth first: if A depends on B, A enters visiting, B is started, and then A moves to
// visited and starts. If B also depends on A, the second call for A finds it in visiting and
// throws, which ends the whole startAll instead of recursing forever.
QCoro::Task<void> ExpressRun::_startStep(ExpressComponent component, QSet<QString> *visited, QSet<QString> *visiting, bool hooked,
                                         ComposeProjects composeProjects)
{
    const QString name = component.name;
    if (visited->contains(name))
        co_return;
    if (visiting->contains(name))
        throw ExpressBuildException(QStringLiteral("В рецепте запуска цикл зависимостей: ") + name + QLatin1Char('.'));
    visiting->insert(name);
    QPointer<ExpressRun> self(this);
    for (const ExpressComponent &dependency : depsOf(component)) {
        auto starting = _startStep(dependency, visited, visiting, hooked, composeProjects);
        co_await std::move(starting);
        if (!self)
            co_return;
    }
    visiting->remove(name);
    visited->insert(name);
    const QString state = _states.value(name);
    // Makes a repeated startAll leave alone what already runs or is being launched. The test comes
    // after the dependencies, so a stopped dependency of a running component is still started.
    if (state == runningState || state == startingState || _launching.contains(name))
        co_return;
    if (!component.plan.runnableHere()) {
        _states.insert(name, failedState);
        _notes.insert(name, QStringLiteral("Компонент рассчитан на другую ОС."));
        notifyChanged();
        co_return;
    }
    // Marked before the first suspension of the launch, so another start that reaches this
    // component meanwhile sees it and turns back. _whileLaunching takes the mark away.
    _launching.insert(name);
    notifyChanged();
    // The lambda captures by reference, which relies on this frame waiting for the work to end.
    // startOne takes its arguments by value and so keeps its own copies.
    auto starting = _whileLaunching(name, [&]() -> QCoro::Task<void> {
        return startOne(component, hooked ? _chosenDevices.value(name) : QString(), composeProjects->value(name));
    });
    co_await std::move(starting);
}

QCoro::Task<void> ExpressRun::startOne(ExpressComponent component, QString device, QString composeProject)
{
    QPointer<ExpressRun> self(this);
    const QString name = component.name;
    // Compared again before the process is started and after each later wait that could hide a
    // stop. A stop raises the count, so a start that began at 3 and finds 4 gives up.
    const quint64 stops = _stops.value(name);
    _holders.remove(name);
    _notes.remove(name);
    _devices.remove(name);
    // A library has nothing to run and gets no state here. The dependency test below blocks on
    // three named states, so a component that depends on a library is not held back by it.
    if (component.plan.kind == QLatin1String("library")) {
        notifyChanged();
        co_return;
    }
    for (const ExpressComponent &dependency : depsOf(component)) {
        const QString state = _states.value(dependency.name);
        if (state == failedState || state == QLatin1String("needs_device") || state == QLatin1String("stopped")) {
            _states.insert(name, failedState);
            _notes.insert(name, QStringLiteral("ждёт «") + dependency.name + QStringLiteral("» — он не запустился"));
            notifyChanged();
            co_return;
        }
    }

    _step(name, QStringLiteral("проверяю, что на компьютере есть всё нужное"));
    QStringList names;
    for (const ExpressComponent &other : std::as_const(_components))
        names << other.name;
    // A copy is narrowed for the tool check; the plan that is started later keeps its own list of
    // required tools.
    RunPlan probe = component.plan;
    probe.required = toolsOf(component.plan.required, names);
    auto checking = LocalRun::missingTools(probe);
    const QStringList missing = co_await std::move(checking);
    if (!self)
        co_return;
    if (!missing.isEmpty()) {
        QStringList lines;
        for (const QString &tool : missing) {
            const QString hint = installHint(tool);
            lines << QStringLiteral("на компьютере нет программы «") + tool + QStringLiteral("» — без неё «") + name
                         + QStringLiteral("» не запустить") + (hint.isEmpty() ? QString() : QStringLiteral(". Где взять: ") + hint);
        }
        _states.insert(name, failedState);
        _notes.insert(name, lines.join(QLatin1Char('\n')));
        notifyChanged();
        co_return;
    }

    if (component.plan.kind == QLatin1String("compose")) {
        auto adopting = _adoptCompose(component, composeProject);
        const bool settled = co_await std::move(adopting);
        if (!self || settled)
            co_return;
    }

    RunPlan plan = component.plan;
    if (isDeviceApp(plan)) {
        // The caller's device comes first, then the plan's, then a search. The search decides only
        // when it finds exactly one device: with none or with two, the component becomes
        // needs_device and the list is kept for a choice.
        QString chosen = device.isEmpty() ? plan.device : device;
        if (chosen.isEmpty()) {
            _step(name, QStringLiteral("ищу, где запустить: телефоны, эмуляторы, этот компьютер"));
            auto listing = devicesFor(component);
            const QList<RunDevice> found = co_await std::move(listing);
            if (!self)
                co_return;
            if (found.size() != 1) {
                _states.insert(name, QStringLiteral("needs_device"));
                _devices.insert(name, found);
                notifyChanged();
                co_return;
            }
            chosen = found.first().id;
        }
        // Changes the local copy, so component.plan stays as the recipe has it. That is why
        // _startProcess receives both the component and the plan.
        plan = withDevice(plan, chosen);
        _chosenDevices.insert(name, chosen);
        if (isAndroidDevice(chosen)) {
            auto reversing = _reversePorts(chosen);
            co_await std::move(reversing);
            if (!self)
                co_return;
        }
    }

    if (_stops.value(name) != stops) // stopped while it was being checked
        co_return;
    _states.insert(name, startingState);
    // _diagnose looks for busy ports in these lines, so the output of an earlier start must not be
    // left to name a port that is no longer the cause.
    _lines.remove(name);
    notifyChanged();
    auto running = _startProcess(component, plan, composeProject, stops);
    co_await std::move(running);
    if (self)
        notifyChanged();
}

// Steps 5.1 to 5.5 of a compose start: true when the start ends here (adopted, or held by another stack).
QCoro::Task<bool> ExpressRun::_adoptCompose(ExpressComponent component, QString composeProject)
{
    // True tells startOne to go no further, and it is also the answer when the run was deleted
    // during a wait. False means that no other project runs this compose file, so the normal start
    // goes on.
    QPointer<ExpressRun> self(this);
    const QString name = component.name;
    auto listing = PortConflicts::runningIn(dir(), component.plan.composeFile);
    const QList<ComposeContainer> running = co_await std::move(listing);
    if (!self)
        co_return true;
    // Containers of our own project are no obstacle, since the start command handles that project
    // itself. The project name given by the caller takes precedence over the one derived from the
    // component's key.
    const QString own = composeProject.isEmpty() ? _local().containerOf(component.key) : composeProject;
    QList<ComposeContainer> others;
    for (const ComposeContainer &container : running)
        if (container.project != own)
            others << container;
    if (others.isEmpty())
        co_return false;
    auto heading = workingCommit();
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
    if (matches) {
        // Leftover projects go before the stack is recorded as running, so the state is not
        // announced while the removal is still under way.
        auto removing = _removeLeftovers(component);
        co_await std::move(removing);
        if (!self)
            co_return true;
        _states.insert(name, runningState);
        _commits.insert(name, commit);
        _composeProjects.insert(name, project);
        _notes.insert(name, QStringLiteral("уже работают — их поднял агент сборки (Docker, проект «") + project + QStringLiteral("»: ")
                                + containerNames.join(QStringLiteral(", ")) + QLatin1Char(')'));
        notifyChanged();
        co_return true;
    }
    _states.insert(name, failedState);
    _holders.insert(name, PortHolder{component.plan.port, HolderKind::sameProject, containerNames, project});
    _notes.insert(name, QStringLiteral("Запущен другой или непроверенный состав сервисов. Перезапустите стек с сохранением томов."));
    notifyChanged();
    co_return true;
}

// Needs no check that the run still exists: dir() is read before the first wait, and after it the
// code uses local values and static calls.
QCoro::Task<void> ExpressRun::_removeLeftovers(ExpressComponent component)
{
    auto finding = PortConflicts::leftoverProjects(dir(), component.plan.composeFile);
    const QSet<QString> leftovers = co_await std::move(finding);
    for (const QString &project : leftovers) {
        auto removing = PortConflicts::removeProject(project);
        co_await std::move(removing);
    }
}

// The name alone is not enough, because a restart puts a new process under it. When serial 5 has
// replaced serial 4, late callbacks of 4 get false here and leave the new start's state alone.
bool ExpressRun::_holds(const QString &name, quint64 serial) const
{
    const auto found = _processes.constFind(name);
    return found != _processes.cend() && found->serial == serial;
}

// Gives up the map entry without killing the process. Destroying a QProcess that still runs would
// kill it and block, so deletion waits for finished; from here on _holds is false for its serial.
ExpressRun::RunProcess ExpressRun::_takeProcess(const QString &name)
{
    const RunProcess taken = _processes.take(name);
    if (QProcess *process = taken.process) {
        if (process->state() == QProcess::NotRunning)
            process->deleteLater();
        else
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
    return taken;
}

QCoro::Task<void> ExpressRun::_startProcess(ExpressComponent component, RunPlan plan, QString composeProject, quint64 stops)
{
    QPointer<ExpressRun> self(this);
    const QString name = component.name;
    bool refused = false;
    QString text;
    try {
        auto heading = workingCommit();
        const QString commit = co_await std::move(heading);
        if (!self || _stops.value(name) != stops)
            co_return;
        // The working commit is read before the command starts and is stored below with the
        // process, so the record names the code that the start was made from.
        auto starting = _local().start(component.key, plan, backendForApps(component), {commit, composeProject});
        std::unique_ptr<QProcess> started = co_await std::move(starting);
        if (!self)
            co_return;
        if (_stops.value(name) != stops) {
            // Stopped while its command was being started: the command's tree goes at once.
            if (started && started->state() != QProcess::NotRunning) {
                // The unique_ptr would destroy the process on return. Ownership passes to the run
                // and deletion is tied to finished, while killTree takes down the children that
                // the command has spawned too.
                QPointer<QProcess> leftover(started.release());
                leftover->setParent(this);
                connect(leftover, &QProcess::finished, leftover, &QObject::deleteLater);
                auto killing = killTree(leftover->processId());
                co_await std::move(killing);
            }
            co_return;
        }
        if (!composeProject.isEmpty())
            _composeProjects.insert(name, composeProject);
        _commits.insert(name, commit);
        _takeProcess(name);
        QProcess *process = started.release();
        process->setParent(this);
        const quint64 serial = ++_serial;
        _processes.insert(name, {process, serial});
        const qint64 pid = process->processId();
        runDetached(AgentProcesses::started(pid, process->program(), dir()), "process journal");

        // Shared with the end callback, which may run after this coroutine has returned, as it
        // does for an application that works on for hours.
        auto end = std::make_shared<StartedEnd>();
        const auto onLine = [this, name, serial](const QString &line) {
            if (!_holds(name, serial))
                return;
            _log(name, line);
            if (_states.value(name) == startingState && appReady(line)) {
                _states.insert(name, runningState);
                notifyChanged();
            }
        };
        auto *lines = new AgentOutputLines(process, onLine, onLine, process);
        const bool service = component.plan.isService();
        // The flag lets the body run once, though it can be reached both from the signal and from
        // the direct check below. A service's command is expected to end while its containers work
        // on, so _exited is called just for applications.
        const auto ended = [this, component, serial, end, service, process, pid] {
            if (end->ended)
                return;
            runDetached(AgentProcesses::exited(pid), "process journal");
            end->ended = true;
            end->code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
            if (!_holds(component.name, serial))
                process->deleteLater();
            if (!service)
                _exited(component, serial, end->code);
            end->wake.fire();
        };
        connect(process, &QProcess::finished, this, [lines, ended] { lines->finish(ended); });
        // A short command may have ended before the connection was made, and its finished signal
        // would then be missed and the loop below would wait without end.
        if (process->state() == QProcess::NotRunning)
            lines->finish(ended);

        if (service) {
            bool late = false;
            // The limit does not end the wait itself. It kills the tree, the killed process
            // reports its end, and that wakes the loop; late then tells this end from an ordinary
            // failure. The timer goes with this block, so its reference to late stays valid.
            const LimitTimer deadline(limits().startCommand, [this, name, serial, pid, &late] {
                if (!_holds(name, serial))
                    return;
                late = true;
                runDetached(killTree(pid), "express run start command past its limit");
            });
            while (!end->ended)
                co_await end->wake.wait();
            if (!self || !_holds(name, serial))
                co_return;
            if (late) {
                _states.insert(name, failedState);
                _log(name, QStringLiteral("Команда запуска не закончилась за ") + QString::number(limits().startCommand.count() / 1000)
                               + QStringLiteral(" с и остановлена."));
                co_return;
            }
            // For a service, exit code 0 means that the command did its work, not that the service
            // answers yet, so the address is awaited before it counts as running.
            if (end->code == 0) {
                auto waiting = _waitForLocalUrl(component, serial);
                co_await std::move(waiting);
                if (!self || !_holds(name, serial))
                    co_return;
                _states.insert(name, runningState);
            } else {
                _states.insert(name, failedState);
                auto diagnosing = _diagnose(component);
                co_await std::move(diagnosing);
            }
            co_return;
        }
        // Such an application keeps its process alive, so its address is polled beside it. The
        // state is tested again because a ready line may have made it running, or an exit failed
        // or stopped, during the wait.
        if (!isDeviceApp(component.plan)) {
            auto waiting = _waitForLocalUrl(component, serial);
            co_await std::move(waiting);
            if (self && _holds(name, serial) && _states.value(name) == startingState)
                _states.insert(name, runningState);
        }
    } catch (const ExpressBuildException &refusal) {
        refused = true;
        text = refusal.text();
    } catch (...) {
        text = failureText();
    }
    if (!self || text.isEmpty())
        co_return;
    // A refusal, such as an address that did not answer in time, can leave a live process behind,
    // so the component is stopped first. Failed is set after that, so that it is the state that
    // remains.
    if (refused) {
        auto stopping = _stopOne(component);
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    _states.insert(name, failedState);
    _log(name, text);
}

// Code 0 gives stopped and any other code failed, including -1 for a crash. This runs from a
// callback that cannot wait, so the diagnosis is detached and fills in the holder later.
void ExpressRun::_exited(ExpressComponent component, quint64 serial, int code)
{
    if (!_holds(component.name, serial))
        return;
    _states.insert(component.name, code == 0 ? QStringLiteral("stopped") : failedState);
    notifyChanged();
    if (code != 0)
        runDetached(_diagnose(component), "express run diagnosis");
}

QCoro::Task<void> ExpressRun::_diagnose(ExpressComponent component)
{
    // Works from the start's own output; when it names several ports, the first one is looked up.
    // Output with no busy port leaves the holders untouched.
    const QList<int> ports = PortConflicts::busyPorts(_lines.value(component.name).join(QLatin1Char('\n')));
    if (ports.isEmpty())
        co_return;
    QPointer<ExpressRun> self(this);
    auto asking = PortConflicts::whoHolds(ports.first(), dir());
    const PortHolder holder = co_await std::move(asking);
    if (!self)
        co_return;
    _holders.insert(component.name, holder);
    notifyChanged();
}

// Returns without changing the state, so a return does not prove an answer: there may be no local
// address, or the process may have been replaced or ended. The caller checks the serial and sets
// the state. It throws only if the component is still starting when the limit has passed.
QCoro::Task<void> ExpressRun::_waitForLocalUrl(ExpressComponent component, quint64 serial)
{
    const std::optional<QUrl> url = localRunUrl(component);
    if (!url)
        co_return;
    QPointer<ExpressRun> self(this);
    const QString name = component.name;
    _step(name, QStringLiteral("жду ответа по ") + url->toString());
    const LimitTimer deadline(limits().urlWait, [] {});
    while (_holds(name, serial) && _states.value(name) == startingState && !deadline.passed()) {
        auto probing = respondsAt(*url);
        const bool answered = co_await std::move(probing);
        if (!self)
            co_return;
        if (answered)
            co_return;
        if (deadline.passed())
            break;
        co_await QCoro::sleepFor(limits().urlPoll);
        if (!self)
            co_return;
    }
    if (_holds(name, serial) && _states.value(name) == startingState)
        throw ExpressBuildException(QStringLiteral("Не дождались ответа по ") + url->toString() + QStringLiteral(". Проверьте вывод запуска."));
}

QCoro::Task<bool> ExpressRun::respondsAt(QUrl url)
{
    // One client per probe, never a proxy; it goes with its connections when the probe ends.
    auto network = std::make_unique<QNetworkAccessManager>();
    network->setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    // The redirect itself is the answer: a 302 proves that the server is up, and its target may be
    // elsewhere or slow.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network->get(request));
    auto wake = std::make_shared<Wake>();
    bool late = false;
    QTimer phase;
    phase.setSingleShot(true);
    // The timer starts anew once the request is sent, so connecting and waiting for the headers
    // get a full limit each; one probe can take nearly twice limits().probe.
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &phase, [&phase] { phase.start(limits().probe); });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &phase, [wake] { wake->fire(); });
    QObject::connect(reply.get(), &QNetworkReply::finished, &phase, [wake] { wake->fire(); });
    QObject::connect(&phase, &QTimer::timeout, &phase, [&late, wake] {
        late = true;
        wake->fire();
    });
    phase.start(limits().probe);
    // Ends on the status line and headers and does not wait for the body, so a page that streams
    // without end still counts as an answer.
    while (!late && !reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_await wake->wait();
    phase.stop();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // abort() emits finished, so the connections are cut first. The status was copied above,
    // before the reply is torn down.
    reply->disconnect();
    reply->abort();
    // Any status below 500 counts, so 200, 302 and 404 are answers while 503 is not. A refused
    // connection has no status and gives false.
    co_return !late && status.isValid() && status.toInt() < 500;
}

// Gives the HEAD hash only for a clean tree. With changed or untracked files the hash would not
// describe what is started, so the result is empty, as it is with no folder or when git fails.
// Errors are logged here and do not reach the caller.
QCoro::Task<QString> ExpressRun::workingCommit()
{
    const QString folder = dir();
    if (folder.isEmpty())
        co_return QString();
    try {
        auto finding = GitSync::_git();
        const QString git = co_await std::move(finding);
        auto asking = git_in_folder::git(git, folder, {QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--untracked-files=normal")},
                                         {.journal = false});
        const GitResult status = co_await std::move(asking);
        if (!status.ok() || !status.out.trimmed().isEmpty())
            co_return QString();
        auto heading = git_in_folder::git(git, folder, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("HEAD")},
                                          {.journal = false});
        const GitResult head = co_await std::move(heading);
        co_return head.ok() ? head.out.trimmed() : QString();
    } catch (...) {
        logSwallowed("express run working commit");
    }
    co_return QString();
}

QCoro::Task<void> ExpressRun::_whileLaunching(QString name, std::function<QCoro::Task<void>()> work)
{
    QPointer<ExpressRun> self(this);
    // Keeps the error until the launch marks are cleared, so a failed launch does not leave its
    // name in _launching, where _startStep would skip it from then on. The error is then thrown on
    // to the caller.
    std::exception_ptr failure;
    try {
        auto working = work();
        co_await std::move(working);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    _launching.remove(name);
    _steps.remove(name);
    notifyChanged();
    if (failure)
        std::rethrow_exception(failure);
}
