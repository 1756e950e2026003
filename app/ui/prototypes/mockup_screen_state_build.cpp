// Building prototypes from the tab: the build card's engine status, one component's build, all
// unbuilt ones at once and the critic's second pass.
#include "ui/prototypes/mockup_screen_state_build.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/agent_engines.h"
#include "services/agents/ai_routing.h"
#include "services/agents/remote_conn.h"
#include "services/platform_client/trelk_api.h"
#include "services/prototypes/mockup_service.h"
#include "ui/prototypes/mockup_screen_state.h"
#include "ui_kit/document.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace {

// Work key passed to the AI routing and to the remote connection. Every engine question here uses
// it, so the status row, the button label and the readiness check all concern the same kind of
// work.
const QString mockupWork = QStringLiteral("mockup");

QString entryComponentId(const Json &entry) { return json::scalarText(json::object(entry, "component"), "id"); }

// Raises the first letter and leaves the rest alone. The empty check comes first because front()
// needs at least one character.
QString capitalised(const QString &text) { return text.isEmpty() ? text : text.front().toUpper() + text.mid(1); }

// Wraps one service build as a task that yields the new version's id. Project and id are taken by
// value, so each parallel build in buildAll has its own copies in its coroutine frame.
QCoro::Task<QString> buildResult(MockupService *service, Project project, QString componentId)
{
    auto building = service->build(std::move(project), std::move(componentId));
    co_return co_await std::move(building);
}

} // namespace

// Asks about the shown component alone; a build running for another component does not count here.
bool MockupScreenBuilds::building() const { return _state._service().buildingComponent(_state._components.current()); }

// The pointer may be null, so callers test it before use. The record belongs to the service and is
// not to be deleted here.
MockupBuild *MockupScreenBuilds::current() const { return _state._service().buildOf(_state._components.current()); }

QString MockupScreenBuilds::engine() const { return AiRouting::mockupEngine(mockupWork); }

bool MockupScreenBuilds::codex() const { return engine() == QLatin1String("codex"); }

bool MockupScreenBuilds::remote() const { return engine() == QLatin1String("remote"); }

// Reads the agent chosen for this work, while codex() and remote() compare the result of engine().
bool MockupScreenBuilds::kimi() const { return AiRouting::agentFor(mockupWork) == QLatin1String("kimi"); }

// Readiness depends on the engine: a remote model needs its connection settings, Codex and Kimi
// need a found program path, and anything else relies on the probe's available flag.
bool MockupScreenBuilds::ready() const
{
    const QString kind = engine();
    if (kind == QLatin1String("remote"))
        return RemoteConn::of(mockupWork).ready();
    const EngineProbe probe = _state._services.probe();
    if (kind == QLatin1String("codex"))
        return !probe.codexPath.isEmpty();
    if (kind == QLatin1String("kimi"))
        return !probe.kimiPath.isEmpty();
    return probe.available;
}

