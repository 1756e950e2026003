// Building prototypes from the tab: the build card's engine status, one component's build, all
// unbuilt ones at once and the critic's second pass.
#include "ui/prototypes/mockup_screen_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/agent_engines.h"
#include "services/agents/ai_routing.h"
#include "services/agents/remote_conn.h"
#include "services/platform_client/trelk_api.h"
#include "services/prototypes/mockup_service.h"
#include "ui_kit/document.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace {

// The one key passed to the AiRouting and RemoteConn lookups here, so status, label and readiness
// ask about the same kind of work.
const QString mockupWork = QStringLiteral("mockup");

QString entryComponentId(const Json &entry) { return json::scalarText(json::object(entry, "component"), "id"); }

QString capitalised(const QString &text) { return text.isEmpty() ? text : text.front().toUpper() + text.mid(1); }

// Takes the project and id by value: the coroutine keeps its own copies, so they outlive the
// caller's loop while the build is pending.
QCoro::Task<QString> buildResult(MockupService *service, Project project, QString componentId)
{
    auto building = service->build(std::move(project), std::move(componentId));
    co_return co_await std::move(building);
}

} // namespace

bool MockupScreenState::_building() const { return _service().buildingComponent(_component); }

MockupBuild *MockupScreenState::_build_() const { return _service().buildOf(_component); }

QString MockupScreenState::_mockupEngine() const { return AiRouting::mockupEngine(mockupWork); }

bool MockupScreenState::_mockupCodex() const { return _mockupEngine() == QLatin1String("codex"); }

bool MockupScreenState::_mockupRemote() const { return _mockupEngine() == QLatin1String("remote"); }

bool MockupScreenState::_mockupKimi() const { return AiRouting::agentFor(mockupWork) == QLatin1String("kimi"); }

// Readiness depends on the engine: a ready connection for remote, a found program path for codex
// and kimi, the probe's own verdict for the rest. Remote is answered before the probe, so local
// programs play no part in it.
bool MockupScreenState::_mockupReady() const
{
    const QString engine = _mockupEngine();
    if (engine == QLatin1String("remote"))
        return RemoteConn::of(mockupWork).ready();
    const EngineProbe probe = _services.probe();
    if (engine == QLatin1String("codex"))
        return !probe.codexPath.isEmpty();
    if (engine == QLatin1String("kimi"))
        return !probe.kimiPath.isEmpty();
    return probe.available;
}

