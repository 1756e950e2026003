/*
 * Runs the designs tab of one project: fetches the component list, then the selected component's
 * brief and designs, and hands them to the brief, build and variant cards, which call back here to
 * reload and report. `start` has to come first, since load replies are dropped before it and after
 * `dispose`. `reload` ends in `_loadComponent`, which also serves selection changes, project
 * events and finished actions. Coroutines that touch members after a wait hold a `QPointer` and
 * test it first, because the tab can be destroyed meanwhile. The view hears of changes through
 * `notifyChanged` and gets short messages through `_snack`.
 */
#include "ui/designs/design_screen_state.h"

#include "core/app_error.h"
#include "core/dates.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/agent_engines.h"
#include "services/agents/ai_routing.h"
#include "services/agents/remote_conn.h"
#include "services/designs/design_server.h"
#include "services/designs/design_service.h"
#include "services/platform_client/trelk_api.h"
#include "services/prototypes/mockup_service.h"

#include <QPointer>

#include <algorithm>

namespace {

// A list entry wraps its component under "component"; an entry without that object gives an empty
// id, which `reload` uses to drop it.
QString componentIdOf(const Json &entry)
{
    const Json *component = json::field(entry, "component");
    return component && component->is_object() ? json::scalarText(*component, "id") : QString();
}

Json componentOf(const Json &entry)
{
    const Json *component = json::field(entry, "component");
    return component && component->is_object() ? *component : Json::object();
}

QString idOf(const Json &design) { return json::scalarText(design, "id"); }

} // namespace

// Binds the state to the application's singletons. `openUrl`, `copy` and `saveFile` are left empty
// here, so the caller fills in those it wants to work.
DesignScreenState::Services DesignScreenState::Services::global()
{
    Services services;
    services.mockups = [](const QString &projectId) -> MockupService & { return MockupService::of(projectId); };
    services.designs = [](const QString &projectId) -> DesignService & { return DesignService::of(projectId); };
    // Readiness depends on the engine routed for designs, looked up anew on each call: a ready
    // connection for "remote", a non-empty program path for "codex" and "kimi", and the runner's
    // own availability for any other name.
    services.engineReady = [] {
        const QString engine = AiRouting::mockupEngine(QStringLiteral("design"));
        if (engine == QLatin1String("remote"))
            return RemoteConn::of(QStringLiteral("design")).ready();
        if (engine == QLatin1String("codex"))
            return !AgentRunner::instance().codexPath().isEmpty();
        if (engine == QLatin1String("kimi"))
            return !AgentRunner::instance().kimiPath().isEmpty();
        return AgentRunner::instance().available();
    };
    services.engines = &AgentRunner::instance();
    services.viewerProject = [] { return DesignServer::instance().projectId(); };
    services.viewerNotesChanged = [] { DesignServer::instance().notesChanged(); };
    services.openViewer = [](QString projectId, QString current, QString title, QList<Json> variants) {
        return DesignServer::instance().open(std::move(projectId), std::move(current), std::move(title), std::move(variants));
    };
    services.updatePrototype = [](Project project, QString componentId, QString basedOn) -> QCoro::Task<std::pair<QString, QString>> {
        MockupService &service = MockupService::of(project.id);
        MockupBuildOptions options;
        options.basedOn = basedOn;
        auto building = service.build(project, componentId, options);
        const QString built = co_await std::move(building);
        // The build is looked up after the wait, so no pointer into the service is held across it.
        // A semantic error, when there is one, takes precedence over the general error text.
        QString problem;
        if (const MockupBuild *build = MockupService::of(project.id).buildOf(componentId))
            problem = build->semanticError.isEmpty() ? build->error : build->semanticError;
        co_return std::pair(built, problem);
    };
    services.write = [](QString path, QByteArray bytes) -> QCoro::Task<void> {
        auto writing = onWorker([path, bytes] { files::replaceOrThrow(path, bytes); });
        co_await std::move(writing);
    };
    return services;
}