// Works in steps that depend on each other: the kind first, then readiness, then whether a search
// is still open, and last the text that follows from all three. The kind stays agent when none of
// the three checks matches.
MockupScreenBuilds::EngineStatus MockupScreenBuilds::engineStatus() const
{
    EngineStatus status;
    const EngineProbe probe = _state._services.probe();
    if (codex())
        status.kind = EngineKind::codex;
    else if (kimi())
        status.kind = EngineKind::kimi;
    else if (remote())
        status.kind = EngineKind::remote;
    status.ready = ready();
    // Codex and Kimi count as searching until the first program search has finished. The agent has
    // its own searching flag, and a remote model has no program to look for, so its flag stays
    // false.
    switch (status.kind) {
    case EngineKind::codex:
    case EngineKind::kimi:
        status.searching = !probe.searched;
        break;
    case EngineKind::remote:
        break;
    case EngineKind::agent:
        status.searching = probe.searching;
        break;
    }
    // Leaves before the texts below, so a missing path is not reported as "not found" too early.
    // With searched false and an empty codexPath, ready is false, yet the card shows the search
    // text and not the install hint.
    if (status.searching) {
        status.text = QStringLiteral("Ищу программу агента…");
        return status;
    }
    switch (status.kind) {
    case EngineKind::codex:
        status.text = status.ready ? QStringLiteral("Codex: соберёт черновик по материалам проекта")
                                   : QStringLiteral("Codex не найден — установите: npm i -g @openai/codex, войдите: codex login");
        break;
    case EngineKind::kimi:
        status.text = status.ready ? QStringLiteral("Kimi: соберёт черновик по материалам проекта")
                                   : QStringLiteral("Kimi не найден — подключите в «Настройки» → «Работа с ИИ» → «Подключения»");
        break;
    case EngineKind::remote:
        // The connection's label opens the sentence here, hence the capital letter.
        status.text = status.ready ? capitalised(RemoteConn::of(mockupWork).label()) + QStringLiteral(": соберёт черновик по материалам проекта")
                                   : QStringLiteral("Удалённая модель не настроена — укажите адрес API и модель: «Настройки» → «Работа с ИИ»");
        break;
    case EngineKind::agent:
        status.text = status.ready ? QStringLiteral("Помощь агента: соберёт черновик по материалам проекта")
                                   : QStringLiteral("Агент не настроен — выберите движок или укажите адрес вызова: «Настройки» → «Работа с ИИ»");
        break;
    }
    return status;
}

QString MockupScreenBuilds::buildLabel() const
{
    if (remote())
        return QStringLiteral("Собрать моделью по материалам");
    if (codex())
        return QStringLiteral("Собрать Codex по материалам");
    if (kimi())
        return QStringLiteral("Собрать Kimi по материалам");
    return QStringLiteral("Собрать агентом по материалам");
}

QStringList MockupScreenBuilds::setupActions() const
{
    // The settings action comes first for every engine; the engine's own step, if it has one,
    // follows it.
    QStringList actions{QStringLiteral("prototype.engine.settings")};
    if (codex())
        actions << QStringLiteral("prototype.codex.recheck");
    if (kimi())
        actions << QStringLiteral("prototype.kimi.connect");
    if (!remote() && !codex() && AgentEngines::engine() == QLatin1String("claude"))
        actions << QStringLiteral("prototype.claude.install");
    return actions;
}

// The first version that is not superseded decides alone. With superseded, draft the draft's id is
// returned; with approved, draft the result is empty, because the older draft is no longer the one
// to work on.
QString MockupScreenBuilds::latestDraftId() const
{
    for (const Mockup &mockup : _state._visibleVersions()) {
        if (mockup.status == QLatin1String("superseded"))
            continue;
        // The condition groups as (draft or shared), then picks the id or an empty string.
        return mockup.status == QLatin1String("draft") || mockup.status == QLatin1String("shared") ? mockup.id : QString();
    }
    return {};
}

QStringList MockupScreenBuilds::unbuilt() const
{
    QStringList ids;
    for (const Json &entry : _state._components.entries()) {
        const Json *latest = json::field(entry, "latest");
        const Json *approved = json::field(entry, "approved");
        // A missing field and a JSON null both mean "no version". Either a latest or an approved
        // version is enough to leave the component out.
        if ((latest && !latest->is_null()) || (approved && !approved->is_null()))
            continue;
        const QString id = entryComponentId(entry);
        // A record whose build has ended does not exclude the component, so one that failed
        // earlier is offered again. A running build does, which keeps buildAll from starting it
        // twice.
        const MockupBuild *build = _state._service().buildOf(id);
        if (!id.isEmpty() && (!build || !build->running()))
            ids << id;
    }
    return ids;
}

