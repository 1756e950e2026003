// The team chat's lists: the contacts column and the agent channel's command hints.
#include "ui/coding_chats/team_chat_view.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/team_chat_state.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/common/icons.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The tallest the hints may get, in pixels; a longer list scrolls inside this height.
constexpr int hintsHeight = 200;

// An entry of the chat's lists: a button that takes focus and is painted again as the mouse enters
// and leaves it.
class ChatListEntry : public QAbstractButton {
public:
    // The subclasses lay labels over the button and its own text stays empty, so the accessible
    // name is what assistive tools have to announce.
    ChatListEntry(const QString &name, const QString &accessible, QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(name);
        setAccessibleName(accessible);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    // The subclasses' paintEvent() reads underMouse(), and a plain widget is not repainted just
    // because the mouse came in; without update() the hover fill could be missing or linger.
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
    // An entry without an icon gets a round avatar with the name's first letter. The colours and
    // the title's weight are fixed here, so a new selection or theme needs a new entry, which
    // _rebuildContacts() makes.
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
            // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 1.5
            // it is 42 by 42, while the drawing below still works in 28 by 28.
            QPixmap avatar(QSize(28, 28) * ratio);
            avatar.setDevicePixelRatio(ratio);
            // A new pixmap's content is undefined; the transparent fill keeps the corners around
            // the circle clear.
            avatar.fill(Qt::transparent);
            QPainter painter(&avatar);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tokens.accentSoft());
            painter.drawEllipse(QRectF(0, 0, 28, 28));
            painter.setPen(tokens.accent());
            painter.setFont(sizedFont(font(), 13, QFont::DemiBold));
            // A name such as "  anna" gives "A"; a blank one gives "?".
            const QString letter = name.trimmed().isEmpty() ? QStringLiteral("?") : name.trimmed().left(1).toUpper();
            painter.drawText(QRectF(0, 0, 28, 28), Qt::AlignCenter, letter);
            // Painting has to end before the label takes the pixmap, which should not be shared
            // while a painter is still active on it.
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
        // Channels pass no detail, so their entries have a single line of text.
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
    // Draws just the background; the labels are child widgets and paint themselves on top of it.
    // Selection wins over hover and focus when the colour is chosen.
    void paintEvent(QPaintEvent *) override
    {
        const TrelkTokens tokens = TrelkTokens::of(palette());
        if (!_selected && !underMouse() && !hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_selected ? tokens.accentSoft() : tokens.fill());
        // The fill is inset by 4 px at the sides and 1 px above and below, so an entry of 200 by
        // 40 gets a rounded area of 192 by 38 and neighbours do not touch.
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 8, 8);
    }

private:
    bool _selected;
};

// One suggested command of the agent's channel.
class HintEntry : public ChatListEntry {
public:
    // The first line holds the command, its arguments and the description; a second line appears
    // just for a command with aliases.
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
        // The families are tried in order, and the style hint steers the choice towards a
        // fixed-width font when none of them is installed.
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
        // The description alone stretches, so it takes the width left over by the command and its
        // arguments.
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

// The label takes its font from the parent but is not placed; the caller adds it to a layout.
QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(sizedFont(parent->font(), 12, QFont::DemiBold));
    label->setContentsMargins(12, 10, 8, 2);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

} // namespace

// _refresh() calls this on the state's change notices, and typing in the input causes those too.
// The key spares the entries from being made anew, and losing hover and focus, when nothing in
// this column differs.
void TeamChatView::_rebuildContacts()
{
    // Rebuilt only when what it shows changed.
    QStringList key{_state->channel()};
    // A member with id 7, name Anna and label QA adds "7|Anna|QA", with a "*" at the end while the
    // direct channel is on show. The star also changes the key when loaded contacts reveal that
    // channel.
    for (const ChatMember &member : _state->members())
        key << member.id + QLatin1Char('|') + member.name() + QLatin1Char('|') + member.funcLabel()
                   + (_state->showsMember(member) ? QStringLiteral("*") : QString());
    for (const ChatChannel &group : _state->groups())
        key << group.id + QLatin1Char('|') + group.title;
    const QString joined = key.join(QLatin1Char('\n'));
    if (joined == _contactsKey)
        return;
    _contactsKey = joined;
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately. The widget is deleted later because a click on an entry can lead back here
    // through select(), while that entry is still sending its signal.
    while (QLayoutItem *item = _contacts->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QPointer<TeamChatState> state = _state;
    // Used for the fixed channels and the groups alike. The id and title are copied into the
    // handler, so a click does not depend on the channel list that was current when the entry was
    // made.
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
    // With no contacts the heading is left out as well, while the groups' heading below stays
    // because the create button belongs under it.
    if (!_state->members().isEmpty()) {
        _contacts->addWidget(heading(QStringLiteral("Личные"), _contactsBox));
        for (const ChatMember &member : _state->members()) {
            auto *entry = new ContactEntry(member.name(), member.funcLabel(), std::nullopt, _state->showsMember(member), _contactsBox);
            // The handler keeps its own copy of the member, since loadContacts() replaces the list
            // this loop runs over.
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
    // The stretch at the end is an item without a widget, hence the null check.
    for (int i = 0; i < _contacts->count(); ++i)
        if (QWidget *widget = _contacts->itemAt(i)->widget())
            widget->show();
}

// Shows the suggestions for the current input above it. The scroll area is made once and reused;
// its content is replaced when the list of command names differs from the one last shown.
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
    // Nothing to show and no area made yet: it stays unmade until the first suggestion.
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
        // The entry took the focus when it was clicked, so the focus goes back to the input for
        // typing arguments. The command is copied because the list of suggestions ends with this
        // method.
        connect(entry, &QAbstractButton::clicked, entry, Telemetry::on(QStringLiteral("chat.pick"), [this, state, command] {
                    if (state)
                        state->pick(command);
                    _input->setFocus();
                }));
        column->addWidget(entry);
    }
    // The box is handed over with its layout and entries in place; a scroll area needs the layout
    // to be set beforehand to show its widget properly.
    _hints->setWidget(box);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    // The dot in the object name is escaped, or the selector would read "hints" as a class name.
    // Setting the sheet with each rebuild also brings in the colours of a changed theme.
    _hints->setStyleSheet(QStringLiteral("QScrollArea#chat\\.hints { border: 1px solid %1; border-radius: 8px; background: %2; }")
                              .arg(tokens.border().name(), tokens.surface().name()));
    // A content height of 60 with a frame of 1 gives 60 + 2 + 2 = 64; a content height of 260
    // would give 264 and is cut to 200, so the rest scrolls.
    _hints->setFixedHeight(std::min(hintsHeight, box->sizeHint().height() + 2 * _hints->frameWidth() + 2));
}
