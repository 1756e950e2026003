// The editor's screens: adding, renaming, deleting and their order.
#include "ui/prototypes/mockup_editor_state_screens.h"

#include "core/app_error.h"
#include "ui/prototypes/mockup_editor_state.h"

#include <QPointer>

#include <algorithm>

namespace {

// Clears the transitions to one screen throughout a subtree, both the node's own and those of its
// items.
void scrub(MockupNode &node, const QString &screenId)
{
    if (node.goTo == screenId)
        node.goTo.clear();
    const auto links = node.props.find("links");
    // Entries are blanked, not erased, because a link belongs to the item at the same position:
    // removing b from ["a", "b", "c"] must leave ["a", "", "c"].
    if (links != node.props.end() && links->is_array())
        for (Json &entry : *links)
            if (entry.is_string() && json::toQString(entry) == screenId)
                entry = "";
    for (MockupNode &child : node.children)
        scrub(child, screenId);
}

} // namespace

// Starts from the count plus one and skips ids in use: with only "screen-1" and "screen-3" left it
// tries 3, finds it taken and returns "screen-4".
QString MockupEditorScreens::nextScreenId() const
{
    int number = int(_state._doc->screens.size()) + 1;
    while (_state._doc->screenById(QStringLiteral("screen-%1").arg(number)))
        ++number;
    return QStringLiteral("screen-%1").arg(number);
}

QCoro::Task<void> MockupEditorScreens::addScreen()
{
    if (!_state._readError.isEmpty())
        co_return;
    std::optional<Json> chosen;
    if (_dialogs.newScreen) {
        const QPointer<MockupEditorState> self(&_state);
        auto asking = _dialogs.newScreen();
        chosen = co_await std::move(asking);
        // The editor may have been destroyed or closed while the dialog was open.
        if (!self || _state._saving.closed())
            co_return;
    }
    // Chosen after the wait, as the screens may have changed in the meantime.
    const QString id = nextScreenId();
    MockupScreen screen;
    if (chosen && chosen->is_object()) {
        Json copy = *chosen;
        // The template's own id is overwritten before parsing, so using one template twice still
        // gives two distinct screens.
        copy["id"] = json::str(id);
        try {
            screen = MockupScreen::fromJson(copy);
        } catch (const std::exception &error) {
            if (_dialogs.message)
                _dialogs.message(QStringLiteral("Шаблон экрана не читается: ") + failureText(error));
            // A template that fails to parse leaves the document unchanged.
            co_return;
        }
    } else {
        screen.id = id;
        screen.title = QStringLiteral("Новый экран");
        screen.platform = _state.platform();
        screen.root = MockupNode(QStringLiteral("page-") + id, QStringLiteral("page"));
    }
    _state._change([&](MockupDoc &doc) -> std::optional<MockupEditorUndo::Revert> {
        doc.screens.push_back(std::move(screen));
        doc.ensureIds();
        // Undo finds the screen by id, so a changed screen order does not matter.
        return [id](MockupDoc &undone) {
            auto &screens = undone.screens;
            screens.erase(std::remove_if(screens.begin(), screens.end(), [&id](const MockupScreen &s) { return s.id == id; }), screens.end());
        };
    });
    // The selected id belonged to the screen shown before.
    _state._selectedId.clear();
    _state.showScreen(id);
    _state.notifyChanged();
}

QCoro::Task<void> MockupEditorScreens::renameScreen()
{
    const MockupScreen *screen = _state._screen();
    if (!screen || !_dialogs.screenName)
        co_return;
    // Only the id is kept across the wait; the pointer into the screen list could go stale, so the
    // change looks the screen up again.
    const QString screenId = screen->id;
    const QPointer<MockupEditorState> self(&_state);
    auto asking = _dialogs.screenName(screen->title);
    const std::optional<QString> name = co_await std::move(asking);
    if (!self || !name)
        co_return;
    const QString title = name->trimmed();
    _state._change([&](MockupDoc &doc) -> std::optional<MockupEditorUndo::Revert> {
        MockupScreen *named = doc.screenById(screenId);
        // A blank title, an unchanged one or a vanished screen makes no change.
        if (!named || title.isEmpty() || title == named->title)
            return std::nullopt;
        const QString before = named->title;
        named->title = title;
        return [screenId, before](MockupDoc &undone) {
            if (MockupScreen *renamed = undone.screenById(screenId))
                renamed->title = before;
        };
    });
}

QCoro::Task<void> MockupEditorScreens::deleteScreen()
{
    const MockupScreen *screen = _state._screen();
    if (!screen)
        co_return;
    if (_state._doc->screens.size() == 1) {
        if (_dialogs.message)
            _dialogs.message(QStringLiteral("Последний экран удалить нельзя: прототип не бывает пустым"));
        co_return;
    }
    // Id and title are copied because `screen` must not be used after the wait.
    const QString screenId = screen->id;
    const QString title = screen->title.isEmpty() ? screen->id : screen->title;
    if (!_dialogs.confirmDelete)
        co_return;
    const QPointer<MockupEditorState> self(&_state);
    auto asking = _dialogs.confirmDelete(title);
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    if (!_state._change([&](MockupDoc &doc) -> std::optional<MockupEditorUndo::Revert> {
            auto &screens = doc.screens;
            if (std::none_of(screens.begin(), screens.end(), [&](const MockupScreen &s) { return s.id == screenId; }) || screens.size() < 2)
                return std::nullopt; // gone already, or it would leave none
            // The transitions to it are cleared on every other screen: the step keeps the document as it was.
            auto before = std::make_shared<MockupDoc>(doc.copy());
            const auto gone = std::remove_if(screens.begin(), screens.end(), [&](const MockupScreen &s) { return s.id == screenId; });
            screens.erase(gone, screens.end());
            // Runs after the erase, so only the remaining screens are walked.
            for (MockupScreen &kept : screens)
                scrub(kept.root, screenId);
            return [before](MockupDoc &undone) { undone = *before; };
        }))
        co_return;
    _state._selectedId.clear();
    // The shown screen is gone, so the first remaining one takes its place; the size check inside
    // the change is what leaves one to show.
    _state.showScreen(_state._doc->screens.front().id);
    _state.notifyChanged();
}

void MockupEditorScreens::moveScreen(int from, int to)
{
    // `into` counts in the list after the removal, so it is the final position: moving 0 to 2 in
    // [A, B, C, D] gives [B, C, A, D], and shifting 2 to 0 restores it.
    const auto shift = [](MockupDoc &doc, int at, int into) {
        MockupScreen moved = std::move(doc.screens[size_t(at)]);
        doc.screens.erase(doc.screens.begin() + at);
        doc.screens.insert(doc.screens.begin() + into, std::move(moved));
    };
    _state._change([&](MockupDoc &doc) -> std::optional<MockupEditorUndo::Revert> {
        const int count = int(doc.screens.size());
        // The last index is allowed as a destination: after the removal it equals the list's size,
        // and the insert appends.
        if (from == to || from < 0 || to < 0 || from >= count || to >= count)
            return std::nullopt;
        shift(doc, from, to);
        // Everything is captured by value because the undo step outlives this call.
        return [shift, from, to](MockupDoc &undone) {
            if (to < int(undone.screens.size()) && from < int(undone.screens.size()))
                shift(undone, to, from);
        };
    });
}