DesignScreenState::DesignScreenState(Project project, Ui ui, Services services, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _ui(std::move(ui)), _services(std::move(services))
{
}

DesignScreenState::~DesignScreenState() { dispose(); }

DesignService &DesignScreenState::_service() const { return _services.designs(_project.id); }

QCoro::Task<void> DesignScreenState::start()
{
    if (_started)
        co_return;
    // Set before the load because `_mounted` requires it: otherwise `reload` would discard its own
    // replies. It is not reset, so a second `start` does nothing.
    _started = true;
    // Builds and agents change outside this object; relaying their signals makes the view read
    // `builds()` and `_engineReady()` again.
    connect(&_service(), &Notifier::changed, this, &DesignScreenState::notifyChanged);
    connect(_services.engines, &Notifier::changed, this, &DesignScreenState::notifyChanged);
    auto loading = reload();
    co_await std::move(loading);
}

// Can be called by the view and again by the destructor; the second call returns at once. From
// here on `_mounted` is false, so loads still in flight finish without changing anything.
void DesignScreenState::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    if (_started) {
        disconnect(&_service(), nullptr, this, nullptr);
        disconnect(_services.engines, nullptr, this, nullptr);
    }
}

QCoro::Task<void> DesignScreenState::reload()
{
    const QPointer<DesignScreenState> self(this);
    const QString projectId = _project.id;
    // Taken before the first wait, so tickets follow the order in which loads began. If loads 1
    // and 2 overlap and 2 lands first, the late reply of 1 is dropped.
    const quint64 ticket = _lists.take();
    try {
        auto listing = TrelkApi::componentMockups(projectId);
        const QList<Json> entries = co_await std::move(listing);
        if (!self || !_mounted())
            co_return;
        // `_loadComponent` reads prototypes from the service without fetching them, so they have
        // to be loaded before it runs.
        auto prototypes = _services.mockups(projectId).load(projectId);
        co_await std::move(prototypes);
        if (!self || !_mounted() || !_lists.land(ticket))
            co_return;
        QList<Json> components;
        QStringList ids;
        for (const Json &entry : entries) {
            const QString id = componentIdOf(entry);
            if (id.isEmpty() || id == QLatin1String("null"))
                continue; // a component without an id can't be asked for
            components << entry;
            ids << id;
        }
        _components = components;
        _listFailed = false;
        // The selection survives a refresh while its component is still listed; otherwise the
        // first one is taken. With an empty list `value(0)` gives an empty id, and the load below
        // then clears the cards.
        if (!ids.contains(_componentId))
            _componentId = ids.value(0);
        notifyChanged();
    } catch (...) {
        if (!self || !_mounted() || !_lists.land(ticket))
            co_return;
        _error = failureText();
        // Components already on show stay after a failed refresh, with only the error text added;
        // the retry state is for a tab that has nothing to list.
        _listFailed = _components.isEmpty();
        _loading = false;
        notifyChanged();
        co_return;
    }
    // Outside the `try`, since `_loadComponent` reports its own failures and they say nothing
    // about the list.
    auto refreshing = _loadComponent();
    co_await std::move(refreshing);
}

