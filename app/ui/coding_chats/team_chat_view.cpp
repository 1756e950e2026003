/*
 * Builds the chat screen and keeps it in step with TeamChatState. User actions go to the state,
 * whose change notice runs _refresh(), which brings the title, error, messages, input, contacts
 * and hints up to date. The widgets are built first, then connected, then filled, and the first
 * load waits for the event loop. Work that outlasts a click runs in detached coroutines holding a
 * QPointer to the view, because the view may be closed meanwhile.
 */
#include "ui/coding_chats/team_chat_view.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/error_info.h"
#include "ui/coding_chats/team_chat_bubbles.h"
#include "ui/coding_chats/team_chat_group_dialog.h"
#include "ui/coding_chats/team_chat_state.h"
#include "ui/common/app_style.h"
#include "ui/common/divider.h"
#include "ui/common/elided_label.h"
#include "ui/common/error_notice.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/snack_bar.h"
#include "ui/projects/project_screen_state.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QAbstractTextDocumentLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The input: Enter sends, Shift+Enter breaks the line.
class ChatInput : public QPlainTextEdit {
public:
    ChatInput(std::function<void()> submit, QWidget *parent) : QPlainTextEdit(parent), _submit(std::move(submit)) {}

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // The keypad's Enter counts too. Only Shift is looked at, so Ctrl+Enter also sends.
        // Returning without the base call keeps a line break out of the text.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & Qt::ShiftModifier)) {
            _submit();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    std::function<void()> _submit;
};

// The messages: a pointing hand over links and attachments; the context menu copies a message's text.
class MessageList : public QListView {
public:
    using QListView::QListView;
    // Set by _buildMessages() and not owned here; while it is null the cursor stays an arrow.
    TeamChatBubbleDelegate *bubbles = nullptr;

protected:
    // A list view lays its rows out again only when its height changes; bubbles wrap by the width, so
    // a narrower list places its rows anew at once, or each row would start where the old heights put it.
    void resizeEvent(QResizeEvent *event) override
    {
        QListView::resizeEvent(event);
        // A change of height alone is left to the base class, which saves laying out the rows
        // again.
        if (event->size().width() != event->oldSize().width())
            doItemsLayout();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        bool active = false;
        if (index.isValid() && bubbles) {
            // The option is filled as for painting and given the row's rectangle, so the delegate
            // works out the same layout as the one on screen and the hit areas match it.
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            option.rect = visualRect(index);
            const auto layout = bubbles->layoutOf(option, index);
            active = layout.chip.contains(event->position().toPoint())
                     || !bubbles->linkAt(option, index, event->position().toPoint()).isEmpty();
        }
        viewport()->setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
        QListView::mouseMoveEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // Over empty space the index is invalid and its text empty, so no menu opens; the same
        // holds for a message without text.
        const QModelIndex index = indexAt(event->pos());
        const QString body = index.data(Qt::DisplayRole).toString();
        if (body.trimmed().isEmpty())
            return;
        QMenu *menu = new QMenu(this);
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(QStringLiteral("Скопировать текст"), menu,
                        Telemetry::on(QStringLiteral("chat.copy"), [body] { QGuiApplication::clipboard()->setText(body); }));
        menu->popup(event->globalPos());
    }
};

// The arguments are taken by value and so live as long as the coroutine. The view is used
// unchecked before the first await, where the caller still holds it, and is tested after that.
QCoro::Task<void> openAttachment(QPointer<TeamChatView> view, ChatMessage message)
{
    auto downloading = view->state()->download(message);
    const std::optional<QString> file = co_await std::move(downloading);
    // Without an installed preview hook the file is downloaded but nothing opens.
    if (!view || !file || !TeamChatView::hooks().showFilePreview.installed())
        co_return;
    auto previewing = TeamChatView::hooks().showFilePreview(view.data(), message.fileName, *file);
    co_await std::move(previewing);
}

