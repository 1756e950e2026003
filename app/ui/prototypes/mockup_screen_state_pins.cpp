// The prototypes tab's notes on elements, its links, the hand-made first version, the reference
// screenshot and the component chips.
#include "ui/prototypes/mockup_screen_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/platform_client/trelk_api.h"
#include "services/prototypes/mockup_service.h"
#include "ui_kit/catalog.h"
#include "ui_kit/document.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>

namespace {

// The platform's reply is not needed: the tab reads the version again.
QCoro::Task<void> replyIgnored(QCoro::Task<Json> task) { (void)co_await std::move(task); }

} // namespace

QCoro::Task<void> MockupScreenState::moderate(Mockup mockup, QString pinId, bool accept)
{
    const QPointer<MockupScreenState> self(this);
    const QString projectId = _project.id;
    const QString status = accept ? QStringLiteral("accepted") : QStringLiteral("rejected");
    // Copies: a lambda of a coroutine that captures its parameters is miscompiled by g++ 12.
    const QString mockupId = mockup.id;
    const QString pin = pinId;
    auto acting = _action(
        [projectId, mockupId, pin, status]() -> QCoro::Task<void> {
            return replyIgnored(TrelkApi::moderatePin(projectId, mockupId, pin, status));
        },
        accept ? QStringLiteral("Замечание уйдёт агенту следующим кругом") : QStringLiteral("Замечание отклонено"));
    co_await std::move(acting);
    if (!self || !_mounted())
        co_return;
    auto selecting = _select(mockupId);
    co_await std::move(selecting);
}

bool MockupScreenState::pinOpens(const Mockup &mockup, const Pin &pin) const
{
    return mockup.format == QLatin1String("blocks") && !pin.target.isEmpty();
}

void MockupScreenState::openPin(const Pin &pin)
{
    _pane = QStringLiteral("view");
    if (!pin.screen.isEmpty())
        _screenId = pin.screen;
    _showComments = true;
    _highlight = pin.target;
    notifyChanged();
}

QCoro::Task<void> MockupScreenState::_pinAt(QString elementId)
{
    const QPointer<MockupScreenState> self(this);
    std::optional<MockupDoc> document = _document();
    QString screen = _screenId;
    if (document && screen.isEmpty())
        screen = document->screens.empty() ? QString() : document->screens.front().id;

    std::optional<Json> existing;
    if (_detail)
        for (const Json &pin : json::array(*_detail, "pins"))
            if (pin.is_object() && json::scalarText(pin, "target") == elementId && json::scalarText(pin, "status") != QLatin1String("rejected"))
                existing = pin;
    const bool writable = !existing || !_isClient() || json::scalarText(*existing, "author_id") == _userId;

    QString type = elementId;
    if (document)
        if (const std::optional<MockupPlace> place = document->locate(elementId))
            type = place->node->type;
    const QString title = _services.catalog ? _services.catalog->titleOf(type) : type;
    QStringList line{title, QStringLiteral("экран ") + screen};
    if (existing && !json::scalarText(*existing, "author").isEmpty())
        line << json::scalarText(*existing, "author");

    NoteAsk ask;
    ask.title = existing ? QStringLiteral("Замечание") : QStringLiteral("Замечание к элементу");
    ask.line = line.join(QStringLiteral(" · "));
    ask.text = existing ? json::scalarText(*existing, "text") : QString();
    ask.writable = writable;
    ask.existing = existing.has_value();
    auto asking = _ui.note(ask);
    const std::optional<QString> answer = co_await std::move(asking);
    if (!self || !answer || answer->isEmpty() || !writable)
        co_return;

    const QString projectId = _project.id;
    const QString mockupId = _selectedId;
    try {
        if (*answer == deleteAnswer) {
            if (!existing)
                co_return;
            auto deleting = TrelkApi::deletePin(projectId, mockupId, json::scalarText(*existing, "id"));
            co_await std::move(deleting);
            if (!self)
                co_return;
            auto selecting = _select(mockupId);
            co_await std::move(selecting);
            if (self && _mounted())
                _snack(QStringLiteral("Замечание удалено"));
            co_return;
        }
        if (existing && *answer == json::scalarText(*existing, "text"))
            co_return;
        if (existing) {
            auto editing = TrelkApi::editPin(projectId, mockupId, json::scalarText(*existing, "id"), *answer);
            co_await std::move(editing);
        } else {
            auto adding = TrelkApi::addPin(projectId, mockupId, QStringLiteral("element"), screen, elementId, *answer, 0, 0);
            co_await std::move(adding);
        }
        if (!self)
            co_return;
        auto selecting = _select(mockupId);
        co_await std::move(selecting);
        if (!self || !_mounted())
            co_return;
        _pinMode = false;
        notifyChanged();
        _snack(existing ? QStringLiteral("Замечание обновлено") : QStringLiteral("Замечание отправлено команде"));
    } catch (const std::exception &error) {
        if (self && _mounted())
            _snack(failureText(error));
    }
}

QString MockupScreenState::firstScreenCaption(const MockupDoc &document)
{
    if (document.screens.empty())
        return {};
    QString caption = QStringLiteral("Первый экран — «") + document.screens.front().title + QStringLiteral("»");
    if (document.screens.size() >= 2)
        caption += QStringLiteral(" · экранов: ") + QString::number(document.screens.size());
    return caption;
}

