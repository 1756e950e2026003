// The prototypes tab's components and their chips, the hand-made first version and the reference
// screenshot.
#include "ui/prototypes/mockup_screen_state_components.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/platform_client/trelk_api.h"
#include "services/prototypes/mockup_service.h"
#include "ui/prototypes/mockup_screen_state.h"
#include "ui_kit/catalog.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>

#include <algorithm>

namespace {

QString chipComponentId(const Json &entry) { return json::scalarText(json::object(entry, "component"), "id"); }

// Any content in the approved object counts as approval; load() uses this to find the first
// component that still needs work.
bool entryApproved(const Json &entry) { return !json::object(entry, "approved").empty(); }

// The platform's reply is not needed: the tab reads the version again.
QCoro::Task<void> refReplyIgnored(QCoro::Task<Json> task) { (void)co_await std::move(task); }

} // namespace

// Switches the tab to another component. An empty id or the one already shown is ignored, which
// spares a reload.
QCoro::Task<void> MockupScreenComponents::select(QString id)
{
    if (id.isEmpty() || id == _current)
        co_return;
    _none = false;
    // The new id is set and announced before the versions are loaded, so the chips change at once
    // and the load reads for the right component.
    _current = id;
    _state.notifyChanged();
    auto loading = _state._load();
    co_await std::move(loading);
}

// Shows the versions that belong to no component. The flag is set and the id emptied together,
// since an empty id alone can also mean that nothing has been loaded.
QCoro::Task<void> MockupScreenComponents::chooseNone()
{
    _none = true;
    _current.clear();
    _state.notifyChanged();
    auto loading = _state._load();
    co_await std::move(loading);
}

// Reads the component entries and settles which one is shown. Clients get no component list, so
// the method ends at once for them.
QCoro::Task<void> MockupScreenComponents::load()
{
    if (_state._isClient())
        co_return;
    const QPointer<MockupScreenState> self(&_state);
    const QString projectId = _state._project.id;
    try {
        auto reading = TrelkApi::componentMockups(projectId);
        const QList<Json> entries = co_await std::move(reading);
        // A reply that arrives after a project switch is dropped, or the old project's components
        // would appear in the new one.
        if (!self || !_state._mounted() || projectId != _state._project.id)
            co_return;
        QStringList ids;
        // Adds one id per entry, even an empty one, so ids and entries share their indexes in the
        // search below.
        for (const Json &entry : entries)
            ids << chipComponentId(entry);
        // Must be stored before the next line: hasLegacy() counts _entries and would otherwise
        // judge by the previous list.
        _entries = entries;
        const bool keep = ids.contains(_current) || (_none && hasLegacy());
        // The earlier choice is gone, so a new one is made: the first component without approval,
        // or the first of all when each is approved. For approved A, draft B, approved C it is B;
        // an empty list gives an empty id.
        if (!keep) {
            _current = ids.isEmpty() ? QString() : ids.first();
            for (qsizetype i = 0; i < entries.size(); ++i)
                if (!entryApproved(entries.at(i))) {
                    _current = ids.at(i);
                    break;
                }
        }
        _state.notifyChanged();
    } catch (...) {
        // A failed read is just logged, and the entries and the choice read earlier stay on
        // screen.
        logSwallowed("the components of the prototypes tab");
    }
}

// Moves the choice to where the pending version belongs, without loading anything itself. A
// version of no component changes the view only if the legacy list is on offer; otherwise the
// choice stays.
void MockupScreenComponents::follow(const Mockup &pending)
{
    if (pending.componentId == _current)
        return;
    if (!pending.componentId.isEmpty()) {
        _current = pending.componentId;
        _none = false;
        _state.notifyChanged();
    } else if (hasLegacy()) {
        _current.clear();
        _none = true;
        _state.notifyChanged();
    }
}

// Resets the choice and the entries together and does not notify; announcing the change is left to
// the caller.
void MockupScreenComponents::clear()
{
    _current.clear();
    _none = false;
    _entries.clear();
}

// With fewer than two components the answer is false, even if versions without a component exist.
// From two on, one such version is enough.
bool MockupScreenComponents::hasLegacy() const
{
    if (_entries.size() < 2)
        return false;
    const QList<Mockup> &all = _state._service().mockups();
    return std::any_of(all.begin(), all.end(), [](const Mockup &m) { return m.componentId.isEmpty(); });
}