// The dialog works on its own copy of the members, so contacts reloaded while it is open do not
// alter it.
QCoro::Task<void> createGroup(QPointer<TeamChatView> view, QList<ChatMember> members)
{
    auto asking = showChatGroupDialog(appNavigator(), std::move(members));
    const std::optional<ChatGroupChoice> choice = co_await std::move(asking);
    if (!view || !choice)
        co_return;
    auto creating = view->state()->createGroup(choice->name, choice->memberIds);
    co_await std::move(creating);
}

} // namespace

// One set of hooks shared by the views, made on the first call and returned by reference so that
// it can be filled in from outside.
TeamChatView::Hooks &TeamChatView::hooks()
{
    static Hooks installed;
    return installed;
}

TeamChatView::TeamChatView(Project project, ProjectScreenState *screen, QWidget *parent)
    : QWidget(parent), _state(new TeamChatState(std::move(project), this))
{
    setObjectName(QStringLiteral("teamChat"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _buildContacts(row);

    auto *conversation = new QWidget(this);
    auto *column = new QVBoxLayout(conversation);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _title = new QLabel(conversation);
    _title->setObjectName(QStringLiteral("chat.title"));
    _title->setTextFormat(Qt::PlainText);
    _title->setFont(sizedFont(font(), 16, QFont::DemiBold));
    _title->setContentsMargins(16, 12, 16, 10);
    column->addWidget(_title);
    // The error notice is made when there is an error to show: it is a dozen styled widgets.
    _column = column;
    _buildMessages(conversation, column);

    // The command hints are made when the first are shown.
    _hintsRow = new QHBoxLayout;
    _hintsRow->setContentsMargins(12, 8, 12, 0);
    column->addLayout(_hintsRow);
    const std::function<void()> send = _buildInput(conversation, column);
    row->addWidget(conversation, 1);
    _bindControls(screen, send);

    // Nothing has signalled a change yet, so the height and the contents are set once by hand.
    // Both calls need the widgets built above.
    _fitInput();
    _refresh();
    // The loads begin once the view is on screen rather than inside its construction.
    const QPointer<TeamChatState> state = _state;
    QTimer::singleShot(0, _state, [state] {
        if (state)
            state->start();
    });
}

// Makes just the empty scrolling column; _rebuildContacts() fills it.
void TeamChatView::_buildContacts(QHBoxLayout *row)
{
    auto *contactsScroll = new QScrollArea(this);
    contactsScroll->setObjectName(QStringLiteral("chat.contacts"));
    contactsScroll->setFixedWidth(contactsWidth);
    contactsScroll->setWidgetResizable(true);
    contactsScroll->setFrameShape(QFrame::NoFrame);
    contactsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _contactsBox = new QWidget(contactsScroll);
    _contacts = new QVBoxLayout(_contactsBox);
    _contacts->setContentsMargins(0, 8, 0, 8);
    _contacts->setSpacing(2);
    contactsScroll->setWidget(_contactsBox);
    row->addWidget(contactsScroll);
    row->addWidget(new Divider(Qt::Vertical, this));
}

void TeamChatView::_buildMessages(QWidget *conversation, QVBoxLayout *column)
{
    _body = new QStackedWidget(conversation);
    _model = new TeamChatMessageModel(this);
    _delegate = new TeamChatBubbleDelegate(this);
    auto *list = new MessageList(_body);
    list->bubbles = _delegate;
    _list = list;
    _list->setObjectName(QStringLiteral("chat.messages"));
    _list->setModel(_model);
    _list->setItemDelegate(_delegate);
    // A long message laid out off the thread changes its height; a list read at its end stays there.
    connect(_delegate, &TeamChatBubbleDelegate::laidOut, this, [this] {
        // Within 4 px of the bottom counts as being at the end. The scroll is queued, so it runs
        // from the event loop after this signal has been handled.
        QScrollBar *bar = _list->verticalScrollBar();
        if (bar->value() >= bar->maximum() - 4)
            QMetaObject::invokeMethod(_list, &QListView::scrollToBottom, Qt::QueuedConnection);
    });
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFocusPolicy(Qt::NoFocus);
    // With this mode the scroll bar counts pixels rather than rows, which the 4 px tolerance
    // relies on, and a tall bubble can be scrolled through gradually.
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setResizeMode(QListView::Adjust);
    _list->setFrameShape(QFrame::NoFrame);
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change over links.
    _list->setMouseTracking(true);
    _list->viewport()->setAutoFillBackground(false);
    auto *empty = new QLabel(QStringLiteral("Сообщений пока нет"), _body);
    empty->setObjectName(QStringLiteral("chat.empty"));
    empty->setAlignment(Qt::AlignCenter);
    setStyleRole(empty, "role", QStringLiteral("muted"));
    // The order matters: _showMessages() picks page 0 for this label and page 1 for the list.
    _body->addWidget(empty);
    _body->addWidget(_list);
    column->addWidget(_body, 1);
    column->addWidget(new Divider(Qt::Horizontal, conversation));
}

// Gives the send action: Enter in the input and the button share it.
std::function<void()> TeamChatView::_buildInput(QWidget *conversation, QVBoxLayout *column)
{
    auto *inputRow = new QHBoxLayout;
    inputRow->setContentsMargins(12, 8, 12, 10);
    inputRow->setSpacing(8);
    const QPointer<TeamChatState> state = _state;
    const auto send = Telemetry::on(QStringLiteral("chat.send"), [state] {
        if (state)
            runDetached(state->send(), "team chat send");
    });
    _input = new ChatInput(send, conversation);
    _input->setObjectName(QStringLiteral("chat.input"));
    // Tab goes on to the next control instead of putting a tab character into the message.
    _input->setTabChangesFocus(true);
    _input->setFont(sizedFont(font(), 14));
    inputRow->addWidget(_input, 1);
    _send = new QPushButton(conversation);
    _send->setObjectName(QStringLiteral("chat.send"));
    setPlainToolTip(_send, QStringLiteral("Отправить"));
    _send->setIcon(trelkIcon(TrelkIcon::Send, TrelkTokens::of(palette()).onAccent(), 20));
    _send->setIconSize(QSize(20, 20));
    _send->setFixedSize(40, 40);
    setStyleRole(_send, "variant", QStringLiteral("filled"));
    // Aligned to the bottom, the button stays beside the last line as the input grows.
    inputRow->addWidget(_send, 0, Qt::AlignBottom);
    column->addLayout(inputRow);
    return send;
}

void TeamChatView::_bindControls(ProjectScreenState *screen, const std::function<void()> &send)
{
    const QPointer<TeamChatState> state = _state;
    connect(_send, &QPushButton::clicked, this, send);
    // The editor feeds the state here and the state feeds the editor through inputReplaced below;
    // setInput() ignores unchanged text.
    connect(_input, &QPlainTextEdit::textChanged, this, [this] { _state->setInput(_input->toPlainText()); });
    connect(_input->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { _fitInput(); });
    connect(_state, &TeamChatState::inputReplaced, this, [this](const QString &text) {
        // Keeps textChanged from sending the text back to the state it came from. Only the
        // editor's own signals are blocked, so the document layout still reports its new size and
        // the height is fitted.
        const QSignalBlocker quiet(_input);
        _input->setPlainText(text);
        _input->moveCursor(QTextCursor::End);
    });
    connect(_state, &TeamChatState::failed, this, [this](const QString &text) { showSnackBar(this, text); });
    connect(_state, &Notifier::changed, this, &TeamChatView::_refresh);
    _delegate->setOnAttachment(Telemetry::onArg<int>(QStringLiteral("chat.attachment"), [this](int row) { _openAttachment(row); }));
    // Without a screen there is nobody to ask for a reload, and the chat loads on its own
    // occasions only.
    if (screen)
        connect(&screen->events(), &ProjectScreenEvents::chatReloadRequested, _state, [state] {
            if (state)
                runDetached(state->load(), "team chat messages");
        });
}

// Makes the input as tall as its text, from one line to four. With 2 lines, a line spacing of 17,
// a margin of 4 and a frame of 1, the extra is 8 + 2 + 16 = 26 and the height 34 + 26 = 60.
void TeamChatView::_fitInput()
{
    const QFontMetrics metrics(_input->font());
    // The plain text layout measures its height in lines.
    const int lines = std::clamp(int(std::ceil(_input->document()->documentLayout()->documentSize().height())), 1, 4);
    // The style's padding (7 px above and below) and border come on top of the lines.
    const int frame = int(std::ceil(_input->document()->documentMargin() * 2)) + 2 * _input->frameWidth() + 16;
    // Below four lines the text fits, so a scroll bar would only take width; from four lines on it
    // may appear.
    _input->setVerticalScrollBarPolicy(lines < 4 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    _input->setFixedHeight(lines * metrics.lineSpacing() + frame);
}

// Runs on each change notice and sets everything from the state, without asking what changed. That
// stays cheap because the contacts and hints compare their keys and skip an unchanged list.
void TeamChatView::_refresh()
{
    _title->setText(_state->title());
    if (_state->error().isEmpty()) {
        if (_error)
            _error->hide();
    } else {
        if (!_error) {
            _error = new ErrorNotice(_column->parentWidget());
            _error->setCompact(true);
            // The title has index 0 in the column, so the notice goes right below it. Once made it
            // is hidden and shown again rather than built anew.
            _column->insertWidget(1, _error);
        }
        _error->setError(ErrorSubject::fromText(_state->error()));
        _error->show();
    }
    _showMessages();
    _input->setPlaceholderText(_state->channel() == teamchat::devAgent ? QStringLiteral("Спросите агента или наберите «/» — подскажу команды")
                                                                       : QStringLiteral("Сообщение"));
    _send->setEnabled(!_state->sending());
    _rebuildContacts();
    _refreshHints();
}

void TeamChatView::_showMessages()
{
    QScrollBar *bar = _list->verticalScrollBar();
    // Measured before the model changes, since new rows move the maximum: with a maximum of 1000,
    // a position of 997 is at the end and 990 is not. An empty list counts as at the end, so a
    // channel just opened starts at its newest message.
    const bool atEnd = _model->rowCount() == 0 || bar->value() >= bar->maximum() - 4;
    const int before = _model->rowCount();
    _model->setMessages(_state->messages(), _state->userId());
    _body->setCurrentIndex(_state->messages().isEmpty() ? 0 : 1);
    // With the same number of rows the position is left alone. The scroll is queued so that the
    // list can lay out the new rows first.
    if (atEnd && _model->rowCount() != before)
        QMetaObject::invokeMethod(_list, &QListView::scrollToBottom, Qt::QueuedConnection);
}

void TeamChatView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // Icons and marks are drawn in the theme's colours.
    _send->setIcon(trelkIcon(TrelkIcon::Send, TrelkTokens::of(palette()).onAccent(), 20));
    // The entries hold colours from the time they were made. Clearing the key makes _refresh()
    // build them again although the contacts are the same.
    _contactsKey.clear();
    // An empty key would equal that of an empty list of hints and pass for unchanged, so a lone
    // line break is used to get past the comparison.
    _hintsKey = QStringLiteral("\n");
    _refresh();
}

void TeamChatView::_createGroup() { runDetached(createGroup(this, _state->members()), "team chat group"); }

void TeamChatView::_openAttachment(int row)
{
    // The row comes from the delegate, so it is checked against the model as it is now before a
    // message is read.
    if (row < 0 || row >= _model->rowCount())
        return;
    // The coroutine keeps its own copy of the message, so a model refilled during the download
    // does not affect it.
    runDetached(openAttachment(this, _model->messageAt(row)), "team chat attachment");
}