// Works out the kind, then readiness, then whether a search is still on, and only then the text.
// An unfinished search wins over readiness, so a program isn't reported missing before the probe
// has looked for it.
MockupScreenState::EngineStatus MockupScreenState::engineStatus() const
{
    EngineStatus status;
    const EngineProbe probe = _services.probe();
    if (_mockupCodex())
        status.kind = EngineKind::codex;
    else if (_mockupKimi())
        status.kind = EngineKind::kimi;
    else if (_mockupRemote())
        status.kind = EngineKind::remote;
    status.ready = _mockupReady();
    switch (status.kind) {
    case EngineKind::codex:
    case EngineKind::kimi:
        // Codex and Kimi stay in the searching state until the probe is marked searched; the agent
        // kind follows the probe's searching flag instead, and remote has nothing to search for.
        status.searching = !probe.searched;
        break;
    case EngineKind::remote:
        break;
    case EngineKind::agent:
        status.searching = probe.searching;
        break;
    }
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

QString MockupScreenState::buildLabel() const
{
    if (_mockupRemote())
        return QStringLiteral("Собрать моделью по материалам");
    if (_mockupCodex())
        return QStringLiteral("Собрать Codex по материалам");
    if (_mockupKimi())
        return QStringLiteral("Собрать Kimi по материалам");
    return QStringLiteral("Собрать агентом по материалам");
}

// The settings action always comes first, then those that fit the engine: codex gives settings and
// recheck. The Claude install is offered only when that engine is chosen and mockups go neither to
// remote nor to Codex.
QStringList MockupScreenState::setupActions() const
{
    QStringList actions{QStringLiteral("prototype.engine.settings")};
    if (_mockupCodex())
        actions << QStringLiteral("prototype.codex.recheck");
    if (_mockupKimi())
        actions << QStringLiteral("prototype.kimi.connect");
    if (!_mockupRemote() && !_mockupCodex() && AgentEngines::engine() == QLatin1String("claude"))
        actions << QStringLiteral("prototype.claude.install");
    return actions;
}

// The first version that isn't superseded decides, and the search stops there: superseded then
// draft gives the draft's id, while approved then draft gives an empty one.
QString MockupScreenState::_latestDraftId() const
{
    for (const Mockup &mockup : _visibleVersions()) {
        if (mockup.status == QLatin1String("superseded"))
            continue;
        return mockup.status == QLatin1String("draft") || mockup.status == QLatin1String("shared") ? mockup.id : QString();
    }
    return {};
}

QString MockupScreenState::_nameOf(const QString &componentId) const
{
    for (const Json &entry : _components)
        if (entryComponentId(entry) == componentId)
            return json::scalarText(json::object(entry, "component"), "name");
    return QStringLiteral("прототип проекта");
}

// A component qualifies when it has no latest and no approved version, a JSON null counting as
// none, and no build running. A build that ended without a version doesn't exclude it, so the next
// build of all tries it again.
QStringList MockupScreenState::_unbuilt() const
{
    QStringList ids;
    for (const Json &entry : _components) {
        const Json *latest = json::field(entry, "latest");
        const Json *approved = json::field(entry, "approved");
        if ((latest && !latest->is_null()) || (approved && !approved->is_null()))
            continue;
        const QString id = entryComponentId(entry);
        const MockupBuild *build = _service().buildOf(id);
        if (!id.isEmpty() && (!build || !build->running()))
            ids << id;
    }
    return ids;
}

// Takes the screen from whatever _document() returns now, so callers await _select first; with no
// document or no screens the screen id becomes empty.
void MockupScreenState::_showFirstScreen(const QString &pane)
{
    const std::optional<MockupDoc> document = _document();
    _pane = pane;
    _screenId = document && !document->screens.empty() ? document->screens.front().id : QString();
    notifyChanged();
}

// Builds the open component, from the project's materials when basedOn is empty, otherwise as a
// new version of that one. Component and project are copied at the start because the user can move
// to another while the build runs; after a wait the guarded pointer is checked before any member
// is touched.
QCoro::Task<void> MockupScreenState::_build(QString basedOn)
{
    if (!_canCreatePrototype())
        co_return;
    if (_building()) {
        _snack(QStringLiteral("Сборка этого прототипа уже идёт — дождитесь её"));
        co_return;
    }
    const QPointer<MockupScreenState> self(this);
    const QString component = _component;
    const Project project = _project;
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
        if (chars < 200 && _mounted()) {
            auto asking = _ui.confirm({QStringLiteral("prototype-few-materials"), QStringLiteral("Материалов почти нет"),
                                       QStringLiteral("В проекте нет описания, документов и ответов интервью — агенту не из чего собирать прототип. "
                                                      "Добавьте материалы или соберите прототип вручную.\n\nВсё равно запустить агента?"),
                                       QStringLiteral("Запустить")});
            const bool go = co_await std::move(asking);
            if (!self || !go)
                co_return;
        }
    }
    // The count and the question may have taken a while: nothing is started if the screen is no
    // longer mounted or another project is open by now.
    if (!_mounted() || project.id != _project.id)
        co_return;
    MockupBuildOptions options;
    options.basedOn = basedOn;
    MockupService &service = _service();
    auto building = service.build(project, component, options);
    const QString id = co_await std::move(building);
    if (!self || !_mounted() || project.id != _project.id)
        co_return;
    QString reason;
    // An empty id means failure; the cause is read from the build record, where a semantic error
    // goes before the general one.
    if (const MockupBuild *build = service.buildOf(component))
        reason = build->semanticError.isEmpty() ? build->error : build->semanticError;
    // The user has moved to another component: tell the result by name and leave their selection
    // and pane alone.
    if (_component != component) {
        _snack(QStringLiteral("Прототип «") + _nameOf(component) + (id.isEmpty() ? QStringLiteral("» не собрался: ") + reason : QStringLiteral("» собран")));
        co_return;
    }
    if (id.isEmpty()) {
        if (!reason.isEmpty())
            _snack(reason);
        co_return;
    }
    auto selecting = _select(id);
    co_await std::move(selecting);
    if (!self || !_mounted())
        co_return;
    _showFirstScreen(QStringLiteral("view"));
    _snack(basedOn.isEmpty() ? QStringLiteral("Прототип собран — посмотрите его до показа")
                             : QStringLiteral("Новая версия собрана по заметкам — посмотрите её до показа"));
}

