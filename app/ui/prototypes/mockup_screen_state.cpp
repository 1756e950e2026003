/*
 * Reads the versions and components of one project, settles on one version, fetches its record and
 * shows it in the pane or in a viewer opened by URL. The central path is `_load`, which hands its
 * choice to `_select` and, for a version asked for by id, then to `_open`; `start`, `setProject`,
 * `showMockup`, some project events and `_action` lead into it. Since replies can arrive late, the
 * coroutines hold a QPointer and the project id across waits and drop what no longer fits. `start`
 * has to run first: before it, and after `dispose`, `_select` discards what it fetched.
 */
#include "ui/prototypes/mockup_screen_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/designs/design_service.h"
#include "services/meetings/screen_capture.h"
#include "services/platform_client/trelk_api.h"
#include "services/prototypes/mockup_service.h"
#include "ui_kit/catalog.h"
#include "ui_kit/document.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QPointer>

// Nothing but the catalog pointer is looked up here: the lambdas fetch their singletons when
// called, so building this struct does not touch the viewer server or the agent runner.
MockupScreenState::Services MockupScreenState::Services::global()
{
    Services services;
    services.mockups = [](const QString &projectId) -> MockupService & { return MockupService::of(projectId); };
    services.catalog = &UiCatalog::instance();
    services.openViewer = [](MockupSession session) { return MockupServer::instance().open(std::move(session)); };
    services.viewerOpen = [] { return MockupServer::instance().port() != 0; };
    services.reloadViewer = [] { return MockupServer::instance().reload(); };
    services.pushToViewer = [](const Json &event) { MockupServer::instance().push(event); };
    services.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    services.probe = [] {
        AgentRunner &runner = AgentRunner::instance();
        return MockupScreenBuilds::EngineProbe{runner.searched(), runner.searchingBinary(), runner.available(), runner.codexPath(), runner.kimiPath()};
    };
    services.recheck = [] { return AgentRunner::instance().recheck(); };
    services.capture = [](QString folder) { return captureScreen(std::move(folder)); };
    services.designStage = [](QString projectId, QString componentId) -> std::optional<QString> {
        // None means that no build runs for this component, which the caller can tell apart from
        // whatever stage text a running build gives.
        if (!DesignService::of(projectId).buildingComponent(componentId))
            return std::nullopt;
        return DesignService::stageFor(projectId, componentId);
    };
    return services;
}