// Fetches everything into locals and publishes it in one go, so the view doesn't see a new brief
// beside old designs. With no component selected it sends no requests and publishes empty cards.
QCoro::Task<void> DesignScreenState::_loadComponent()
{
    const QPointer<DesignScreenState> self(this);
    const QString projectId = _project.id;
    const QString componentId = _componentId;
    const quint64 ticket = _loads.take();
    try {
        Json brief = Json::object();
        QList<Json> designs;
        if (!componentId.isEmpty()) {
            auto briefing = TrelkApi::designBrief(projectId, componentId);
            brief = co_await std::move(briefing);
            if (!self)
                co_return;
            auto listing = TrelkApi::designs(projectId, componentId);
            designs = co_await std::move(listing);
            if (!self)
                co_return;
        }
        // `land` is tested last on purpose: a reply for a component no longer selected stops
        // earlier and so doesn't count as the newest one landed.
        if (!_mounted() || componentId != _componentId || !_loads.land(ticket))
            co_return; // the user chose another component, or a newer reply is on show
        QList<Mockup> mockups;
        // Only prototypes of this component in the "blocks" format are offered for building.
        for (const Mockup &mockup : _services.mockups(projectId).mockups())
            if (!componentId.isEmpty() && mockup.componentId == componentId && mockup.format == QLatin1String("blocks"))
                mockups << mockup;
        // Designs without an id are left out.
        QList<Json> kept;
        for (const Json &design : designs)
            if (design.is_object() && !idOf(design).isEmpty())
                kept << design;
        // A reply that isn't an object becomes an empty one, so the brief card always reads fields
        // from an object.
        _briefCard._brief = brief.is_object() ? brief : Json::object();
        _variants._designs = kept;
        _buildCard._mockups = mockups;
        // A prototype chosen by the user is kept while it is still offered. If it is gone, the
        // approved one is preferred, then the first: from a draft version 3 followed by an
        // approved version 2, version 2 is chosen. With none offered the id becomes empty and
        // `_build` does nothing.
        const bool stillThere = std::any_of(mockups.begin(), mockups.end(), [this](const Mockup &m) { return m.id == _buildCard._mockupId; });
        if (!stillThere) {
            const auto approved = std::find_if(mockups.begin(), mockups.end(), [](const Mockup &m) { return m.isApproved(); });
            _buildCard._mockupId = approved != mockups.end() ? approved->id : mockups.isEmpty() ? QString() : mockups.first().id;
        }
        _loading = false;
        _error.clear();
        notifyChanged();
    } catch (...) {
        // The same tests as for a good reply: a late failure of an older load must not put its
        // error over newer content.
        if (!self || !_mounted() || componentId != _componentId || !_loads.land(ticket))
            co_return;
        _error = failureText();
        _loading = false;
        notifyChanged();
    }
}

QCoro::Task<void> DesignScreenState::selectComponent(QString id)
{
    if (id.isEmpty() || id == _componentId)
        co_return;
    // Changed before the load starts, so replies still on their way for the previous component
    // fail the comparison in `_loadComponent`.
    _componentId = id;
    notifyChanged();
    auto loading = _loadComponent();
    co_await std::move(loading);
}

QCoro::Task<void> DesignScreenState::onProjectEvent(QString type)
{
    // A pin also goes to the design viewer, but only when it is serving this project. It then
    // falls through to the same load as the two update events; other event types are ignored.
    if (type == QLatin1String("mockup.pin")) {
        if (_services.viewerProject && _services.viewerProject() == _project.id && _services.viewerNotesChanged)
            _services.viewerNotesChanged();
    } else if (type != QLatin1String("design.updated") && type != QLatin1String("mockup.updated")) {
        co_return;
    }
    auto loading = _loadComponent();
    co_await std::move(loading);
}

