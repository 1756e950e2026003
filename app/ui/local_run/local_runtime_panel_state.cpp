/*
 * Gathers what runs for one project into a flat list of services and a one-line summary, and tells
 * listeners when to read them again. The list is never stored: services() asks the viewers,
 * tunnels, local run and agent builds afresh on each call, and the timer does nothing but announce
 * a change so that views call it. The folder paths work the other way: a coroutine resolves them
 * on each opening and keeps them in members. setExpanded() drives both, and dispose() stops only
 * the timer.
 */
#include "ui/local_run/local_runtime_panel_state.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "services/demo_tunnel/demo_tunnels.h"
#include "services/express/express_run.h"
#include "services/projects/project_paths.h"

#include <QPointer>
#include <QTimer>

namespace {

// An unknown kind falls through to the run command itself, or to a generic word when that is empty
// too. The kind "compose" with the file "dev.yml" gives "Docker Compose (dev.yml)".
QString kindText(const RunPlan &plan)
{
    if (plan.kind == QLatin1String("compose"))
        return QStringLiteral("Docker Compose")
               + (plan.composeFile.isEmpty() ? QString() : QStringLiteral(" (") + plan.composeFile + QLatin1Char(')'));
    if (plan.kind == QLatin1String("dockerfile"))
        return QStringLiteral("Docker");
    if (plan.kind == QLatin1String("flutter"))
        return QStringLiteral("Flutter") + (plan.device.isEmpty() ? QString() : QStringLiteral(" на ") + plan.device);
    return plan.run.isEmpty() ? QStringLiteral("процесс") : plan.run;
}

// A build is left out only when it has neither a stage nor a running agent, so a stage whose agent
// has ended still gets a row. Component "login", variant "B", stage "сборка" with design set gives
// "Компонент login, вариант B: сборка".
QList<RuntimeService> buildsOf(const QList<LocalRuntimePanelState::AgentBuild> &builds, bool design)
{
    QList<RuntimeService> found;
    for (const LocalRuntimePanelState::AgentBuild &build : builds) {
        if (build.stage.isEmpty() && !build.agentRunning)
            continue;
        QString detail = QStringLiteral("Компонент ") + build.componentId;
        if (design)
            detail += QStringLiteral(", вариант ") + build.variant;
        if (!build.stage.isEmpty())
            detail += QStringLiteral(": ") + build.stage;
        found << RuntimeService{design ? QStringLiteral("Агент верстает дизайн") : QStringLiteral("Агент собирает прототип"), QString(),
                                detail};
    }
    return found;
}

} // namespace

// One set of hooks serves every instance. It is created on the first call, so code that installs
// hooks does not depend on the order of static initialisation.
LocalRuntimePanelState::Hooks &LocalRuntimePanelState::hooks()
{
    static Hooks installed;
    return installed;
}