// Scans the entries read last. The generic name also serves an empty id, as when a project without
// components is built.
QString MockupScreenComponents::nameOf(const QString &componentId) const
{
    for (const Json &entry : _entries)
        if (chipComponentId(entry) == componentId)
            return json::scalarText(json::object(entry, "component"), "name");
    return QStringLiteral("прототип проекта");
}

QList<MockupScreenComponents::Chip> MockupScreenComponents::chips() const
{
    QList<Chip> chips;
    const MockupService &service = _state._service();
    for (const Json &entry : _entries) {
        const Json component = json::object(entry, "component");
        const Json approved = json::object(entry, "approved");
        const Json latest = json::object(entry, "latest");
        Chip chip;
        chip.componentId = json::scalarText(component, "id");
        // Order matters: approval wins over a newer version. With version 1 approved and version 2
        // shared, the chip shows the tick and version 1. The last branch takes every other status
        // as a draft.
        if (!approved.empty()) {
            chip.mark = QStringLiteral("✓");
            chip.tooltip = QStringLiteral("Утверждён, версия ") + json::scalarText(approved, "version");
        } else if (json::scalarText(latest, "status") == QLatin1String("shared")) {
            chip.mark = QStringLiteral("●");
            chip.tooltip = QStringLiteral("У заказчика: ждёт утверждения");
        } else if (latest.empty()) {
            chip.mark = QStringLiteral("○");
            chip.tooltip = QStringLiteral("Прототипа ещё нет");
        } else {
            chip.mark = QStringLiteral("◐");
            chip.tooltip = QStringLiteral("Черновик — покажите заказчику");
        }
        chip.building = service.buildingComponent(chip.componentId);
        const QString name = json::scalarText(component, "name");
        // While a build runs, the label is the bare name and the building flag tells the view why;
        // mark and tooltip are still filled in.
        chip.label = chip.building ? name : chip.mark + QLatin1Char(' ') + name;
        chip.selected = chip.componentId == _current;
        chips << chip;
    }
    return chips;
}

// An express project needs a chosen component. Any other project may also have a prototype that
// belongs to none, so an empty id passes there.
bool MockupScreenComponents::canCreatePrototype() const { return !_current.isEmpty() || !_state._project.isExpress(); }

// Returns the inner component object, without the latest and approved versions that stand beside
// it in the entry.
Json MockupScreenComponents::info() const
{
    for (const Json &entry : _entries) {
        const Json component = json::object(entry, "component");
        if (json::scalarText(component, "id") == _current)
            return component;
    }
    return Json::object();
}

QString MockupScreenComponents::startPlatform(const Json &componentInfo, const Json &screen)
{
    // A mobile component ignores the screen's own platform. It becomes ios when ios is listed
    // without android: "iOS" alone gives ios, while both, or an empty list, give android. Names
    // are compared in lower case.
    if (json::scalarText(componentInfo, "kind") == QLatin1String("mobile")) {
        QStringList platforms;
        for (const Json &platform : json::array(componentInfo, "platforms"))
            platforms << json::textForm(platform).toLower();
        return platforms.contains(QStringLiteral("ios")) && !platforms.contains(QStringLiteral("android")) ? QStringLiteral("ios")
                                                                                                              : QStringLiteral("android");
    }
    // Other kinds keep the platform the screen brings, with web for a screen that has none.
    const QString platform = json::scalarText(screen, "platform");
    return platform.isEmpty() ? QStringLiteral("web") : platform;
}