QCoro::Task<void> MockupScreenState::_linksDialog(Mockup mockup)
{
    const QPointer<MockupScreenState> self(this);
    auto showing = _ui.links(_project, mockup);
    co_await std::move(showing);
    if (!self || !_mounted())
        co_return;
    auto selecting = _select(mockup.id);
    co_await std::move(selecting);
}

bool MockupScreenState::_canCreatePrototype() const { return !_component.isEmpty() || !_project.isExpress(); }

Json MockupScreenState::_componentInfo() const
{
    for (const Json &entry : _components) {
        const Json component = json::object(entry, "component");
        if (json::scalarText(component, "id") == _component)
            return component;
    }
    return Json::object();
}

QString MockupScreenState::startPlatform(const Json &componentInfo, const Json &screen)
{
    if (json::scalarText(componentInfo, "kind") == QLatin1String("mobile")) {
        QStringList platforms;
        for (const Json &platform : json::array(componentInfo, "platforms"))
            platforms << json::textForm(platform).toLower();
        return platforms.contains(QStringLiteral("ios")) && !platforms.contains(QStringLiteral("android")) ? QStringLiteral("ios")
                                                                                                              : QStringLiteral("android");
    }
    const QString platform = json::scalarText(screen, "platform");
    return platform.isEmpty() ? QStringLiteral("web") : platform;
}

QCoro::Task<void> MockupScreenState::_createManual()
{
    if (!_canCreatePrototype())
        co_return;
    const QPointer<MockupScreenState> self(this);
    const QString component = _component;
    if (_services.catalog && !_services.catalog->ready()) {
        auto loading = bestEffort(_services.catalog->load(), "the UI kit for a hand-made prototype");
        co_await std::move(loading);
        if (!self)
            co_return;
    }
    if (!_mounted())
        co_return;
    auto choosing = _ui.chooseStart();
    const std::optional<int> choice = co_await std::move(choosing);
    if (!self || !choice || !_mounted() || _component != component)
        co_return;
    Json screen = Json{{"id", "screen-1"}, {"title", "Экран"}, {"platform", "web"},
                       {"root", Json{{"type", "page"}, {"props", Json::object()}}}};
    if (*choice >= 0 && _services.catalog && *choice < _services.catalog->templates().size())
        screen = _services.catalog->templates().at(*choice).screen;
    screen["platform"] = json::str(startPlatform(_componentInfo(), screen));
    screen["id"] = "screen-1";
    auto creating = _service().createManual(_project, screen, component);
    const QString id = co_await std::move(creating);
    if (!self || id.isEmpty() || !_mounted())
        co_return;
    auto selecting = _select(id);
    co_await std::move(selecting);
    if (!self || !_mounted())
        co_return;
    _pane = QStringLiteral("edit");
    _screenId = QStringLiteral("screen-1");
    notifyChanged();
}

QCoro::Task<std::optional<QString>> MockupScreenState::_pickImage()
{
    if (!_services.capture)
        co_return std::nullopt;
    const QPointer<MockupScreenState> self(this);
    try {
        auto rooting = _service().workDir(_project.slug.isEmpty() ? _project.id : _project.slug);
        const QString folder = co_await std::move(rooting);
        if (!self || folder.isEmpty())
            co_return std::nullopt;
        auto capturing = _services.capture(folder);
        const std::optional<QString> shot = co_await std::move(capturing);
        if (!self || !shot)
            co_return std::nullopt;
        // The build tasks look for the references under this name.
        const QString target = QDir(folder).filePath(QStringLiteral("ref-%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
        const QString from = *shot;
        auto renaming = onWorker([from, target] { return files::rename(from, target); });
        const bool renamed = co_await std::move(renaming);
        co_return renamed ? std::optional(target) : std::nullopt;
    } catch (...) {
        logSwallowed("a reference screenshot");
    }
    co_return std::nullopt;
}

QCoro::Task<void> MockupScreenState::_addRef()
{
    const QPointer<MockupScreenState> self(this);
    auto picking = _pickImage();
    const std::optional<QString> path = co_await std::move(picking);
    if (!self || !path || !_mounted())
        co_return;
    auto asking = _ui.reference(*path);
    const std::optional<RefDraft> draft = co_await std::move(asking);
    if (!self || !draft || !_mounted())
        co_return;
    const QString projectId = _project.id;
    const QString file = *path;
    const QString note = draft->note.trimmed();
    const QString title = draft->title.trimmed();
    auto acting = _action(
        [projectId, file, note, title]() -> QCoro::Task<void> {
            return replyIgnored(TrelkApi::addRef(projectId, file, note, title));
        },
        QStringLiteral("Эталон сохранён — агент увидит его в задании"));
    co_await std::move(acting);
}

QList<MockupScreenState::Chip> MockupScreenState::_componentChips() const
{
    QList<Chip> chips;
    const MockupService &service = _service();
    for (const Json &entry : _components) {
        const Json component = json::object(entry, "component");
        const Json approved = json::object(entry, "approved");
        const Json latest = json::object(entry, "latest");
        Chip chip;
        chip.componentId = json::scalarText(component, "id");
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
        chip.label = chip.building ? name : chip.mark + QLatin1Char(' ') + name;
        chip.selected = chip.componentId == _component;
        chips << chip;
    }
    return chips;
}

QCoro::Task<void> MockupScreenState::chooseNoComponent()
{
    _noComponent = true;
    _component.clear();
    notifyChanged();
    auto loading = _load();
    co_await std::move(loading);
}