// Selects the component and prototype, then either starts the build or says what stands in the
// way. The checks run in order: a build already running, designs already made from this prototype,
// a missing agent, and last the state of the brief.
QCoro::Task<void> DesignScreenState::makeFromPrototype(QString componentId, QString mockupId)
{
    const QPointer<DesignScreenState> self(this);
    const QString projectId = _project.id;
    const QString wanted = mockupId;
    if (!componentId.isEmpty() && componentId != _componentId) {
        _componentId = componentId;
        notifyChanged();
    }
    auto prototypes = _services.mockups(projectId).load(projectId);
    co_await std::move(prototypes);
    if (!self)
        co_return;
    auto loading = _loadComponent();
    co_await std::move(loading);
    if (!self || !_mounted())
        co_return;
    const QList<Mockup> &offered = _buildCard._mockups;
    // A prototype that isn't offered for this component is passed over, and the choice made by the
    // load stays.
    if (std::any_of(offered.begin(), offered.end(), [&wanted](const Mockup &m) { return m.id == wanted; })) {
        _buildCard._mockupId = wanted;
        notifyChanged();
    }
    if (_buildCard.buildingComponent(_componentId)) {
        _snack(QStringLiteral("Макеты этого компонента уже верстаются — ход слева"));
        co_return;
    }
    const QList<Json> &designs = _variants._designs;
    if (std::any_of(designs.begin(), designs.end(), [&wanted](const Json &d) { return json::scalarText(d, "mockup_id") == wanted; })) {
        _snack(QStringLiteral("Макеты по этому прототипу уже есть — они справа; новые варианты — «Собрать варианты»"));
        co_return;
    }
    // Connecting ends this request: after the setup dialog closes nothing is built until the user
    // asks again.
    if (!_engineReady()) {
        const QString missing = AiRouting::needsAgent(QStringLiteral("design"));
        if (missing.isEmpty()) {
            _snack(QStringLiteral("Агент макетов не настроен — «Настроить агента макетов» слева"));
            co_return;
        }
        _snack(AiRouting::missingText(missing));
        auto connecting = _connect(missing);
        co_await std::move(connecting);
        co_return;
    }
    if (_briefCard.briefReady()) {
        auto building = _buildCard._build();
        co_await std::move(building);
        co_return;
    }
    // A brief that exists but isn't ready is waiting for the customer, so opening the wizard
    // wouldn't help.
    if (_briefCard.hasBrief()) {
        _snack(QStringLiteral("Бриф дизайна ждёт утверждения заказчиком — после него соберите макеты"));
        co_return;
    }
    _snack(QStringLiteral("Макет верстается по брифу дизайна — составьте его, и вёрстка начнётся"));
    auto editing = _briefCard._editBrief();
    co_await std::move(editing);
    if (!self || !_mounted())
        co_return;
    // `_editBrief` reloads the component after saving, so this reads the new brief. When the
    // wizard was cancelled, or the saved brief still needs approval, the build doesn't start.
    if (_briefCard.briefReady()) {
        auto building = _buildCard._build();
        co_await std::move(building);
    }
}

// The common course of a card's action: run it, reload the component, then show `doneText`. A
// failed action shows its error instead and skips the reload. `action` is a by-value parameter, so
// what it captures lives in the coroutine frame until the end.
QCoro::Task<void> DesignScreenState::_act(std::function<QCoro::Task<void>()> action, QString doneText)
{
    const QPointer<DesignScreenState> self(this);
    const QString done = doneText;
    try {
        auto acting = action();
        co_await std::move(acting);
    } catch (...) {
        if (self)
            _snack(failureText());
        co_return;
    }
    if (!self)
        co_return;
    auto loading = _loadComponent();
    co_await std::move(loading);
    if (self)
        _snack(done);
}

// Text that doesn't parse as an ISO date is returned unchanged, so the row shows the raw value
// instead of a blank.
QString DesignScreenState::_date(const QString &text)
{
    const QDateTime at = dates::parseIso(text);
    return at.isValid() ? at.toLocalTime().toString(dates::dayMonthClock) : text;
}

bool DesignScreenState::_engineReady() const { return _services.engineReady && _services.engineReady(); }

QCoro::Task<void> DesignScreenState::_connect(QString engine)
{
    // These engines have a setup wizard of their own; any other name opens the AI settings.
    // "claude-server" shares the wizard of "claude", while "remote" goes to the settings as it is.
    static const QStringList agents{QStringLiteral("claude"), QStringLiteral("claude-server"), QStringLiteral("codex"),
                                    QStringLiteral("kimi")};
    if (agents.contains(engine)) {
        const QString agent = engine == QLatin1String("claude-server") ? QStringLiteral("claude") : engine;
        if (_ui.agentSetup) {
            auto opening = _ui.agentSetup(agent);
            co_await std::move(opening);
        }
        co_return;
    }
    if (_ui.aiSettings) {
        auto opening = _ui.aiSettings(engine);
        co_await std::move(opening);
    }
}

// Gives an empty object when the selected id isn't in the list, which can happen because
// `makeFromPrototype` accepts an id without looking it up.
Json DesignScreenState::_componentInfo() const
{
    for (const Json &entry : _components)
        if (componentIdOf(entry) == _componentId)
            return componentOf(entry);
    return Json::object();
}
