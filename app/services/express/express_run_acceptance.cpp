#include "services/express/express_run.h"

#include "core/detached.h"
#include "core/time_limit.h"
#include "services/express/express_build_exception.h"
#include "services/local_run/docker_names.h"


#include <qcoro/qcorotimer.h>

namespace {

const QString noComponents = QStringLiteral("В рецепте нет запускаемых компонентов.");

// Each component after its dependencies; a component whose dependency is restarted is restarted too.
class AcceptanceOrder {
public:
    AcceptanceOrder(const ExpressRun &run, QSet<QString> &restart) : _run(run), _restart(restart) {}

    void order(const ExpressComponent &component)
    {
        if (_done.contains(component.name))
            return;
        if (_ordering.contains(component.name))
            throw ExpressBuildException(QStringLiteral("В рецепте запуска цикл зависимостей: ") + component.name + QLatin1Char('.'));
        _ordering.insert(component.name);
        for (const ExpressComponent &dependency : _run.depsOf(component)) {
            if (dependency.plan.kind == QLatin1String("library"))
                continue;
            order(dependency);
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

QCoro::Task<QString> ExpressRun::_acceptanceProblem(ExpressComponent component, QString commit)
{
    const QString name = component.name;
    if (_commits.value(name) != commit || _states.value(name) != QLatin1String("running"))
        co_return QStringLiteral("«") + name + QStringLiteral("» не подтверждён на проверяемом коммите.");
    QPointer<ExpressRun> self(this);
    if (component.plan.kind == QLatin1String("compose")) {
        auto listing = PortConflicts::runningIn(dir(), component.plan.composeFile);
        const QList<ComposeContainer> containers = co_await std::move(listing);
        auto matching = PortConflicts::matchesRevision(containers, commit);
        if (!co_await std::move(matching))
            co_return QStringLiteral("Стек «") + name + QStringLiteral("» остановлен или изменился.");
    } else if (component.plan.kind == QLatin1String("dockerfile")) {
        bool matches = false;
        try {
            auto inspecting = _local().containerMatchesCommit(component.key, commit);
            matches = co_await std::move(inspecting);
        } catch (...) {
            logSwallowed("express acceptance container");
        }
        if (!matches)
            co_return QStringLiteral("Контейнер «") + name + QStringLiteral("» остановлен или принадлежит другой сборке.");
    }
    if (const std::optional<QUrl> url = localRunUrl(component)) {
        auto probing = respondsAt(*url);
        if (!co_await std::move(probing))
            co_return QStringLiteral("«") + name + QStringLiteral("» не отвечает по ") + url->toString() + QLatin1Char('.');
    }
    co_return QString();
}

QCoro::Task<QMap<QString, QString>> ExpressRun::verifyStarted(QList<ExpressComponent> components, QString commit)
{
    if (components.isEmpty())
        throw ExpressBuildException(noComponents);
    QMap<QString, QString> confirmed;
    for (const ExpressComponent &component : std::as_const(components)) {
        auto examining = _acceptanceProblem(component, commit);
        const QString problem = co_await std::move(examining);
        if (!problem.isEmpty())
            throw ExpressBuildException(problem + QStringLiteral(" Повторите финальный тест, чтобы Helper проверил запуск снова."));
        confirmed.insert(component.name, commit);
    }
    co_return confirmed;
}

QCoro::Task<void> ExpressRun::_restartHook(QList<ExpressComponent> ordered, QSet<QString> restart, QString commit,
                                           ComposeProjects composeProjects)
{
    QPointer<ExpressRun> self(this);
    auto heading = workingCommit();
    const QString working = co_await std::move(heading);
    if (!self)
        co_return;
    if (working != commit)
        throw ExpressBuildException(QStringLiteral("Рабочий коммит изменился. Повторите финальный тест."));
    for (auto it = ordered.crbegin(); it != ordered.crend(); ++it) {
        const ExpressComponent &component = *it;
        const QString name = component.name;
        if (!restart.contains(name))
            continue;
        const bool compose = component.plan.kind == QLatin1String("compose");
        if (compose) {
            auto listing = PortConflicts::runningIn(dir(), component.plan.composeFile);
            const QList<ComposeContainer> containers = co_await std::move(listing);
            if (!self)
                co_return;
            QSet<QString> projects;
            QStringList ids;
            for (const ComposeContainer &container : containers) {
                projects.insert(container.project);
                ids << container.id;
            }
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
            _composeProjects.remove(name);
        }
        auto stopping = _stopOne(component, !compose);
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
}

QCoro::Task<void> ExpressRun::prepareAcceptance(QList<ExpressComponent> components, QString commit, DevicePicker picker,
                                                std::function<void(QString)> progress)
{
    if (components.isEmpty())
        throw ExpressBuildException(noComponents);
    if (!_launching.isEmpty())
        throw ExpressBuildException(QStringLiteral("Дождитесь завершения текущего запуска и повторите финальный тест."));
    QPointer<ExpressRun> self(this);
    const auto tell = [&progress](const QString &text) {
        if (progress)
            progress(text);
    };
    tell(QStringLiteral("Сверяю запущенные компоненты с коммитом…"));
    auto refreshing = refresh();
    co_await std::move(refreshing);
    if (!self)
        co_return;

    QSet<QString> restart;
    for (const ExpressComponent &component : std::as_const(components)) {
        if (_commits.value(component.name) == commit && _states.value(component.name) == QLatin1String("starting"))
            continue;
        auto examining = _acceptanceProblem(component, commit);
        const QString problem = co_await std::move(examining);
        if (!self)
            co_return;
        if (!problem.isEmpty())
            restart.insert(component.name);
    }

    if (!restart.isEmpty()) {
        AcceptanceOrder order(*this, restart);
        for (const ExpressComponent &component : std::as_const(components))
            order.order(component);
        const QList<ExpressComponent> ordered = order.ordered();
        for (const ExpressComponent &component : ordered) {
            if (!restart.contains(component.name) || !component.plan.needsDevice() || !component.plan.device.isEmpty())
                continue;
            auto listing = devicesFor(component);
            const QList<RunDevice> devices = co_await std::move(listing);
            if (!self)
                co_return;
            if (devices.isEmpty())
                throw ExpressBuildException(QStringLiteral("Нет доступного устройства для «") + component.name + QStringLiteral("»."));
            const QString kept = _chosenDevices.value(component.name);
            if (!kept.isEmpty() && std::any_of(devices.cbegin(), devices.cend(), [&kept](const RunDevice &d) { return d.id == kept; }))
                continue;
            std::optional<QString> chosen;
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
            _chosenDevices.insert(component.name, *chosen);
        }
        tell(QStringLiteral("Запускаю нужные компоненты из проверяемого коммита…"));
        auto projects = std::make_shared<QMap<QString, QString>>();
        auto starting = startAll(
            [this, ordered, restart, commit, projects]() { return _restartHook(ordered, restart, commit, projects); }, projects);
        co_await std::move(starting);
        if (!self)
            co_return;
        if (!_error.isEmpty())
            throw ExpressBuildException(_error + QStringLiteral(" Откройте блок локального запуска, устраните причину и повторите тест."));
    }

    tell(QStringLiteral("Жду готовности компонентов…"));
    const auto waiting = [this, &components] {
        bool starting = false;
        for (const ExpressComponent &component : std::as_const(components)) {
            const QString state = _states.value(component.name);
            if (state == QLatin1String("failed") || state == QLatin1String("needs_device"))
                return false;
            starting = starting || state == QLatin1String("starting");
        }
        return starting;
    };
    const LimitTimer deadline(limits().acceptanceWait, [] {});
    while (waiting() && !deadline.passed()) {
        co_await QCoro::sleepFor(limits().acceptancePoll);
        if (!self)
            co_return;
    }
    for (const ExpressComponent &component : std::as_const(components)) {
        const QString state = _states.value(component.name);
        if (state == QLatin1String("needs_device"))
            throw ExpressBuildException(QStringLiteral("Выберите устройство для «") + component.name
                                        + QStringLiteral("» в блоке локального запуска и повторите тест."));
        if (state == QLatin1String("running"))
            continue;
        QString detail = _notes.value(component.name);
        if (detail.isEmpty() && !_lines.value(component.name).isEmpty())
            detail = _lines.value(component.name).last();
        throw ExpressBuildException(QStringLiteral("Не дождались готовности «") + component.name + QStringLiteral("». ")
                                    + (detail.isEmpty() ? QString() : detail + QLatin1Char('\n'))
                                    + QStringLiteral("Проверьте состояние и журнал в блоке локального запуска, затем повторите финальный тест."));
    }
}