// Builds the shown component, from its materials or, with basedOn, as a new version of an existing
// one. The tab can change during every wait, so the checks are repeated after each before the
// screen is touched.
QCoro::Task<void> MockupScreenBuilds::build(QString basedOn)
{
    if (!_state._components.canCreatePrototype())
        co_return;
    if (building()) {
        _state._snack(QStringLiteral("Сборка этого прототипа уже идёт — дождитесь её"));
        co_return;
    }
    // This object refers to the screen state, which may be destroyed while the coroutine waits.
    // After a co_await, self has to be tested before _state is read.
    const QPointer<MockupScreenState> self(&_state);
    // Component and project are copied before the first wait. The build keeps to what was shown at
    // the click, and the copies later tell whether the user has moved on.
    const QString component = _state._components.current();
    const Project project = _state._project;
    // A build based on an existing version skips the material count and its question.
    if (basedOn.isEmpty()) {
        int chars = 0;
        try {
            auto asking = TrelkApi::mockupTask(project.id, component);
            const Json task = co_await std::move(asking);
            chars = static_cast<int>(json::number(task, "material_chars"));
        } catch (...) {
            // The platform's count only warns; without it the build goes on.
            chars = 200;
            logSwallowed("the material count of a prototype build");
        }
        if (!self)
            co_return;
        // The limit is exclusive: 199 characters bring up the question, 200 do not. That is why
        // the failure branch above sets exactly 200. With the tab gone, no dialog is opened.
        if (chars < 200 && _state._mounted()) {
            auto asking = _state._ui.confirm({QStringLiteral("prototype-few-materials"), QStringLiteral("Материалов почти нет"),
                                              QStringLiteral("В проекте нет описания, документов и ответов интервью — агенту не из чего собирать прототип. "
                                                             "Добавьте материалы или соберите прототип вручную.\n\nВсё равно запустить агента?"),
                                              QStringLiteral("Запустить")});
            const bool go = co_await std::move(asking);
            if (!self || !go)
                co_return;
        }
    }
    // Reached on both paths, with or without the question. A switch to another project ends the
    // build before it starts; a switch to another component does not, as the copied id is used.
    if (!_state._mounted() || project.id != _state._project.id)
        co_return;
    MockupBuildOptions options;
    options.basedOn = basedOn;
    MockupService &service = _state._service();
    auto building = service.build(project, component, options);
    const QString id = co_await std::move(building);
    if (!self || !_state._mounted() || project.id != _state._project.id)
        co_return;
    // The critic's error takes precedence over the general one. The record is looked up again by
    // component, since the service may have none.
    QString reason;
    if (const MockupBuild *build = service.buildOf(component))
        reason = build->semanticError.isEmpty() ? build->error : build->semanticError;
    // The user has gone to another component meanwhile. The outcome is reported by name and the
    // view stays where it is, because selecting the new version would pull them away.
    if (_state._components.current() != component) {
        const QString name = _state._components.nameOf(component);
        _state._snack(QStringLiteral("Прототип «") + name + (id.isEmpty() ? QStringLiteral("» не собрался: ") + reason : QStringLiteral("» собран")));
        co_return;
    }
    // An empty id means no version came out. Without a reason either, the method ends silently.
    if (id.isEmpty()) {
        if (!reason.isEmpty())
            _state._snack(reason);
        co_return;
    }
    // The version is selected before the pane is told to show its first screen; the other way
    // round the pane would act on the earlier selection.
    auto selecting = _state._select(id);
    co_await std::move(selecting);
    if (!self || !_state._mounted())
        co_return;
    _state._pane.showFirstScreen(QStringLiteral("view"));
    _state._snack(basedOn.isEmpty() ? QStringLiteral("Прототип собран — посмотрите его до показа")
                                    : QStringLiteral("Новая версия собрана по заметкам — посмотрите её до показа"));
}

