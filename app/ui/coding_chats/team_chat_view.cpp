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

constexpr int hintsHeight = 200;

// An entry of the chat's lists: a button that takes focus and is painted again as the mouse enters
// and leaves it.
class ChatListEntry : public QAbstractButton {
public:
    ChatListEntry(const QString &name, const QString &accessible, QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(name);
        setAccessibleName(accessible);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }
};

// One entry of the contacts column: a channel with its icon or a person with an avatar, marked when
// it is the one on show.
class ContactEntry : public ChatListEntry {
public:
    ContactEntry(const QString &name, const QString &detail, std::optional<TrelkIcon> icon, bool selected, QWidget *parent)
        : ChatListEntry(QStringLiteral("contact"), name, parent), _selected(selected)
    {
        const TrelkTokens tokens = TrelkTokens::of(palette());
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 8, 6);
        row->setSpacing(10);
        auto *mark = new QLabel(this);
        mark->setTextFormat(Qt::PlainText);
        mark->setFixedSize(28, 28);
        mark->setAlignment(Qt::AlignCenter);
        const qreal ratio = devicePixelRatioF();
        if (icon) {
            mark->setPixmap(trelkPixmap(*icon, 20, selected ? tokens.accent() : tokens.muted(), ratio));
        } else {
            QPixmap avatar(QSize(28, 28) * ratio);
            avatar.setDevicePixelRatio(ratio);
            avatar.fill(Qt::transparent);
            QPainter painter(&avatar);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tokens.accentSoft());
            painter.drawEllipse(QRectF(0, 0, 28, 28));
            painter.setPen(tokens.accent());
            painter.setFont(sizedFont(font(), 13, QFont::DemiBold));
            const QString letter = name.trimmed().isEmpty() ? QStringLiteral("?") : name.trimmed().left(1).toUpper();
            painter.drawText(QRectF(0, 0, 28, 28), Qt::AlignCenter, letter);
            painter.end();
            mark->setPixmap(avatar);
        }
        row->addWidget(mark, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *title = new ElidedLabel(this);
        title->setObjectName(QStringLiteral("contact.name"));
        title->setFullText(name);
        title->setFont(sizedFont(font(), 14, selected ? QFont::DemiBold : QFont::Normal));
        texts->addWidget(title);
        if (!detail.isEmpty()) {
            auto *under = new ElidedLabel(this);
            under->setFullText(detail);
            under->setFont(sizedFont(font(), 12));
            setStyleRole(under, "role", QStringLiteral("muted"));
            texts->addWidget(under);
        }
        row->addLayout(texts, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const TrelkTokens tokens = TrelkTokens::of(palette());
        if (!_selected && !underMouse() && !hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_selected ? tokens.accentSoft() : tokens.fill());
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 8, 8);
    }

private:
    bool _selected;
};

// One suggested command of the agent's channel.
class HintEntry : public ChatListEntry {
public:
    HintEntry(const ChatCommand &command, QWidget *parent) : ChatListEntry(QStringLiteral("chat.hint"), command.command, parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(10, 5, 10, 5);
        column->setSpacing(1);
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        auto *name = new QLabel(command.command, this);
        name->setTextFormat(Qt::PlainText);
        QFont mono = sizedFont(font(), 13, QFont::Bold);
        mono.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        mono.setStyleHint(QFont::Monospace);
        name->setFont(mono);
        line->addWidget(name);
        if (!command.args.isEmpty()) {
            auto *args = new QLabel(command.args, this);
            args->setTextFormat(Qt::PlainText);
            args->setFont(sizedFont(font(), 13));
            setStyleRole(args, "role", QStringLiteral("muted"));
            line->addWidget(args);
        }
        auto *what = new ElidedLabel(this);
        what->setFullText(QStringLiteral("— ") + command.description);
        what->setFont(sizedFont(font(), 13));
        setStyleRole(what, "role", QStringLiteral("muted"));
        line->addWidget(what, 1);
        column->addLayout(line);
        if (!command.aliases.isEmpty()) {
            auto *aliases = new ElidedLabel(this);
            aliases->setFullText(command.aliases.join(QLatin1Char(' ')));
            aliases->setFont(sizedFont(font(), 11));
            setStyleRole(aliases, "role", QStringLiteral("muted"));
            column->addWidget(aliases);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!underMouse() && !hasFocus())
            return;
        QPainter painter(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TrelkTokens::of(palette()).fill());
        painter.drawRect(rect());
    }
};

