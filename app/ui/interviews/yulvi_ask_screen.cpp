/*
 * Draws a chat with the assistant and swaps it for a room view while a voice talk is on. Questions
 * and the voice button go to the YulviAskState, which does the network work and reports back
 * through signals: a change runs _refresh, an added message scrolls the list down, a failure opens
 * a snack bar. _refresh can run any number of times, since it adds just the messages not yet drawn
 * and builds the room view once per talk. Colours baked into sheets and icons are renewed by
 * _paintColours when the theme changes.
 */
#include "ui/interviews/yulvi_ask_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/meetings/sfu_conference.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/back_button.h"
#include "ui/common/icons.h"
#include "ui/common/markdown_view.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"
#include "ui/interviews/yulvi_ask_state.h"
#include "ui/interviews/yulvi_panel.h"
#include "ui/meetings/room_icons.h"
#include "ui/meetings/sfu_room_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int bubbleWidth = 640;

QString actionSheet(bool ok)
{
    const TrelkTokens tokens = TrelkTokens::current();
    return QStringLiteral("QLabel { color: %1; background: %2; }").arg(ok ? TrelkTokens::success().name() : tokens.dangerText().name(), tokens.fill().name());
}

QString userTextSheet()
{
    const TrelkTokens tokens = TrelkTokens::current();
    return QStringLiteral("QLabel { color: %1; background: %2; }").arg(tokens.onAccent().name(), tokens.accent().name());
}

// Makes the full-width row of one message. It is built once and not updated later, apart from the
// colour sheets, which _paintColours finds again through the object names "userText" and
// "actionLine".
QWidget *bubbleOf(const YulviAskState::Message &message, QWidget *parent)
{
    const bool mine = message.role == QLatin1String("user");
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    // The panel gets a function instead of a colour, and the function reads the current theme at
    // each call, so nothing here has to be repainted by hand after a switch. The role is captured
    // by value because the message may be gone by then.
    auto *bubble = new YulviPanel([mine] { return mine ? TrelkTokens::current().accent() : TrelkTokens::current().fill(); }, 12, row);
    bubble->setObjectName(mine ? QStringLiteral("userBubble") : QStringLiteral("assistantBubble"));
    bubble->setMaximumWidth(bubbleWidth);
    auto *column = new QVBoxLayout(bubble);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);
    if (mine) {
        QLabel *text = plainLabel(message.content, 14, bubble);
        text->setObjectName(QStringLiteral("userText"));
        // Its own background, so that what it stands on is what it is read against.
        text->setStyleSheet(userTextSheet());
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(text);
    } else {
        column->addWidget(new MarkdownView(message.content, bubble));
        for (const Json &action : message.actions) {
            const bool ok = json::boolean(action, "ok");
            QLabel *said = plainLabel((ok ? QStringLiteral("✓ ") : QStringLiteral("✗ ")) + json::scalarText(action, "say"), 12, bubble);
            said->setObjectName(QStringLiteral("actionLine"));
            // The outcome is kept on the label, as _paintColours has no message at hand and needs
            // it to choose between the success and the error colour.
            said->setProperty("tone", ok ? QStringLiteral("ok") : QStringLiteral("failed"));
            said->setStyleSheet(actionSheet(ok));
            column->addWidget(said);
        }
    }
    // As wide as its text, at most 640, at its own side.
    bubble->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // The stretch takes the spare width on the opposite side: before the bubble for the user,
    // which pushes it right, and after it for the assistant.
    if (mine)
        line->addStretch(1);
    line->addWidget(bubble, 0);
    if (!mine)
        line->addStretch(1);
    return row;
}

} // namespace

YulviAskScreen::YulviAskScreen(QString kind, QString id, QString title, QWidget *parent)
    : YulviAskScreen(std::move(kind), std::move(id), std::move(title), SfuConference::instance(), parent)
{
}