MockupScreenState::MockupScreenState(Project project, QString userId, Ui ui, Services services, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _userId(std::move(userId)), _ui(std::move(ui)), _services(std::move(services))
{
}

MockupScreenState::~MockupScreenState() { dispose(); }

// Resolved from the current project id on each call, so the same call reaches another service once
// `_project` is replaced.
MockupService &MockupScreenState::_service() const { return _services.mockups(_project.id); }

// Signals are chained to this object's own `notifyChanged`, so a change in any of these sources
// reaches the view as a change of the tab.
void MockupScreenState::_listen()
{
    connect(&_service(), &Notifier::changed, this, &MockupScreenState::notifyChanged);
    connect(&AgentRunner::instance(), &Notifier::changed, this, &MockupScreenState::notifyChanged);
    connect(&DesignService::of(_project.id), &Notifier::changed, this, &MockupScreenState::notifyChanged);
    if (_services.catalog)
        connect(_services.catalog, &Notifier::changed, this, &MockupScreenState::notifyChanged);
}

void MockupScreenState::_unlisten()
{
    // Null signal and slot drop whatever connections run from this sender to this object. The
    // senders are found through `_project.id`, so this has to run while the project that was
    // listened to is still set.
    disconnect(&_service(), nullptr, this, nullptr);
    disconnect(&AgentRunner::instance(), nullptr, this, nullptr);
    disconnect(&DesignService::of(_project.id), nullptr, this, nullptr);
    if (_services.catalog)
        disconnect(_services.catalog, nullptr, this, nullptr);
}

QCoro::Task<void> MockupScreenState::start()
{
    // A repeated call gets a finished task; connecting twice would deliver each change twice.
    if (_started)
        return doneTask();
    _started = true;
    _listen();
    // Detached, so the versions load without waiting for the UI kit; the catalog's change signal,
    // connected just above, redraws the tab later.
    if (_services.catalog && !_services.catalog->ready())
        runDetached(_services.catalog->load(), "the UI kit for the prototypes tab");
    return _load();
}

// Does nothing before `start` or on a second call, so the destructor can call it after an explicit
// `dispose`. Setting `_disposed` makes `_mounted()` false, which coroutines still waiting check
// when they resume.
void MockupScreenState::dispose()
{
    if (!_started || _disposed)
        return;
    _disposed = true;
    _unlisten();
}

void MockupScreenState::setProject(Project project)
{
    if (project.id == _project.id)
        return;
    // Must precede the assignment below: afterwards `_service()` would name the new project's
    // service and the old connections would remain.
    if (_mounted())
        _unlisten();
    _project = std::move(project);
    // Emptying `_selecting` also covers a switch from A to B and back to A: the project id matches
    // again, but an old `_select` reply no longer finds its id there.
    _forgetSelection();
    _components.clear();
    if (!_mounted())
        return;
    _listen();
    notifyChanged();
    runDetached(_load(), "the prototypes tab");
}

// The id waits in `_pendingId` until a load has the version list; that load looks it up, clears it
// and opens the version.
QCoro::Task<void> MockupScreenState::showMockup(QString id)
{
    _pendingId = id;
    auto loading = _load();
    co_await std::move(loading);
}

QCoro::Task<void> MockupScreenState::onProjectEvent(QString type, Json payload)
{
    const QPointer<MockupScreenState> self(this);
    if (type == QLatin1String("mockup.updated") || type == QLatin1String("mockup.shared")) {
        auto loading = _load();
        co_await std::move(loading);
    } else if (type == QLatin1String("mockup.pin")) {
        if (!_selectedId.isEmpty()) {
            auto selecting = _select(_selectedId);
            // The selected record is read again before the viewer reloads. The wait may outlive
            // this object, hence the check before `_services` is touched.
            co_await std::move(selecting);
            if (!self)
                co_return;
        }
        if (_services.viewerOpen && _services.viewerOpen()) {
            auto reloading = _services.reloadViewer();
            co_await std::move(reloading);
        }
    } else if (type == QLatin1String("mockup.present")) {
        // A missing or null mode is sent as "follow"; other values go out in their text form.
        const Json *mode = json::field(payload, "mode");
        _services.pushToViewer(Json{{"type", "present"},
                                    {"screen", json::str(json::scalarText(payload, "screen"))},
                                    {"mode", json::str(mode && !mode->is_null() ? json::textForm(*mode) : QStringLiteral("follow"))}});
    } else if (type == QLatin1String("mockup.pointer")) {
        _services.pushToViewer(Json{{"type", "pointer"}, {"x", json::number(payload, "x")}, {"y", json::number(payload, "y")}});
    }
}

QCoro::Task<void> MockupScreenState::_load()
{
    const QPointer<MockupScreenState> self(this);
    // Loads are numbered so that overlapping ones cannot step back. If load 2 is shown first,
    // `_loadShown` is 2 and load 1 stops at 2 > 1; if load 1 is shown first, load 2 still passes,
    // since 1 > 2 is false.
    const int load = ++_loads;
    const QString projectId = _project.id;
    MockupService &service = _service();
    auto loading = service.load(projectId);
    co_await std::move(loading);
    if (!self || projectId != _project.id)
        co_return;
    auto components = _components.load();
    co_await std::move(components);
    if (!self || projectId != _project.id || _loadShown > load)
        co_return;
    _loadShown = load;

    std::optional<Mockup> pending;
    // Searched among all versions, not the visible ones, because the version asked for may belong
    // to a component that is not current.
    for (const Mockup &mockup : service.mockups())
        if (mockup.id == _pendingId) {
            pending = mockup;
            break;
        }
    // Cleared whether or not it was found, so a later load does not open the version again or keep
    // looking for a missing one.
    _pendingId.clear();
    // Comes before `_visibleVersions()`, which filters by the current component.
    if (pending && _mounted())
        _components.follow(*pending);
    const QList<Mockup> visible = _visibleVersions();
    if (pending && std::any_of(visible.begin(), visible.end(), [&](const Mockup &m) { return m.id == pending->id; })) {
        auto selecting = _select(pending->id);
        co_await std::move(selecting);
        if (!self || !_mounted())
            co_return;
        auto opening = _open(*pending);
        co_await std::move(opening);
        co_return;
    }
    if (!visible.isEmpty()) {
        // The selection survives a reload while it is still visible. With a and b visible, a
        // selected b stays, while a selected c gives way to a, the first.
        const bool keep = std::any_of(visible.begin(), visible.end(), [&](const Mockup &m) { return m.id == _selectedId; });
        auto selecting = _select(keep ? _selectedId : visible.first().id);
        co_await std::move(selecting);
        co_return;
    }
    if (_mounted()) {
        _setDetail(std::nullopt);
        _selectedId.clear();
        notifyChanged();
    }
}

// Takes effect only while that version is selected and its record is held. The edited copy goes
// through `_setDetail`, so `_document` parses the new content on its next call.
void MockupScreenState::editorSaved(const QString &mockupId, const Json &document)
{
    if (!_detail || _selectedId != mockupId || !document.is_object())
        return;
    Json record = *_detail;
    record["document"] = document;
    _setDetail(std::move(record));
    notifyChanged();
}

QCoro::Task<void> MockupScreenState::_select(QString id)
{
    const QPointer<MockupScreenState> self(this);
    const QString projectId = _project.id;
    // Set before the request, so the latest call wins. `_selectedId` and the record change
    // together only once the reply is accepted; until then, or after a failure, the previous
    // version stays shown.
    _selecting = id;
    try {
        auto reading = TrelkApi::mockup(projectId, id);
        const Json record = co_await std::move(reading);
        // The user chose another version (or project) since: this answer is no longer asked for.
        if (!self || !_mounted() || projectId != _project.id || _selecting != id)
            co_return;
        _setDetail(record.is_object() ? record : Json::object());
        _selectedId = id;
        notifyChanged();
        // Reloaded only if the viewer was last opened on this very version.
        if (_viewerId == id && _services.viewerOpen && _services.viewerOpen()) {
            auto reloading = _services.reloadViewer();
            co_await std::move(reloading);
        }
    } catch (const std::exception &error) {
        if (self && _mounted() && projectId == _project.id && _selecting == id)
            _service().setError(failureText(error));
    }
}

// A "blocks" version is drawn in the tab's own pane; other formats get a viewer session and their
// URL is opened.
QCoro::Task<void> MockupScreenState::_open(Mockup mockup)
{
    if (mockup.format == QLatin1String("blocks")) {
        _pane.showFirstScreen(QStringLiteral("view"));
        co_return;
    }
    const QPointer<MockupScreenState> self(this);
    try {
        MockupSession session{_project.id, mockup.id, _isClient() ? QStringLiteral("client") : QStringLiteral("team"), _userId};
        auto opening = _services.openViewer(session);
        const QString url = co_await std::move(opening);
        // An opening overtaken by a newer one or a close gives nothing to show.
        if (!self || url.isEmpty())
            co_return;
        // Recorded only after a usable URL came back, as `_select` compares against it to decide
        // on a reload.
        _viewerId = mockup.id;
        _services.openUrl(QUrl(url));
    } catch (const std::exception &error) {
        if (self && _mounted())
            _snack(QStringLiteral("Не открылось: ") + failureText(error));
    }
}

// Versions of one component share a key, so approving one holds back the others; versions without
// a component share one key per project.
QPair<QString, QString> MockupScreenState::_approvalGroup(const Mockup &mockup) const { return {_project.id, mockup.componentId}; }

bool MockupScreenState::_prototypeBusy(const Mockup &mockup) const { return _busy || _approving.contains(_approvalGroup(mockup)); }

// `value` gives an empty string for an absent key, so without the last test a version with an
// empty id would count as being approved.
bool MockupScreenState::_approvalIcon(const Mockup &mockup) const { return _approving.value(_approvalGroup(mockup)) == mockup.id && !mockup.id.isEmpty(); }

// `action` is taken by value, so it lives in the coroutine frame and its captures outlast the
// waits inside it. A failure of the action or of the reload after it ends in the same catch, and
// the result is then false.
QCoro::Task<bool> MockupScreenState::_action(std::function<QCoro::Task<void>()> action, QString message, std::optional<Mockup> approval)
{
    const QPointer<MockupScreenState> self(this);
    const QString projectId = _project.id;
    std::optional<QPair<QString, QString>> group;
    if (approval) {
        // Kept in a local: the entry removed at the end is the one inserted here, even if
        // `_project` has changed meanwhile.
        group = _approvalGroup(*approval);
        // No wait lies between this test and the insert, so a second approval of the component
        // cannot slip in between.
        if (_approving.contains(*group))
            co_return false;
        _approving.insert(*group, approval->id);
    } else {
        _busy = true;
    }
    notifyChanged();
    bool done = false;
    try {
        auto acting = action();
        co_await std::move(acting);
        if (self && _mounted() && projectId == _project.id) {
            auto loading = _load();
            co_await std::move(loading);
            // The reload may also outlast the project, so the message and the true result need a
            // second check.
            if (self && _mounted() && projectId == _project.id) {
                _snack(message);
                done = true;
            }
        }
    } catch (const std::exception &error) {
        if (self && _mounted() && projectId == _project.id)
            _snack(failureText(error));
    }
    if (!self)
        co_return false;
    // Cleared on every way out, the project switched or not: the flag is this tab's.
    if (group)
        _approving.remove(*group);
    else
        _busy = false;
    if (_mounted())
        notifyChanged();
    co_return done;
}

// A document held by the export takes precedence over the selected record's.
std::shared_ptr<const MockupDoc> MockupScreenState::_document() const
{
    if (_exports.held())
        return _exports.held();
    // `_parsedFrom` starts at -1 and `_received` at 0, so the first call gets past this. The count
    // is stored before parsing, so an empty result is remembered too and a broken document is not
    // parsed again on each call.
    if (_parsedFrom == _received)
        return _parsed;
    _parsedFrom = _received;
    _parsed.reset();
    if (!_detail || json::scalarText(*_detail, "format") != QLatin1String("blocks"))
        return nullptr;
    try {
        _parsed = std::make_shared<const MockupDoc>(MockupDoc::fromJson(json::object(*_detail, "document")));
    } catch (const std::exception &) {
        logSwallowed("a prototype's document");
    }
    return _parsed;
}

QList<Mockup> MockupScreenState::_visibleVersions() const
{
    const QList<Mockup> &all = _service().mockups();
    const QList<Json> &components = _components.entries();
    if (components.isEmpty())
        return all;
    // Versions without a component show only when there is a single component. With components A
    // and B and A current, just A's versions are listed; with A alone, the loose ones join them.
    const bool withLoose = components.size() == 1;
    QList<Mockup> visible;
    for (const Mockup &mockup : all)
        if (mockup.componentId == _components.current() || (withLoose && mockup.componentId.isEmpty()))
            visible << mockup;
    return visible;
}

// Gives a copy, or none when the service's current list does not hold the selected id.
std::optional<Mockup> MockupScreenState::selectedMockup() const
{
    for (const Mockup &mockup : _service().mockups())
        if (mockup.id == _selectedId)
            return mockup;
    return std::nullopt;
}

// Clearing the record counts as well, which is how a parsed document left from the previous record
// stops being returned.
void MockupScreenState::_setDetail(std::optional<Json> detail)
{
    _detail = std::move(detail);
    ++_received;
}

void MockupScreenState::_forgetSelection()
{
    _setDetail(std::nullopt);
    _selectedId.clear();
    _selecting.clear();
}
