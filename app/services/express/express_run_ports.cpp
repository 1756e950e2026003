/*
 * Finds the address applications should use for their backend and resolves starts blocked by an
 * occupied port. A refresh takes over compose stacks that already run at the working commit and
 * then works out the backend address again. The conflict actions rely on the holder that a failed
 * start left in the status and do nothing without one. They stop or remove what is in the way and
 * start again, adopt the running stack, or ask the build agent to move the component to a free
 * port.
 */
#include "services/express/express_run_ports.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/demo_tunnel/demo_tunnels.h"
#include "services/express/express_build.h"
#include "services/express/express_build_changes.h"
#include "services/express/express_run.h"

#include <QPointer>

namespace {

// The steps change several tables and notify once.
using Notice = ExpressRunStatus::Notice;

// "Starting" counts as up, so a refresh does not interfere with a start that is under way.
bool stateUp(const QString &state) { return state == QLatin1String("running") || state == QLatin1String("starting"); }

// Worded for the message to the agent. Containers db and cache of project shop give "контейнер db,
// cache проекта «shop»"; a holder of the same project gets the general text, like an unknown one.
QString holderDescription(const PortHolder &holder)
{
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

// Changes no state for a stack it cannot match: containers of another commit are passed over
// without an error, and a later start deals with them.
QCoro::Task<void> ExpressRunPorts::refresh()
{
    const QString folder = _run.dir();
    if (folder.isEmpty())
        co_return;
    QPointer<ExpressRun> self(&_run);
    auto loading = _run.loadNow();
    const QList<ExpressComponent> loaded = co_await std::move(loading);
    if (!self || loaded.isEmpty())
        co_return;
    for (const ExpressComponent &component : std::as_const(_run._components)) {
        if (component.plan.kind != QLatin1String("compose") || stateUp(_run.status().state(component.name)))
            continue;
        auto listing = PortConflicts::runningIn(folder, component.plan.composeFile);
        const QList<ComposeContainer> containers = co_await std::move(listing);
        if (!self)
            co_return;
        auto heading = _run.workingCommit();
        const QString commit = co_await std::move(heading);
        if (!self)
            co_return;
        // Besides skipping idle components, this makes sure there is a first container to take the
        // project name from below.
        if (containers.isEmpty())
            continue;
        auto matching = PortConflicts::matchesRevision(containers, commit);
        const bool matches = co_await std::move(matching);
        if (!self)
            co_return;
        if (!matches)
            continue;
        QStringList names;
        for (const ComposeContainer &container : containers)
            names << container.names;
        const QString project = containers.first().project;
        _run.status().setCommit(component.name, commit, Notice::later);
        _run.status().setState(component.name, QStringLiteral("running"), Notice::later);
        _run.status().setComposeProject(component.name, project, Notice::later);
        _run.status().setNote(component.name, QStringLiteral("работает (Docker, проект «") + project + QStringLiteral("»: ")
                                              + names.join(QStringLiteral(", ")) + QLatin1Char(')'), Notice::later);
    }
    // Worked out after the loop, from the components as they were just loaded.
    _run._backendUrl = backendOf();
    _run.notifyChanged();
    // Detached, so the panel is updated without waiting for the tunnels to answer.
    runDetached(_demoAddresses(), "express run demo addresses");
}

QCoro::Task<void> ExpressRunPorts::_demoAddresses()
{
    QStringList keys;
    // A component without a demo port of at least 1 has no address to ask for.
    for (const ExpressComponent &component : std::as_const(_run._components))
        if (componentDemoPort(component) >= 1)
            keys << ExpressRun::demoKey(component);
    if (keys.isEmpty())
        co_return;
    try {
        auto asking = DemoTunnels::of(_run._project)->addresses(keys, _run.dir());
        // The returned addresses are not used here, and a failure is just logged: the run works
        // without them.
        co_await std::move(asking);
    } catch (...) {
        logSwallowed("express run demo addresses");
    }
}

// Three rules in order: the service the recipe names, by name or key; the first dependency that is
// a service with an address; the first service of all with an address. If web names api, api is
// returned even when db comes earlier in the list. A name that matches no service falls through to
// the next rule.
std::optional<ExpressComponent> ExpressRunPorts::backendComponent(std::optional<ExpressComponent> component) const
{
    QList<ExpressComponent> services;
    for (const ExpressComponent &candidate : _run._components)
        if (candidate.plan.isService())
            services << candidate;
    if (component && !component->plan.backendOf.isEmpty())
        for (const ExpressComponent &service : std::as_const(services))
            if (service.name == component->plan.backendOf || service.key == component->plan.backendOf)
                return service;
    if (component)
        for (const ExpressComponent &dependency : _run.depsOf(*component))
            if (dependency.plan.isService() && !componentUrl(dependency.plan).isEmpty())
                return dependency;
    for (const ExpressComponent &service : std::as_const(services))
        if (!componentUrl(service.plan).isEmpty())
            return service;
    return std::nullopt;
}

// Asks for no particular component, so the first service with an address decides; an empty string
// means there is none.
QString ExpressRunPorts::backendOf() const
{
    const std::optional<ExpressComponent> backend = backendComponent();
    return backend ? componentUrl(backend->plan) : QString();
}

// An online address from the demo tunnel is preferred, and the local one is used when there is
// none. Without any backend component the run's stored address is passed on, which may be empty.
QString ExpressRunPorts::backendForApps(const ExpressComponent &component) const
{
    const std::optional<ExpressComponent> backend = backendComponent(component);
    if (!backend)
        return _run._backendUrl;
    const QString online = DemoTunnels::of(_run._project)->onlineUrl(ExpressRun::demoKey(*backend), _run._version);
    return online.isEmpty() ? componentUrl(backend->plan) : online;
}

QCoro::Task<void> ExpressRunPorts::freeAndRetry(QString name)
{
    const std::optional<ExpressComponent> component = _run._byName(name);
    // Taken by value before any wait: startOne clears the holder in the status, while this copy
    // stays usable.
    const std::optional<PortHolder> held = _run.status().holder(name);
    if (!component || !held)
        co_return;
    QPointer<ExpressRun> self(&_run);
    // Containers are stopped by name for a Docker holder. For the other kinds nothing is stopped,
    // and the start is simply tried again in case the port has become free.
    if (held->kind == HolderKind::docker) {
        auto stopping = PortConflicts::stopContainers(held->containers);
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    auto again = _startClean(*component);
    co_await std::move(again);
}

QCoro::Task<void> ExpressRunPorts::restartFresh(QString name)
{
    const std::optional<ExpressComponent> component = _run._byName(name);
    const std::optional<PortHolder> held = _run.status().holder(name);
    if (!component || !held)
        co_return;
    QPointer<ExpressRun> self(&_run);
    // The stack in the way goes by the project name kept in the holder; _startClean then removes
    // the component's own project as well.
    auto removing = PortConflicts::removeProject(held->composeProject);
    co_await std::move(removing);
    if (!self)
        co_return;
    auto again = _startClean(*component);
    co_await std::move(again);
}

// Removes what an earlier start left under the component's own project name, then starts from
// there. It calls startOne directly, so dependencies are not raised: if one has failed or stopped,
// the start ends with a note about it.
QCoro::Task<void> ExpressRunPorts::_startClean(ExpressComponent component)
{
    QPointer<ExpressRun> self(&_run);
    auto removing = PortConflicts::removeProject(_run._local().containerOf(component.key));
    co_await std::move(removing);
    if (!self)
        co_return;
    auto starting = _run.launches().startOne(component);
    co_await std::move(starting);
}

QCoro::Task<void> ExpressRunPorts::useRunning(QString name)
{
    const std::optional<ExpressComponent> component = _run._byName(name);
    const std::optional<PortHolder> held = _run.status().holder(name);
    if (!component || !held)
        co_return;
    QPointer<ExpressRun> self(&_run);
    auto listing = PortConflicts::runningIn(_run.dir(), component->plan.composeFile);
    const QList<ComposeContainer> containers = co_await std::move(listing);
    if (!self)
        co_return;
    auto heading = _run.workingCommit();
    const QString commit = co_await std::move(heading);
    if (!self)
        co_return;
    // Compared afresh, because the containers or the working commit may have changed since the
    // holder was recorded.
    auto matching = PortConflicts::matchesRevision(containers, commit);
    const bool matches = co_await std::move(matching);
    if (!self)
        co_return;
    // The holder stays in place here, so the other ways out of the conflict can still be chosen.
    if (!matches) {
        _run.status().setNote(name, QStringLiteral("Для запуска текущей версии перезапустите стек с сохранением томов."), Notice::later);
        _run.notifyChanged();
        co_return;
    }
    _run.status().setHolder(name, std::nullopt, Notice::later);
    auto removing = _run.launches().removeLeftovers(*component);
    co_await std::move(removing);
    if (!self)
        co_return;
    _run.status().setCommit(name, commit, Notice::later);
    _run.status().setState(name, QStringLiteral("running"), Notice::later);
    // A later stop takes down the stack that was adopted, not the component's own (absent) one.
    _run.status().setComposeProject(name, containers.first().project, Notice::later);
    _run.status().setNote(name, QStringLiteral("работают сервисы, что поднял агент сборки (Docker, проект «") + held->composeProject
                                + QStringLiteral("»)"), Notice::later);
    _run.notifyChanged();
}

// Returns an empty string when the agent took the task, and also when there is nothing to do; any
// other text is the reason to show the user.
QCoro::Task<QString> ExpressRunPorts::moveToFreePort(QString name, ExpressBuild *build)
{
    const std::optional<ExpressComponent> component = _run._byName(name);
    const std::optional<PortHolder> held = _run.status().holder(name);
    if (!component || !held || !build)
        co_return QString();
    QPointer<ExpressRun> self(&_run);
    // The build can go away separately from the run, so both are checked after each wait.
    QPointer<ExpressBuild> builder(build);
    auto finding = PortConflicts::freePort();
    const int free = co_await std::move(finding);
    if (!self || !builder)
        co_return QString();
    // The occupied port comes from the holder and the target from the search: with 5432 taken and
    // 49200 free, the agent is told to move the component from 5432 to 49200.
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
    // A function set in _askAgent takes the place of the build's own call; note that the two take
    // label and message in opposite order.
    auto asking = _askAgent ? _askAgent(build, label, message) : build->changes().askAgent(message, label);
    const bool asked = co_await std::move(asking);
    if (!self || !builder)
        co_return QString();
    // On a refusal the holder is kept, so the user can try again. The build's own error is shown
    // if it has one, otherwise a general text.
    if (!asked) {
        const QString why = builder->error();
        co_return why.isEmpty() ? QStringLiteral("Агент сборки сейчас не может принять задачу. Повторите позже.") : why;
    }
    // The agent has just accepted the task and the port is not moved yet, so nothing is started
    // here; the note tells the user to start the product once the agent is done.
    _run.status().setHolder(name, std::nullopt, Notice::later);
    _run.status().setNote(name, QStringLiteral("агент переносит «") + name + QStringLiteral("» на порт ") + target
                                + QStringLiteral(" — когда закончит, нажмите «Запустить продукт»"), Notice::later);
    _run.notifyChanged();
    co_return QString();
}