// The timer is only wired here; its period and its start come from setExpanded(), so limits() can
// still be changed before the card opens.
LocalRuntimePanelState::LocalRuntimePanelState(Project project, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _timer(new QTimer(this))
{
    connect(_timer, &QTimer::timeout, this, [this] { notifyChanged(); });
}

bool LocalRuntimePanelState::repainting() const { return _timer->isActive(); }

// Empty when there is no settings object.
QString LocalRuntimePanelState::projectFolder() const
{
    const AppSettings *settings = AppSettings::instance();
    return settings ? settings->syncDir(_project.id) : QString();
}

// The order of the blocks below is the order of the rows and of the titles in summary().
QList<RuntimeService> LocalRuntimePanelState::services() const
{
    QList<RuntimeService> found;
    const Viewer mockups = hooks().mockupViewer();
    // An open viewer is listed even when its session belongs to another project; only the detail
    // text differs then.
    if (mockups.open)
        found << RuntimeService{QStringLiteral("Показ прототипа в браузере"), mockups.url,
                                mockups.projectId == _project.id
                                    ? QStringLiteral("Сервер Helper: отдаёт браузеру вьювер, прототип и булавки; прототип — в песочнице.")
                                    : QStringLiteral("Сейчас показывает прототип другого проекта.")};
    const Viewer designs = hooks().designViewer();
    if (designs.open)
        found << RuntimeService{QStringLiteral("Показ дизайна в браузере"), designs.url,
                                designs.projectId == _project.id
                                    ? QStringLiteral("Сервер Helper: варианты макета")
                                          + (designs.title.isEmpty() ? QString() : QStringLiteral(" «") + designs.title + QStringLiteral("»"))
                                          + QStringLiteral(" и заметки команды.")
                                    : QStringLiteral("Сейчас показывает дизайн другого проекта.")};
    const DemoTunnels *demo = DemoTunnels::of(_project);
    const QMap<QString, QString> states = demo->states();
    // A QMap iterates by key, so the tunnels keep their order from one repaint to the next.
    for (auto tunnel = states.cbegin(); tunnel != states.cend(); ++tunnel) {
        // Only a failed tunnel is hidden. One in any other state gets a row, with an empty address
        // if urls() has no entry for its key.
        if (tunnel.value() == QLatin1String("failed"))
            continue;
        found << RuntimeService{QStringLiteral("Показ заказчику · ") + tunnel.key(), demo->urls().value(tunnel.key()),
                                QStringLiteral("Туннель frpc → frps: адрес в интернете ведёт на этот компьютер (")
                                    + DemoTunnels::sourceLabel(demo->sources().value(tunnel.key())) + QStringLiteral(").")};
    }
    // The cast gives null both when nothing runs and when the run is of another type; either way
    // the product's rows are skipped.
    if (const ExpressRun *run = qobject_cast<const ExpressRun *>(VersionLaunchSession::hooks().projectRun(_project))) {
        for (const ExpressComponent &component : run->components()) {
            const QString state = run->status().state(component.name);
            const bool starting = state == QLatin1String("starting");
            if (!starting && state != QLatin1String("running"))
                continue;
            const RunPlan &plan = component.plan;
            QString address = plan.url;
            if (address.isEmpty() && plan.port >= 1)
                address = QStringLiteral("http://127.0.0.1:") + QString::number(plan.port);
            QStringList detail{kindText(plan)};
            if (!plan.cwd.isEmpty() && plan.cwd != QLatin1String("."))
                detail << QStringLiteral("папка ") + plan.cwd;
            found << RuntimeService{QStringLiteral("Продукт · ") + component.name + (starting ? QStringLiteral(" (запускается)") : QString()),
                                    address, detail.join(QStringLiteral(" · "))};
        }
    }
    found << buildsOf(hooks().mockupBuilds(_project.id), false);
    found << buildsOf(hooks().designBuilds(_project.id), true);
    return found;
}

// Calls services() in full, so each call queries all the sources again. Two services "A" and "B"
// give "Запущено: 2 — A, B".
QString LocalRuntimePanelState::summary() const
{
    const QList<RuntimeService> running = services();
    if (running.isEmpty())
        return QStringLiteral("Папки проекта и службы Helper — ничего не запущено");
    QStringList titles;
    for (const RuntimeService &service : running)
        titles << service.title;
    return QStringLiteral("Запущено: ") + QString::number(running.size()) + QStringLiteral(" — ") + titles.join(QStringLiteral(", "));
}

// Listeners hear of the change at once, so an opened card first shows the paths of an earlier
// opening, or empty ones, until _resolveFolders() reports. Calling this again with true restarts
// the timer and resolves the folders anew.
void LocalRuntimePanelState::setExpanded(bool open)
{
    _open = open;
    notifyChanged();
    _timer->stop();
    if (!open)
        return;
    _timer->start(_limits.repaint);
    runDetached(_resolveFolders(), "runtime overview folders");
}

// The open flag stays as it was, so a later setExpanded(true) starts the repaint again.
void LocalRuntimePanelState::dispose() { _timer->stop(); }

// Runs detached and can outlive this object, so the id and slug are copied before the first wait
// and the pointer is checked after each one. The results stay in locals until all three are known:
// the members change together, and an exception leaves the earlier paths in place.
QCoro::Task<void> LocalRuntimePanelState::_resolveFolders()
{
    QPointer<LocalRuntimePanelState> self(this);
    const QString id = _project.id;
    const QString slug = _project.slug;
    try {
        auto mockups = ProjectPaths::mockupsRoot(id, slug.isEmpty() ? id : slug);
        const QString mockupsDir = co_await std::move(mockups);
        if (!self)
            co_return;
        auto designs = ProjectPaths::designsRoot(id);
        const QString designsDir = co_await std::move(designs);
        if (!self)
            co_return;
        auto chats = ProjectPaths::chatsDir(id, slug);
        const QString chatsDir = co_await std::move(chats);
        if (!self)
            co_return;
        _mockupsDir = mockupsDir;
        _designsDir = designsDir;
        _chatsDir = chatsDir;
        // Folders found after the panel closed wait for its next opening, which repaints anyway.
        if (_open)
            notifyChanged();
    } catch (...) {
        logSwallowed("runtime overview folders");
    }
}