QCoro::Task<void> MockupScreenState::_buildAll()
{
    const QStringList ids = _unbuilt();
    if (ids.isEmpty())
        co_return;
    const QPointer<MockupScreenState> self(this);
    const Project project = _project;
    _snack(QStringLiteral("Собираю прототипов: %1 — параллельно, агентами").arg(ids.size()));
    MockupService *service = &_service();
    // QCoro tasks start running when created, so all builds are started before the first is
    // awaited; awaiting inside the first loop would run them one after another.
    std::vector<QCoro::Task<QString>> builds;
    for (const QString &id : ids)
        builds.push_back(buildResult(service, project, id));
    QStringList results;
    // Awaited in the order of ids, whichever finishes first, so results[i] belongs to ids[i]; the
    // lookup of the open component below relies on it.
    for (QCoro::Task<QString> &build : builds)
        results << co_await std::move(build);
    if (!self || !_mounted() || project.id != _project.id)
        co_return;
    auto reloading = _loadComponents();
    co_await std::move(reloading);
    if (!self || !_mounted() || project.id != _project.id)
        co_return;
    // An empty id is a failed build: three results with one empty are reported as 2 of 3.
    const auto built = std::count_if(results.begin(), results.end(), [](const QString &id) { return !id.isEmpty(); });
    _snack(built == results.size() ? QStringLiteral("Собраны все прототипы: %1").arg(built)
                                   : QStringLiteral("Собрано %1 из %2 — у остальных причина в их карточке").arg(built).arg(results.size()));
    // indexOf gives -1 when the open component was not among those built, and the selection then
    // stays as it is.
    const qsizetype mine = ids.indexOf(_component);
    if (mine >= 0 && !results.at(mine).isEmpty()) {
        auto selecting = _select(results.at(mine));
        co_await std::move(selecting);
    }
}

// Runs the critic again on a draft and shows what comes back. Only the id _latestDraftId returns
// is accepted, so a stale request can't retry an older version. An empty result, or a change of
// component or project meanwhile, ends it with no message from here.
QCoro::Task<void> MockupScreenState::_retryCritic(QString draftId)
{
    if (draftId.isEmpty() || draftId != _latestDraftId())
        co_return;
    const QPointer<MockupScreenState> self(this);
    const QString component = _component;
    const Project project = _project;
    auto retrying = _service().retrySemantic(project, component, draftId);
    const QString id = co_await std::move(retrying);
    if (!self || id.isEmpty() || !_mounted() || project.id != _project.id || _component != component)
        co_return;
    auto selecting = _select(id);
    co_await std::move(selecting);
    if (!self || !_mounted())
        co_return;
    _showFirstScreen(QStringLiteral("view"));
}

// The version is selected before the pane switches, so that the editor opens on this draft and not
// on the one shown earlier.
QCoro::Task<void> MockupScreenState::openCriticEditor(QString draftId)
{
    const QPointer<MockupScreenState> self(this);
    auto selecting = _select(draftId);
    co_await std::move(selecting);
    if (!self || !_mounted())
        co_return;
    setPane(QStringLiteral("edit"));
}

// Does nothing when the open component has no build or its build has no runner.
QCoro::Task<void> MockupScreenState::stopBuild()
{
    if (MockupBuild *build = _build_(); build && build->runner) {
        auto stopping = build->runner->stop();
        co_await std::move(stopping);
    }
}

// Without a recheck service this does nothing.
QCoro::Task<void> MockupScreenState::recheckEngine()
{
    if (!_services.recheck)
        co_return;
    auto checking = _services.recheck();
    co_await std::move(checking);
}