// The input: Enter sends, Shift+Enter breaks the line.
class ChatInput : public QPlainTextEdit {
public:
    ChatInput(std::function<void()> submit, QWidget *parent) : QPlainTextEdit(parent), _submit(std::move(submit)) {}

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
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
    TeamChatBubbleDelegate *bubbles = nullptr;

protected:
    // A list view lays its rows out again only when its height changes; bubbles wrap by the width, so
    // a narrower list places its rows anew at once, or each row would start where the old heights put it.
    void resizeEvent(QResizeEvent *event) override
    {
        QListView::resizeEvent(event);
        if (event->size().width() != event->oldSize().width())
            doItemsLayout();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        bool active = false;
        if (index.isValid() && bubbles) {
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
        const QModelIndex index = indexAt(event->pos());
        const QString body = index.data(Qt::DisplayRole).toString();
        if (body.trimmed().isEmpty())
            return;
        QMenu *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(QStringLiteral("Скопировать текст"), menu,
                        Telemetry::on(QStringLiteral("chat.copy"), [body] { QGuiApplication::clipboard()->setText(body); }));
        menu->popup(event->globalPos());
    }
};

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(sizedFont(parent->font(), 12, QFont::DemiBold));
    label->setContentsMargins(12, 10, 8, 2);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

QCoro::Task<void> openAttachment(QPointer<TeamChatView> view, ChatMessage message)
{
    auto downloading = view->state()->download(message);
    const std::optional<QString> file = co_await std::move(downloading);
    if (!view || !file || !TeamChatView::hooks().showFilePreview.installed())
        co_return;
    auto previewing = TeamChatView::hooks().showFilePreview(view.data(), message.fileName, *file);
    co_await std::move(previewing);
}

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

    _fitInput();
    _refresh();
    // The loads begin once the view is on screen rather than inside its construction.
    const QPointer<TeamChatState> state = _state;
    QTimer::singleShot(0, _state, [state] {
        if (state)
            state->start();
    });
}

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
        QScrollBar *bar = _list->verticalScrollBar();
        if (bar->value() >= bar->maximum() - 4)
            QMetaObject::invokeMethod(_list, &QListView::scrollToBottom, Qt::QueuedConnection);
    });
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setResizeMode(QListView::Adjust);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMouseTracking(true);
    _list->viewport()->setAutoFillBackground(false);
    auto *empty = new QLabel(QStringLiteral("Сообщений пока нет"), _body);
    empty->setObjectName(QStringLiteral("chat.empty"));
    empty->setAlignment(Qt::AlignCenter);
    setStyleRole(empty, "role", QStringLiteral("muted"));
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
    inputRow->addWidget(_send, 0, Qt::AlignBottom);
    column->addLayout(inputRow);
    return send;
}

void TeamChatView::_bindControls(ProjectScreenState *screen, const std::function<void()> &send)
{
    const QPointer<TeamChatState> state = _state;
    connect(_send, &QPushButton::clicked, this, send);
    connect(_input, &QPlainTextEdit::textChanged, this, [this] { _state->setInput(_input->toPlainText()); });
    connect(_input->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { _fitInput(); });
    connect(_state, &TeamChatState::inputReplaced, this, [this](const QString &text) {
        const QSignalBlocker quiet(_input);
        _input->setPlainText(text);
        _input->moveCursor(QTextCursor::End);
    });
    connect(_state, &TeamChatState::failed, this, [this](const QString &text) { showSnackBar(this, text); });
    connect(_state, &Notifier::changed, this, &TeamChatView::_refresh);
    _delegate->setOnAttachment(Telemetry::onArg<int>(QStringLiteral("chat.attachment"), [this](int row) { _openAttachment(row); }));
    if (screen)
        connect(&screen->events(), &ProjectScreenEvents::chatReloadRequested, _state, [state] {
            if (state)
                runDetached(state->load(), "team chat messages");
        });
}

void TeamChatView::_fitInput()
{
    const QFontMetrics metrics(_input->font());
    // The plain text layout measures its height in lines.
    const int lines = std::clamp(int(std::ceil(_input->document()->documentLayout()->documentSize().height())), 1, 4);
    // The style's padding (7 px above and below) and border come on top of the lines.
    const int frame = int(std::ceil(_input->document()->documentMargin() * 2)) + 2 * _input->frameWidth() + 16;
    _input->setVerticalScrollBarPolicy(lines < 4 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    _input->setFixedHeight(lines * metrics.lineSpacing() + frame);
}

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
    const bool atEnd = _model->rowCount() == 0 || bar->value() >= bar->maximum() - 4;
    const int before = _model->rowCount();
    _model->setMessages(_state->messages(), _state->userId());
    _body->setCurrentIndex(_state->messages().isEmpty() ? 0 : 1);
    if (atEnd && _model->rowCount() != before)
        QMetaObject::invokeMethod(_list, &QListView::scrollToBottom, Qt::QueuedConnection);
}