YulviAskScreen::YulviAskScreen(QString kind, QString id, QString title, SfuConference &room, QWidget *parent)
    : QWidget(parent), _state(new YulviAskState(std::move(kind), std::move(id), std::move(title), room, this))
{
    const TrelkTokens tokens = TrelkTokens::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(this);
    // As high with "Голосом" as without it, in the room.
    bar->setMinimumHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 10, 16, 10);
    // Closing the page leaves the voice room, if it is in one.
    barRow->addWidget(backButton(this, bar));
    QLabel *heading = plainLabel(QStringLiteral("Спросить Юльви"), 18, bar, false);
    heading->setFont(sizedFont(heading->font(), 18, QFont::DemiBold));
    barRow->addWidget(heading);
    barRow->addStretch(1);
    _voice = new QPushButton(roomIcon(RoomIcon::mic, tokens.mainText(), 18), QStringLiteral("Голосом"), bar);
    _voice->setObjectName(QStringLiteral("yulvi-ask.voice"));
    setStyleRole(_voice, "variant", QStringLiteral("tonal"));
    // talk() is a coroutine that nobody awaits here, so it runs detached. It checks for itself
    // whether the state still exists after each wait.
    connect(_voice, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("yulvi-ask.voice"), [this] { runDetached(_state->talk(), "assistant voice"); }));
    barRow->addWidget(_voice);
    column->addWidget(bar);

    // The chat is page 0. _refresh adds the room view behind it during a talk and goes back to
    // index 0 afterwards, so no other page may be put in front of the chat.
    _pages = new QStackedWidget(this);
    auto *chat = new QWidget(_pages);
    auto *chatColumn = new QVBoxLayout(chat);
    chatColumn->setContentsMargins(16, 4, 16, 12);
    chatColumn->setSpacing(10);
    QLabel *subject = plainLabel(_state->subjectLine(), 13, chat);
    subject->setObjectName(QStringLiteral("subjectLine"));
    setStyleRole(subject, "role", QStringLiteral("muted"));
    chatColumn->addWidget(subject);
    _scroll = new QScrollArea(chat);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *messages = new QWidget(_scroll);
    _list = new QVBoxLayout(messages);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(10);
    _example = plainLabel(QStringLiteral("Например: «Что решили по оплате?», «Кто что обещал к пятнице?», «Поставь Вере проверить отчёт на завтра в 4»."), 13, messages);
    _example->setObjectName(QStringLiteral("example"));
    setStyleRole(_example, "role", QStringLiteral("muted"));
    // The order in this layout is the example, the bubbles, the thinking line and the stretch.
    // Bubbles are inserted in front of the thinking line, which therefore stays under the last
    // message.
    _list->addWidget(_example);
    _thinking = plainLabel(QStringLiteral("Юльви думает…"), 13, messages);
    _thinking->setObjectName(QStringLiteral("thinking"));
    setStyleRole(_thinking, "role", QStringLiteral("muted"));
    _list->addWidget(_thinking);
    _list->addStretch(1);
    _scroll->setWidget(messages);
    chatColumn->addWidget(_scroll, 1);
    auto *input = new QWidget(chat);
    auto *inputRow = new QHBoxLayout(input);
    inputRow->setContentsMargins(0, 0, 0, 0);
    inputRow->setSpacing(8);
    _question = new QLineEdit(input);
    _question->setObjectName(QStringLiteral("question"));
    _question->setPlaceholderText(QStringLiteral("Вопрос Юльви…"));
    // Enter and the button share one telemetry name and one handler. Both are disabled during a
    // request, and the state refuses a second question by itself as well.
    connect(_question, &QLineEdit::returnPressed, this, Telemetry::on(QStringLiteral("yulvi-ask.send"), [this] { _send(); }));
    inputRow->addWidget(_question, 1);
    _sendButton = new QPushButton(trelkIcon(TrelkIcon::Send, tokens.onAccent(), 18), QString(), input);
    _sendButton->setObjectName(QStringLiteral("yulvi-ask.send"));
    setPlainToolTip(_sendButton, QStringLiteral("Отправить"));
    setStyleRole(_sendButton, "variant", QStringLiteral("filled"));
    connect(_sendButton, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("yulvi-ask.send"), [this] { _send(); }));
    inputRow->addWidget(_sendButton);
    chatColumn->addWidget(input);
    _pages->addWidget(chat);
    column->addWidget(_pages, 1);

    _paintColours();
    connect(_state, &Notifier::changed, this, &YulviAskScreen::_refresh);
    // The state sends changed before appended, so the new bubble is already in the list when the
    // scroll is planned.
    connect(_state, &YulviAskState::appended, this, &YulviAskScreen::_down);
    connect(_state, &YulviAskState::failed, this, [this](const QString &text) { showSnackBar(this, text); });
    // The state sends nothing by itself at the start, so the first pass is made by hand; it hides
    // the thinking line and leaves the example in view.
    _refresh();
}

void YulviAskScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Such an event can arrive while the constructor is still building the widgets. The send
    // button is created after the voice button, so once it is there _paintColours can use both.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && _sendButton)
        _paintColours();
}

void YulviAskScreen::_paintColours()
{
    const TrelkTokens tokens = TrelkTokens::current();
    // The texts on their own backgrounds carry the theme's colours in their sheets.
    const QString own = userTextSheet();
    // A sheet that is already right is left alone, since setting one makes Qt style and lay out
    // the label again.
    for (QLabel *text : findChildren<QLabel *>(QStringLiteral("userText")))
        if (text->styleSheet() != own)
            text->setStyleSheet(own);
    for (QLabel *said : findChildren<QLabel *>(QStringLiteral("actionLine"))) {
        const QString sheet = actionSheet(said->property("tone").toString() == QLatin1String("ok"));
        if (said->styleSheet() != sheet)
            said->setStyleSheet(sheet);
    }
    // Icons are drawn in a fixed colour, so a new theme needs new ones.
    _voice->setIcon(roomIcon(RoomIcon::mic, tokens.mainText(), 18));
    _sendButton->setIcon(trelkIcon(TrelkIcon::Send, tokens.onAccent(), 18));
}

QString YulviAskScreen::trackKey() const
{
    return _state->trackKey();
}

void YulviAskScreen::_send()
{
    // The field is emptied only when the state took the question. After a blank text or during a
    // request send() returns false and the typed text stays.
    if (_state->send(_question->text()))
        _question->clear();
}

void YulviAskScreen::_appendBubbles()
{
    QWidget *messages = _scroll->widget();
    // Only the new messages are added; those shown stay as they are.
    const QList<YulviAskState::Message> &all = _state->messages();
    // _shown counts the bubbles already drawn and works as an index because messages are only ever
    // appended. With 2 drawn and 3 messages, just index 2 is built. The position of the thinking
    // line is asked for on each turn, as every insertion moves it down by one.
    for (; _shown < all.size(); ++_shown)
        _list->insertWidget(_list->indexOf(_thinking), bubbleOf(all[_shown], messages));
}

// Brings all widgets in line with the state, whatever changed. It depends on nothing but the
// state, _shown and _roomView, so repeated calls without a change do no harm.
void YulviAskScreen::_refresh()
{
    const bool busy = _state->busy();
    _appendBubbles();
    _example->setVisible(_state->messages().isEmpty());
    _thinking->setVisible(busy);
    _question->setEnabled(!busy);
    _sendButton->setEnabled(!busy);
    // The talk can be started only from outside the room, and not while a question or a join is
    // under way, as both set the same busy flag.
    _voice->setVisible(!_state->inRoom());
    _voice->setEnabled(!busy);
    // A non-null _roomView means that the view for this talk exists, so further refreshes during
    // the talk don't build a second one.
    if (_state->inRoom() && !_roomView) {
        // The callback holds the state itself, not the screen, and hangUp() runs detached; the
        // view goes away later, when the state reports that the room is left.
        YulviAskState *state = _state;
        const auto hangUp = [state] { runDetached(state->hangUp(), "assistant hang up"); };
        _roomView = new SfuRoomView({std::nullopt, _state->roomTitle(), hangUp, hangUp, nullptr, nullptr, nullptr}, _state->room(), _pages);
        _pages->addWidget(_roomView);
        _pages->setCurrentWidget(_roomView);
    } else if (!_state->inRoom() && _roomView) {
        // The chat is brought to the front first. The view may still be handling the click that
        // hung up, so its deletion waits for the event loop, while the pointer is cleared at once
        // so that the next talk gets a new view.
        _pages->setCurrentIndex(0);
        _roomView->deleteLater();
        _roomView = nullptr;
    }
}

void YulviAskScreen::_down()
{
    // After the next frame, when the list has its new height.
    QPointer<QScrollArea> scroll = _scroll;
    // The maximum is read inside the callback, because before the layout pass it would still be
    // that of the old height. A timer bound to this screen doesn't fire once the screen is
    // destroyed, and the guarded pointer covers the scroll area.
    QTimer::singleShot(0, this, [scroll] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    });
}