// Starts a build for each unbuilt component, waits for them all, then reloads the components and
// reports once.
QCoro::Task<void> MockupScreenBuilds::buildAll()
{
    const QStringList ids = unbuilt();
    if (ids.isEmpty())
        co_return;
    const QPointer<MockupScreenState> self(&_state);
    const Project project = _state._project;
    _state._snack(QStringLiteral("Собираю прототипов: %1 — параллельно, агентами").arg(ids.size()));
    MockupService *service = &_state._service();
    std::vector<QCoro::Task<QString>> builds;
    // A QCoro task starts running when it is called, not when it is awaited. This loop therefore
    // sets all builds going side by side, and the next one just collects their results.
    for (const QString &id : ids)
        builds.push_back(buildResult(service, project, id));
    QStringList results;
    // Awaiting in starting order keeps results.at(i) paired with ids.at(i), even if a later build
    // finishes first. The lookup at the end relies on this.
    for (QCoro::Task<QString> &build : builds)
        results << co_await std::move(build);
    if (!self || !_state._mounted() || project.id != _state._project.id)
        co_return;
    // The entries are read again first, so that the chips know the new versions before one of them
    // is selected.
    auto reloading = _state._components.load();
    co_await std::move(reloading);
    if (!self || !_state._mounted() || project.id != _state._project.id)
        co_return;
    // An empty id stands for a failed build: five results with two empty ones give "3 из 5".
    const auto built = std::count_if(results.begin(), results.end(), [](const QString &id) { return !id.isEmpty(); });
    _state._snack(built == results.size() ? QStringLiteral("Собраны все прототипы: %1").arg(built)
                                          : QStringLiteral("Собрано %1 из %2 — у остальных причина в их карточке").arg(built).arg(results.size()));
    // The shown component is looked up now, not at the start, as the user may have switched during
    // the builds. The index is -1 when it was not in this batch.
    const qsizetype mine = ids.indexOf(_state._components.current());
    if (mine >= 0 && !results.at(mine).isEmpty()) {
        auto selecting = _state._select(results.at(mine));
        co_await std::move(selecting);
    }
}

// Runs the critic again on a draft. An id that is no longer the latest draft, say from a card
// drawn before a newer version came, is ignored.
QCoro::Task<void> MockupScreenBuilds::retryCritic(QString draftId)
{
    if (draftId.isEmpty() || draftId != latestDraftId())
        co_return;
    const QPointer<MockupScreenState> self(&_state);
    const QString component = _state._components.current();
    const Project project = _state._project;
    auto retrying = _state._service().retrySemantic(project, component, draftId);
    const QString id = co_await std::move(retrying);
    // The self test must stay first, because the later conditions read the state. A changed
    // project or component, or an empty id, leaves the view untouched.
    if (!self || id.isEmpty() || !_state._mounted() || project.id != _state._project.id || _state._components.current() != component)
        co_return;
    auto selecting = _state._select(id);
    co_await std::move(selecting);
    if (!self || !_state._mounted())
        co_return;
    _state._pane.showFirstScreen(QStringLiteral("view"));
}

QCoro::Task<void> MockupScreenBuilds::openCriticEditor(QString draftId)
{
    const QPointer<MockupScreenState> self(&_state);
    // Selecting comes first so that the editor opens on this draft and not on the version shown
    // before.
    auto selecting = _state._select(draftId);
    co_await std::move(selecting);
    if (!self || !_state._mounted())
        co_return;
    _state._pane.setPane(QStringLiteral("edit"));
}

QCoro::Task<void> MockupScreenBuilds::stopBuild()
{
    // Stops the build of the shown component; others go on. The runner is tested separately, since
    // a build record can exist without one.
    if (MockupBuild *build = current(); build && build->runner) {
        auto stopping = build->runner->stop();
        co_await std::move(stopping);
    }
}

QCoro::Task<void> MockupScreenBuilds::recheckEngine()
{
    // The recheck hook is optional; when it is not set, the request does nothing.
    if (!_state._services.recheck)
        co_return;
    auto checking = _state._services.recheck();
    co_await std::move(checking);
}