void TeamChatView::_rebuildContacts()
{
    // Rebuilt only when what it shows changed.
    QStringList key{_state->channel()};
    for (const ChatMember &member : _state->members())
        key << member.id + QLatin1Char('|') + member.name() + QLatin1Char('|') + member.funcLabel()
                   + (_state->showsMember(member) ? QStringLiteral("*") : QString());
    for (const ChatChannel &group : _state->groups())
        key << group.id + QLatin1Char('|') + group.title;
    const QString joined = key.join(QLatin1Char('\n'));
    if (joined == _contactsKey)
        return;
    _contactsKey = joined;
    while (QLayoutItem *item = _contacts->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QPointer<TeamChatState> state = _state;
    const auto channelEntry = [this, state](const QString &id, const QString &title, std::optional<TrelkIcon> icon) {
        auto *entry = new ContactEntry(title, {}, icon, _state->channel() == id, _contactsBox);
        connect(entry, &QAbstractButton::clicked, entry, Telemetry::on(QStringLiteral("chat.channel"), [state, id, title] {
                    if (state)
                        state->select(id, title);
                }));
        _contacts->addWidget(entry);
    };
    channelEntry(teamchat::general, QStringLiteral("Общий чат"), TrelkIcon::Chat);
    channelEntry(teamchat::internal, QStringLiteral("Внутренний"), TrelkIcon::Lock);
    channelEntry(teamchat::devAgent, QStringLiteral("Агент платформы"), TrelkIcon::Robot);
    if (!_state->members().isEmpty()) {
        _contacts->addWidget(heading(QStringLiteral("Личные"), _contactsBox));
        for (const ChatMember &member : _state->members()) {
            auto *entry = new ContactEntry(member.name(), member.funcLabel(), std::nullopt, _state->showsMember(member), _contactsBox);
            connect(entry, &QAbstractButton::clicked, entry, Telemetry::on(QStringLiteral("chat.dm"), [state, member] {
                        if (state)
                            runDetached(state->openMember(member), "team chat direct channel");
                    }));
            _contacts->addWidget(entry);
        }
    }
    _contacts->addWidget(heading(QStringLiteral("Группы"), _contactsBox));
    for (const ChatChannel &group : _state->groups())
        channelEntry(group.id, group.title, TrelkIcon::Group);
    auto *create = new QPushButton(QStringLiteral("Создать группу"), _contactsBox);
    create->setObjectName(QStringLiteral("chat.group.new"));
    create->setIcon(trelkIcon(TrelkIcon::Group, TrelkTokens::of(palette()).accent(), 18));
    setStyleRole(create, "variant", QStringLiteral("text"));
    connect(create, &QPushButton::clicked, create, Telemetry::on(QStringLiteral("chat.group.new"), [this] { _createGroup(); }));
    _contacts->addWidget(create, 0, Qt::AlignLeft);
    _contacts->addStretch(1);
    // Shown at once: a layout shows new children of a visible parent only on a later pass. Children
    // of a parent not on screen yet show with it, styled once.
    if (!_contactsBox->isVisible())
        return;
    for (int i = 0; i < _contacts->count(); ++i)
        if (QWidget *widget = _contacts->itemAt(i)->widget())
            widget->show();
}

void TeamChatView::_refreshHints()
{
    const QList<ChatCommand> found = _state->suggestions();
    QStringList key;
    for (const ChatCommand &command : found)
        key << command.command;
    const QString joined = key.join(QLatin1Char('\n'));
    if (joined == _hintsKey)
        return;
    _hintsKey = joined;
    if (!_hints && found.isEmpty())
        return;
    if (!_hints) {
        _hints = new QScrollArea(_column->parentWidget());
        _hints->setObjectName(QStringLiteral("chat.hints"));
        _hints->setWidgetResizable(true);
        _hints->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _hints->setMaximumHeight(hintsHeight);
        _hints->setFrameShape(QFrame::StyledPanel);
        _hintsRow->addWidget(_hints);
    }
    _hints->setVisible(!found.isEmpty());
    // A picked entry is still sending its click.
    if (QWidget *old = _hints->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    if (found.isEmpty())
        return;
    auto *box = new QWidget(_hints);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    const QPointer<TeamChatState> state = _state;
    for (const ChatCommand &command : found) {
        auto *entry = new HintEntry(command, box);
        connect(entry, &QAbstractButton::clicked, entry, Telemetry::on(QStringLiteral("chat.pick"), [this, state, command] {
                    if (state)
                        state->pick(command);
                    _input->setFocus();
                }));
        column->addWidget(entry);
    }
    _hints->setWidget(box);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    _hints->setStyleSheet(QStringLiteral("QScrollArea#chat\\.hints { border: 1px solid %1; border-radius: 8px; background: %2; }")
                              .arg(tokens.border().name(), tokens.surface().name()));
    _hints->setFixedHeight(std::min(hintsHeight, box->sizeHint().height() + 2 * _hints->frameWidth() + 2));
}

void TeamChatView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // Icons and marks are drawn in the theme's colours.
    _send->setIcon(trelkIcon(TrelkIcon::Send, TrelkTokens::of(palette()).onAccent(), 20));
    _contactsKey.clear();
    _hintsKey = QStringLiteral("\n");
    _refresh();
}

void TeamChatView::_createGroup() { runDetached(createGroup(this, _state->members()), "team chat group"); }

void TeamChatView::_openAttachment(int row)
{
    if (row < 0 || row >= _model->rowCount())
        return;
    runDetached(openAttachment(this, _model->messageAt(row)), "team chat attachment");
}
