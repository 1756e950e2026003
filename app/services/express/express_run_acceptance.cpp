/*
 * Brings components up on one commit and later confirms that they are still there. `_problem` is
 * the shared test: it turns a component's recorded state, its containers and its address into a
 * sentence, or into an empty string when all of them agree. `prepare` collects the components with
 * a problem, widens that set to their dependents, settles devices, and hands `startAll` a hook
 * that takes the old instances down first. It then polls the status table until nothing is
 * starting. `verifyStarted` repeats the same test without restarting anything and returns the
 * confirmed commit for each name.
 */
#include "services/express/express_run_acceptance.h"

#include "core/detached.h"
#include "core/time_limit.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_run.h"
#include "services/local_run/docker_names.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

namespace {

const QString noComponents = QStringLiteral("В рецепте нет запускаемых компонентов.");
// The steps change several tables and notify once.
using Notice = ExpressRunStatus::Notice;

// Each component after its dependencies; a component whose dependency is restarted is restarted too.
class AcceptanceOrder {
public:
    // The restart set is both input and output: `order` reads the components already marked and
    // adds their dependents to the caller's own set.
    AcceptanceOrder(const ExpressRun &run, QSet<QString> &restart) : _run(run), _restart(restart) {}

    // Depth-first walk. If web needs api, api needs db and db is marked, `order(web)` descends to
    // db, marks api on the way back, then web, and the list becomes db, api, web. Dependencies
    // outside the requested components join the list too, but are restarted only when marked.
    void order(const ExpressComponent &component)
    {
        if (_done.contains(component.name))
            return;
        // `_ordering` holds the names on the current path, so meeting one again means a loop such
        // as a → b → a. Without the throw the recursion would not end.
        if (_ordering.contains(component.name))
            throw ExpressBuildException(QStringLiteral("В рецепте запуска цикл зависимостей: ") + component.name + QLatin1Char('.'));
        _ordering.insert(component.name);
        for (const ExpressComponent &dependency : _run.depsOf(component)) {
            if (dependency.plan.kind == QLatin1String("library"))
                continue;
            order(dependency);
            // Read only after the recursive call, because that call may have just marked the
            // dependency through one of its own dependencies.
            if (_restart.contains(dependency.name))
                _restart.insert(component.name);
        }
        _ordering.remove(component.name);
        _done.insert(component.name);
        _ordered << component;
    }

    const QList<ExpressComponent> &ordered() const { return _ordered; }

private:
    const ExpressRun &_run;
    QSet<QString> &_restart;
    QSet<QString> _ordering;
    QSet<QString> _done;
    QList<ExpressComponent> _ordered;
};

} // namespace

// Returns the reason as text instead of throwing, since the callers treat it differently:
// `prepare` takes any text as a cue to restart, while `verifyStarted` throws it with a hint to
// repeat the test.
QCoro::Task<QString> ExpressRunAcceptance::_problem(ExpressComponent component, QString commit)
{
    const QString name = component.name;
    // The recorded commit and state are compared first, so a component that fails here costs no
    // container query or network probe.
    if (_run.status().commit(name) != commit || _run.status().state(name) != QLatin1String("running"))
        co_return QStringLiteral("«") + name + QStringLiteral("» не подтверждён на проверяемом коммите.");
    QPointer<ExpressRun> self(&_run);
    if (component.plan.kind == QLatin1String("compose")) {
        auto listing = PortConflicts::runningIn(_run.dir(), component.plan.composeFile);
        const QList<ComposeContainer> containers = co_await std::move(listing);
        auto matching = PortConflicts::matchesRevision(containers, commit);
        if (!co_await std::move(matching))
            co_return QStringLiteral("Стек «") + name + QStringLiteral("» остановлен или изменился.");
    } else if (component.plan.kind == QLatin1String("dockerfile")) {
        // Stays false when the inspection throws, so a container that could not be examined counts
        // as not matching.
        bool matches = false;
        try {
            auto inspecting = _run._local().containerMatchesCommit(component.key, commit);
            matches = co_await std::move(inspecting);
        } catch (...) {
            logSwallowed("express acceptance container");
        }
        if (!matches)
            co_return QStringLiteral("Контейнер «") + name + QStringLiteral("» остановлен или принадлежит другой сборке.");
    }
    // Reached by every kind with a local address, so a compose stack must pass both its container
    // check and this probe. Components without an address are accepted on the earlier checks
    // alone.
    if (const std::optional<QUrl> url = ExpressRun::localRunUrl(component)) {
        auto probing = ExpressRun::respondsAt(*url);
        if (!co_await std::move(probing))
            co_return QStringLiteral("«") + name + QStringLiteral("» не отвечает по ") + url->toString() + QLatin1Char('.');
    }
    co_return QString();
}