// Prepares the template catalog, asks for a starting point, creates the version and opens it in
// the editor. Each wait is followed by a check that the screen still exists.
QCoro::Task<void> MockupScreenComponents::createManual()
{
    if (!canCreatePrototype())
        co_return;
    const QPointer<MockupScreenState> self(&_state);
    const QString component = _current;
    UiCatalog *catalog = _state._services.catalog;
    if (catalog && !catalog->ready()) {
        auto loading = bestEffort(catalog->load(), "the UI kit for a hand-made prototype");
        co_await std::move(loading);
        if (!self)
            co_return;
    }
    if (!_state._mounted())
        co_return;
    auto choosing = _state._ui.chooseStart();
    const std::optional<int> choice = co_await std::move(choosing);
    // A dismissed dialog ends it here. So does a switch to another component, because the choice
    // was made for the one shown when the dialog opened.
    if (!self || !choice || !_state._mounted() || _current != component)
        co_return;
    // The blank page is the fallback for a negative choice, a missing catalog or an index out of
    // range. With three templates, 2 takes the last one and 3 would leave this page.
    Json screen = Json{{"id", "screen-1"}, {"title", "Экран"}, {"platform", "web"},
                       {"root", Json{{"type", "page"}, {"props", Json::object()}}}};
    if (*choice >= 0 && catalog && *choice < catalog->templates().size())
        screen = catalog->templates().at(*choice).screen;
    // Runs after the template is in place, as the template's own platform is part of the decision.
    screen["platform"] = json::str(startPlatform(info(), screen));
    // Overwrites the template's id, since the editor is opened on "screen-1" at the end.
    screen["id"] = "screen-1";
    auto creating = _state._service().createManual(_state._project, screen, component);
    const QString id = co_await std::move(creating);
    if (!self || id.isEmpty() || !_state._mounted())
        co_return;
    auto selecting = _state._select(id);
    co_await std::move(selecting);
    if (!self || !_state._mounted())
        co_return;
    _state._pane.show(QStringLiteral("edit"), QStringLiteral("screen-1"));
}

// Captures a picture into the project's work folder and returns its final path. A missing capture
// hook, an empty folder, a cancelled capture, a failed rename and an exception all give nullopt,
// so the caller has one case to handle.
QCoro::Task<std::optional<QString>> MockupScreenComponents::pickImage()
{
    if (!_state._services.capture)
        co_return std::nullopt;
    const QPointer<MockupScreenState> self(&_state);
    try {
        const Project &project = _state._project;
        // The folder is named by the slug, or by the project id when the slug is empty.
        auto rooting = _state._service().workDir(project.slug.isEmpty() ? project.id : project.slug);
        const QString folder = co_await std::move(rooting);
        if (!self || folder.isEmpty())
            co_return std::nullopt;
        auto capturing = _state._services.capture(folder);
        const std::optional<QString> shot = co_await std::move(capturing);
        if (!self || !shot)
            co_return std::nullopt;
        // The build tasks look for the references under this name.
        const QString target = QDir(folder).filePath(QStringLiteral("ref-%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
        const QString from = *shot;
        // The rename touches the disk, so it runs on a worker and not on the interface thread.
        // Both paths are captured by value, and nothing after this wait reads the screen state.
        auto renaming = onWorker([from, target] { return files::rename(from, target); });
        const bool renamed = co_await std::move(renaming);
        co_return renamed ? std::optional(target) : std::nullopt;
    } catch (...) {
        logSwallowed("a reference screenshot");
    }
    co_return std::nullopt;
}

// Takes the picture first and asks for its title and note afterwards, as the dialog is given the
// picture's path.
QCoro::Task<void> MockupScreenComponents::addRef()
{
    const QPointer<MockupScreenState> self(&_state);
    auto picking = pickImage();
    const std::optional<QString> path = co_await std::move(picking);
    if (!self || !path || !_state._mounted())
        co_return;
    auto asking = _state._ui.reference(*path);
    const std::optional<RefDraft> draft = co_await std::move(asking);
    if (!self || !draft || !_state._mounted())
        co_return;
    // Plain copies for the lambda below, so that it sends the project and texts of this moment
    // whatever the tab shows when it runs.
    const QString projectId = _state._project.id;
    const QString file = *path;
    const QString note = draft->note.trimmed();
    const QString title = draft->title.trimmed();
    auto acting = _state._action(
        [projectId, file, note, title]() -> QCoro::Task<void> {
            // The lambda returns a task but is no coroutine itself, so it has no frame of its own
            // that would read the captures after a suspension.
            return refReplyIgnored(TrelkApi::addRef(projectId, file, note, title));
        },
        QStringLiteral("Эталон сохранён — агент увидит его в задании"));
    co_await std::move(acting);
}
