/*
 * Turns taps on elements and on the team's accept or reject buttons into platform calls, then
 * selects the version again so that the notes are read anew. The notes come from the selected
 * version's `_detail` record, which `pinAt` searches for an existing note and `commentTexts`
 * groups by element. Work that spans an await holds a QPointer to the state and checks it before
 * going on, since the state may vanish while a dialog or request is pending.
 */
#include "ui/prototypes/mockup_screen_state_pins.h"

#include "core/app_error.h"
#include "services/platform_client/trelk_api.h"
#include "services/prototypes/mockup_service.h"
#include "ui/prototypes/mockup_screen_state.h"
#include "ui_kit/catalog.h"
#include "ui_kit/document.h"

#include <QPointer>

namespace {

// The platform's reply is not needed: the tab reads the version again.
QCoro::Task<void> replyIgnored(QCoro::Task<Json> task) { (void)co_await std::move(task); }

} // namespace

const QString MockupScreenPins::deleteAnswer = QString(QChar(0)) + QStringLiteral("delete");

QCoro::Task<void> MockupScreenPins::moderate(Mockup mockup, QString pinId, bool accept)
{
    const QPointer<MockupScreenState> self(&_state);
    const QString projectId = _state._project.id;
    const QString status = accept ? QStringLiteral("accepted") : QStringLiteral("rejected");
    // Copies: a lambda of a coroutine that captures its parameters is miscompiled by g++ 12.
    const QString mockupId = mockup.id;
    const QString pin = pinId;
    auto acting = _state._action(
        [projectId, mockupId, pin, status]() -> QCoro::Task<void> {
            return replyIgnored(TrelkApi::moderatePin(projectId, mockupId, pin, status));
        },
        accept ? QStringLiteral("Замечание уйдёт агенту следующим кругом") : QStringLiteral("Замечание отклонено"));
    co_await std::move(acting);
    if (!self || !_state._mounted())
        co_return;
    // Selecting the version again brings the new status into the record that the notes are read
    // from.
    auto selecting = _state._select(mockupId);
    co_await std::move(selecting);
}

// Needs both the "blocks" format and a target, since opening a pin in place means highlighting an
// element.
bool MockupScreenPins::pinOpens(const Mockup &mockup, const Pin &pin) const
{
    return mockup.format == QLatin1String("blocks") && !pin.target.isEmpty();
}

QCoro::Task<void> MockupScreenPins::pinAt(QString elementId)
{
    const QPointer<MockupScreenState> self(&_state);
    std::optional<MockupDoc> document;
    if (const std::shared_ptr<const MockupDoc> read = _state._document())
        document = *read;
    QString screen = _state._pane.screenId();
    // No screen chosen yet means the document's first one, so a new note is sent with a screen id
    // whenever the document has screens.
    if (document && screen.isEmpty())
        screen = document->screens.empty() ? QString() : document->screens.front().id;

    std::optional<Json> existing;
    // Rejected notes don't count, so an element whose only note was rejected gets a new one. The
    // loop doesn't stop at a match: with two open notes on one element, the later in the list is
    // edited.
    if (_state._detail)
        for (const Json &pin : json::array(*_state._detail, "pins"))
            if (pin.is_object() && json::scalarText(pin, "target") == elementId && json::scalarText(pin, "status") != QLatin1String("rejected"))
                existing = pin;
    // A client may change only their own note; the team may change any. For a client, another
    // author's note opens read-only.
    const bool writable = !existing || !_state._isClient() || json::scalarText(*existing, "author_id") == _state._userId;

    // The element id stands in as the title's source when the document can't be read or doesn't
    // hold the element.
    QString type = elementId;
    if (document)
        if (const std::optional<MockupPlace> place = document->locate(elementId))
            type = place->node->type;
    const QString title = _state._services.catalog ? _state._services.catalog->titleOf(type) : type;
    QStringList line{title, QStringLiteral("экран ") + screen};
    if (existing && !json::scalarText(*existing, "author").isEmpty())
        line << json::scalarText(*existing, "author");

    NoteAsk ask;
    ask.title = existing ? QStringLiteral("Замечание") : QStringLiteral("Замечание к элементу");
    ask.line = line.join(QStringLiteral(" · "));
    ask.text = existing ? json::scalarText(*existing, "text") : QString();
    ask.writable = writable;
    ask.existing = existing.has_value();
    // The note belongs to the version it was written on, whatever a reload selects while the dialog is open.
    const QString projectId = _state._project.id;
    const QString mockupId = _state._selectedId;
    auto asking = _state._ui.note(ask);
    const std::optional<QString> answer = co_await std::move(asking);
    // An empty answer counts as a cancel, so clearing the field doesn't delete the note; deletion
    // needs `deleteAnswer`. An answer to a read-only note is dropped too.
    if (!self || !answer || answer->isEmpty() || !writable)
        co_return;
    try {
        if (*answer == deleteAnswer) {
            if (!existing)
                co_return;
            auto deleting = TrelkApi::deletePin(projectId, mockupId, json::scalarText(*existing, "id"));
            co_await std::move(deleting);
            if (!self)
                co_return;
            if (_state._selectedId == mockupId) {
                auto selecting = _state._select(mockupId);
                co_await std::move(selecting);
            }
            if (self && _state._mounted())
                _state._snack(QStringLiteral("Замечание удалено"));
            co_return;
        }
        // Unchanged text sends no request, and the pin mode stays on.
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
        // Read again only where it shows: another version chosen since stays chosen.
        if (_state._selectedId == mockupId) {
            auto selecting = _state._select(mockupId);
            co_await std::move(selecting);
        }
        if (!self || !_state._mounted())
            co_return;
        // The pin mode ends only after a successful save; after an error it stays on, so the
        // element can be tapped again.
        _state._pane.setPinMode(false);
        _state._snack(existing ? QStringLiteral("Замечание обновлено") : QStringLiteral("Замечание отправлено команде"));
    } catch (const std::exception &error) {
        if (self && _state._mounted())
            _state._snack(failureText(error));
    }
}

QString MockupScreenPins::firstScreenCaption(const MockupDoc &document)
{
    if (document.screens.empty())
        return {};
    QString caption = QStringLiteral("Первый экран — «") + document.screens.front().title + QStringLiteral("»");
    // The count appears from two screens up: three screens starting with "Вход" give "Первый экран
    // — «Вход» · экранов: 3".
    if (document.screens.size() >= 2)
        caption += QStringLiteral(" · экранов: ") + QString::number(document.screens.size());
    return caption;
}

// Several notes on one element gather in one list, in the record's order. Rejected notes and those
// without a target or text are left out, and no loaded record gives an empty map.
QHash<QString, QStringList> MockupScreenPins::commentTexts() const
{
    QHash<QString, QStringList> texts;
    if (!_state._detail)
        return texts;
    for (const Json &pin : json::array(*_state._detail, "pins")) {
        if (!pin.is_object() || json::scalarText(pin, "status") == QLatin1String("rejected"))
            continue;
        const QString target = json::scalarText(pin, "target");
        const QString text = json::scalarText(pin, "text");
        if (!target.isEmpty() && !text.isEmpty())
            texts[target] << text;
    }
    return texts;
}