// Stops at the first component with a problem, so a returned map always covers the whole list. An
// empty list is an error, not a trivial success.
QCoro::Task<QMap<QString, QString>> ExpressRunAcceptance::verifyStarted(QList<ExpressComponent> components, QString commit)
{
    if (components.isEmpty())
        throw ExpressBuildException(noComponents);
    QMap<QString, QString> confirmed;
    for (const ExpressComponent &component : std::as_const(components)) {
        auto examining = _problem(component, commit);
        const QString problem = co_await std::move(examining);
        if (!problem.isEmpty())
            throw ExpressBuildException(problem + QStringLiteral(" Повторите финальный тест, чтобы Helper проверил запуск снова."));
        confirmed.insert(component.name, commit);
    }
    co_return confirmed;
}

QCoro::Task<void> ExpressRunAcceptance::_restartHook(QList<ExpressComponent> ordered, QSet<QString> restart, QString commit,
                                                     std::shared_ptr<QMap<QString, QString>> composeProjects)
{
    // This object is a member of the run and goes away with it, so `self` is tested after each
    // wait before `_run` is touched again.
    QPointer<ExpressRun> self(&_run);
    auto heading = _run.workingCommit();
    const QString working = co_await std::move(heading);
    if (!self)
        co_return;
    // Checked before anything is stopped: if the work tree has moved on, the running components
    // are left as they are.
    if (working != commit)
        throw ExpressBuildException(QStringLiteral("Рабочий коммит изменился. Повторите финальный тест."));
    // `ordered` lists dependencies first, so walking it backwards takes dependents down before
    // what they rely on: for db, api, web the order is web, api, db.
    for (auto it = ordered.crbegin(); it != ordered.crend(); ++it) {
        const ExpressComponent &component = *it;
        const QString name = component.name;
        if (!restart.contains(name))
            continue;
        const bool compose = component.plan.kind == QLatin1String("compose");
        if (compose) {
            auto listing = PortConflicts::runningIn(_run.dir(), component.plan.composeFile);
            const QList<ComposeContainer> containers = co_await std::move(listing);
            if (!self)
                co_return;
            QSet<QString> projects;
            QStringList ids;
            for (const ComposeContainer &container : containers) {
                projects.insert(container.project);
                ids << container.id;
            }
            // Two projects for one compose file leave it unclear which stack to replace. The throw
            // comes before this component's containers are stopped, though components earlier in
            // the walk are already down.
            if (projects.size() > 1)
                throw ExpressBuildException(QStringLiteral("Для «") + name
                                            + QStringLiteral("» работают несколько стеков. Остановите лишние в Docker и повторите тест."));
            if (!containers.isEmpty()) {
                auto stopping = PortConflicts::stopContainers(ids);
                const bool stopped = co_await std::move(stopping);
                if (!self)
                    co_return;
                if (!stopped)
                    throw ExpressBuildException(QStringLiteral("Не удалось остановить «") + name
                                                + QStringLiteral("». Проверьте Docker и повторите тест."));
            }
            // The name comes from a container's label: docker gets it only when it is a plain name.
            if (projects.size() == 1 && isDockerName(*projects.cbegin()))
                composeProjects->insert(name, *projects.cbegin());
            _run.status().takeComposeProject(name);
        }
        // The flag is false for compose, whose containers were stopped above, and true for the
        // other kinds.
        auto stopping = _run.launches().takeDown(component, !compose);
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
}

QCoro::Task<void> ExpressRunAcceptance::prepare(QList<ExpressComponent> components, QString commit, DevicePicker picker,
                                                std::function<void(QString)> progress)
{
    if (components.isEmpty())
        throw ExpressBuildException(noComponents);
    // A launch in progress would change the states that the steps below judge and restart.
    if (!_run.status().launching().isEmpty())
        throw ExpressBuildException(QStringLiteral("Дождитесь завершения текущего запуска и повторите финальный тест."));
    QPointer<ExpressRun> self(&_run);
    const auto tell = [&progress](const QString &text) {
        if (progress)
            progress(text);
    };
    tell(QStringLiteral("Сверяю запущенные компоненты с коммитом…"));
    // Comes before the loop below, which decides from the status table what to restart.
    auto refreshing = _run.ports().refresh();
    co_await std::move(refreshing);
    if (!self)
        co_return;

    QSet<QString> restart;
    for (const ExpressComponent &component : std::as_const(components)) {
        // `_problem` rejects any state but "running", so a component already starting on the right
        // commit would be restarted needlessly. It is left to the final wait instead.
        if (_run.status().commit(component.name) == commit && _run.status().state(component.name) == QLatin1String("starting"))
            continue;
        auto examining = _problem(component, commit);
        const QString problem = co_await std::move(examining);
        if (!self)
            co_return;
        if (!problem.isEmpty())
            restart.insert(component.name);
    }

    if (!restart.isEmpty()) {
        AcceptanceOrder order(_run, restart);
        for (const ExpressComponent &component : std::as_const(components))
            order.order(component);
        // Copied only after every component has been ordered, because until then both the list and
        // the restart set can still grow.
        const QList<ExpressComponent> ordered = order.ordered();
        for (const ExpressComponent &component : ordered) {
            // A device is settled only for components that will be restarted, need one and have
            // none fixed in their plan. This happens before `startAll`, so a cancelled choice
            // leaves the running components untouched.
            if (!restart.contains(component.name) || !component.plan.needsDevice() || !component.plan.device.isEmpty())
                continue;
            auto listing = _run.devices().devicesFor(component);
            const QList<RunDevice> devices = co_await std::move(listing);
            if (!self)
                co_return;
            if (devices.isEmpty())
                throw ExpressBuildException(QStringLiteral("Нет доступного устройства для «") + component.name + QStringLiteral("»."));
            const QString kept = _run.status().chosenDevice(component.name);
            // An earlier choice is reused only while that device is still listed; otherwise the
            // choice is made again below.
            if (!kept.isEmpty() && std::any_of(devices.cbegin(), devices.cend(), [&kept](const RunDevice &d) { return d.id == kept; }))
                continue;
            std::optional<QString> chosen;
            // One device is taken without asking. With several and no picker, `chosen` stays empty
            // and ends in the same error as a cancelled choice.
            if (devices.size() == 1) {
                chosen = devices.first().id;
            } else if (picker) {
                auto picking = picker(component.name, devices);
                chosen = co_await std::move(picking);
                if (!self)
                    co_return;
            }
            if (!chosen || chosen->isEmpty())
                throw ExpressBuildException(QStringLiteral("Выбор устройства отменён. Можно повторить приёмку."));
            _run.status().setChosenDevice(component.name, *chosen, Notice::later);
        }
        tell(QStringLiteral("Запускаю нужные компоненты из проверяемого коммита…"));
        // The hook and `startAll` share this one map, so the project names the hook records are
        // there for `startAll` to read.
        auto projects = std::make_shared<QMap<QString, QString>>();
        auto starting = _run.launches().startAll(
            [this, ordered, restart, commit, projects]() { return _restartHook(ordered, restart, commit, projects); }, projects);
        co_await std::move(starting);
        if (!self)
            co_return;
        // `startAll` may leave its failure in the run's error text without throwing, so the text
        // is turned into an exception here.
        if (!_run._error.isEmpty())
            throw ExpressBuildException(_run._error + QStringLiteral(" Откройте блок локального запуска, устраните причину и повторите тест."));
    }

    tell(QStringLiteral("Жду готовности компонентов…"));
    // One failed component or one lacking a device ends the wait at once, even while others are
    // starting, since the test can no longer succeed.
    const auto waiting = [this, &components] {
        bool starting = false;
        for (const ExpressComponent &component : std::as_const(components)) {
            const QString state = _run.status().state(component.name);
            if (state == QLatin1String("failed") || state == QLatin1String("needs_device"))
                return false;
            starting = starting || state == QLatin1String("starting");
        }
        return starting;
    };
    // The callback is empty because the timer is only polled through `passed()`. Running out of
    // time raises nothing itself; the loop below judges the states that were reached.
    const LimitTimer deadline(ExpressRun::limits().acceptanceWait, [] {});
    while (waiting() && !deadline.passed()) {
        co_await QCoro::sleepFor(ExpressRun::limits().acceptancePoll);
        if (!self)
            co_return;
    }
    for (const ExpressComponent &component : std::as_const(components)) {
        const QString state = _run.status().state(component.name);
        if (state == QLatin1String("needs_device"))
            throw ExpressBuildException(QStringLiteral("Выберите устройство для «") + component.name
                                        + QStringLiteral("» в блоке локального запуска и повторите тест."));
        if (state == QLatin1String("running"))
            continue;
        // The status note explains the failure best; without one, the last output line stands in,
        // and with neither the message goes out without a detail.
        QString detail = _run.status().note(component.name);
        if (detail.isEmpty() && !_run.status().lines(component.name).isEmpty())
            detail = _run.status().lines(component.name).last();
        throw ExpressBuildException(QStringLiteral("Не дождались готовности «") + component.name + QStringLiteral("». ")
                                    + (detail.isEmpty() ? QString() : detail + QLatin1Char('\n'))
                                    + QStringLiteral("Проверьте состояние и журнал в блоке локального запуска, затем повторите финальный тест."));
    }
}
