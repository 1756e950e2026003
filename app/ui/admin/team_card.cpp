/*
 * Builds the project team card and keeps it in step with the admin screen's state. The constructor
 * lays out the fixed parts once and ends with a first refresh(), which repaints the button and
 * info line and then hands over to one method for the members and one for the invitations. Each of
 * these remembers the data and the theme colour it showed last, returns early when both are
 * unchanged, and otherwise gives keyed items and a row builder to its KeyedRows. Clicks go the
 * other way: a handler checks the guarded state pointer and then calls the state's team object,
 * mostly as a detached task.
 */
#include "ui/admin/team_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/admin/admin_roles.h"
#include "ui/admin/project_admin_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/plain_label.h"
#include "ui/local_run/run_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The round badge with a member's first letter.
QLabel *memberBadge(const QString &letter, QWidget *parent)
{
    // The colours are read once and fixed in the style sheet, so a finished badge does not follow
    // a later theme change. _showMembers() makes up for this by putting the theme colour into each
    // row's content.
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    auto *mark = new QLabel(letter, parent);
    // Plain text keeps a letter such as "<" from being taken for markup.
    mark->setTextFormat(Qt::PlainText);
    mark->setObjectName(QStringLiteral("admin.member.badge"));
    mark->setAlignment(Qt::AlignCenter);
    // The radius of 16 in the style sheet is half of this side, which makes the square a circle;
    // change the two together.
    mark->setFixedSize(32, 32);
    mark->setFont(sizedFont(mark->font(), 14, QFont::DemiBold));
    mark->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 16px; }")
                            .arg(tokens.accentSoft().name(), tokens.mainText().name()));
    return mark;
}

// A row: a leading mark, a title over a muted line, and icons at the right.
QHBoxLayout *teamRow(QWidget *lead, const QString &title, const QString &line, QWidget *parent, QVBoxLayout *into)
{
    // The layout is returned so that the caller can append icons after the texts.
    auto *holder = new QHBoxLayout;
    holder->setSpacing(10);
    holder->addWidget(lead, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *heading = plainLabel(title, 14, parent);
    heading->setObjectName(QStringLiteral("admin.row.title"));
    texts->addWidget(heading);
    // An empty line gets no label at all, so the title stands alone without a gap below it.
    if (!line.isEmpty()) {
        QLabel *below = plainLabel(line, 12, parent);
        below->setObjectName(QStringLiteral("admin.row.line"));
        setStyleRole(below, "role", QStringLiteral("muted"));
        texts->addWidget(below);
    }
    // The stretch gives the texts all spare width, which pushes whatever the caller adds later to
    // the right edge.
    holder->addLayout(texts, 1);
    into->addLayout(holder);
    return holder;
}

// An icon button of a row, named after its action.
QPushButton *rowIcon(TrelkIcon icon, const QString &tip, const QString &action, std::function<void()> onClick, QWidget *parent)
{
    QPushButton *button = runparts::iconButton(icon, tip, action, std::move(onClick), parent);
    // Rows of one kind share this name, so a search by object name has to start from the row's
    // holder to find one particular button.
    button->setObjectName(action);
    return button;
}

} // namespace

// The rights that choose the subtitle and the invite button are read here once; refresh() does not
// look at them again. `state` must not be null here, while later uses go through the guarded
// _state and accept that it has gone.
TeamCard::TeamCard(ProjectAdminScreenState *state, QWidget *parent)
    : AdminCard(QStringLiteral("teamCard"), QStringLiteral("Команда проекта"), parent), _state(state)
{
    // The first match wins: someone who is both administrator and analyst gets the administrator's
    // text.
    if (state->_isAdmin())
        setSubtitle(QStringLiteral("Кто входит в проект и с каким правом. Пришедшие командой правятся в самой команде — на сайте, в разделе группы."));
    else if (state->_isAnalyst())
        setSubtitle(QStringLiteral("Вы зовёте в проект разработчиков и заказчика; роли и остальных участников назначает администратор проекта."));
    else
        setSubtitle(QStringLiteral("Кто входит в проект. Состав ведут администратор проекта и бизнес-аналитик."));
    // Without this right _invite stays null, which is why refresh() tests it before setting the
    // icon.
    if (state->team()._canInvite()) {
        _invite = new QPushButton(QStringLiteral("Позвать"), this);
        _invite->setObjectName(QStringLiteral("admin.invite"));
        setStyleRole(_invite, "variant", QStringLiteral("text"));
        // Inside a dialog an auto-default button could be pressed by Enter; this one must be
        // clicked.
        _invite->setAutoDefault(false);
        connect(_invite, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("admin.invite"), [this] {
                    if (_state)
                        runDetached(_state->team()._invite(), "invitation");
                }));
        titleRow()->addWidget(_invite, 0, Qt::AlignTop);
    }
    _info = plainLabel(QString(), 13, this);
    _info->setObjectName(QStringLiteral("admin.info"));
    content()->addWidget(_info);
    // All row widgets get this widget as their parent. The list methods find it through
    // parentWidget() of _noMembers and _waiting, so those two labels must stay its direct
    // children.
    auto *lists = new QWidget(this);
    auto *listColumn = new QVBoxLayout(lists);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(10);
    auto *ring = new QProgressBar(lists);
    ring->setObjectName(QStringLiteral("admin.members.loading"));
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage.
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedWidth(160);
    _loadingMembers = ring;
    listColumn->addWidget(ring, 0, Qt::AlignHCenter);
    _noMembers = plainLabel(QStringLiteral("Участников пока нет"), 13, lists);
    _noMembers->setObjectName(QStringLiteral("admin.members.none"));
    setStyleRole(_noMembers, "role", QStringLiteral("muted"));
    listColumn->addWidget(_noMembers);
    // count() is 2 here, after the ring and the empty text, and 3 for the invitations below, after
    // their heading. The index handed over therefore depends on the order of these lines.
    _members = KeyedRows(listColumn, listColumn->count());
    _waiting = plainLabel(QStringLiteral("Ждём ответа"), 12, lists);
    _waiting->setObjectName(QStringLiteral("admin.invites.heading"));
    setStyleRole(_waiting, "role", QStringLiteral("muted"));
    listColumn->addWidget(_waiting);
    _invites = KeyedRows(listColumn, listColumn->count());
    content()->addWidget(lists);
    // This has to come last: refresh() uses the labels and both row sets, and several of those
    // pointers have no value before the lines above.
    refresh();
}

// Can be called at any time and as often as needed; it does nothing once the state has gone.
void TeamCard::refresh()
{
    if (!_state)
        return;
    const TrelkTokens tokens = TrelkTokens::of(palette());
    // Each setter only on a change: a new icon or palette lays the whole card out again.
    const QColor blue = tokens.legible(runparts::blue);
    // _inviteColour starts as an invalid colour, which equals no valid one, so the first call sets
    // the icon.
    if (_invite && blue != _inviteColour) {
        _inviteColour = blue;
        _invite->setIcon(trelkIcon(TrelkIcon::Person, blue, 18));
    }
    // Emptiness is tested on the raw info, because the text built below has the check mark in
    // front and is never empty.
    _info->setVisible(!_state->team().info().isEmpty());
    const QString info = QStringLiteral("✓ ") + _state->team().info();
    if (_info->text() != info)
        _info->setText(info);
    const QColor success = tokens.legible(TrelkTokens::success());
    // The label's own palette serves as the memory of the last colour, so no field is needed for
    // it.
    if (_info->palette().color(QPalette::WindowText) != success) {
        QPalette colours = _info->palette();
        colours.setColor(QPalette::WindowText, success);
        _info->setPalette(colours);
    }

    _showMembers();
    _showInvites();
}

// A list without a value means it is still loading and shows the ring; an empty list shows the "no
// members" text; otherwise the rows speak for themselves.
void TeamCard::_showMembers()
{
    const std::optional<QList<Json>> &members = _state->team().members();
    _loadingMembers->setVisible(!members);
    _noMembers->setVisible(members && members->isEmpty());
    // The badges take the theme's colours when they are made.
    const QByteArray theme = TrelkTokens::of(palette()).accentSoft().name().toUtf8();
    // The same list as shown (a change of another card, a reload with the same reply): one comparison.
    if (members == _shownMembers && theme == _membersTheme)
        return;
    // The first call gets here even while the list is still loading: the remembered theme is empty
    // then, and a colour name such as "#aabbcc" is not.
    _shownMembers = members;
    _membersTheme = theme;
    // A list not yet loaded counts as empty, so no rows are shown for it. The builder below
    // captures this local by reference and therefore may run only within the show() call.
    const QList<Json> shown = members.value_or(QList<Json>());
    QList<KeyedRows::Item> items;
    items.reserve(shown.size());
    for (const Json &member : shown) {
        const bool editable = _state->team()._canEdit(member);
        const bool removable = _state->team()._canRemove(member);
        // The first part identifies the row by id and email, the second is its content. With the
        // theme "#aabbcc", a member who can be edited and removed has content ending in
        // "er#aabbcc", so a changed right or theme changes the content just as changed data does.
        items << KeyedRows::Item{json::asText(json::field(member, "id")) + QLatin1Char('/') + json::asText(json::field(member, "email")),
                                 json::dump(member) + (editable ? "e" : "") + (removable ? "r" : "") + theme};
    }
    const QPointer<ProjectAdminScreenState> state = _state;
    QWidget *lists = _noMembers->parentWidget();
    _members.show(items, [this, &shown, state, lists](int index) -> QWidget * {
        const Json &member = shown[index];
        auto *holder = new QWidget(lists);
        holder->setObjectName(QStringLiteral("admin.member"));
        auto *inside = new QVBoxLayout(holder);
        inside->setContentsMargins(0, 0, 0, 0);
        QHBoxLayout *line = teamRow(memberBadge(adminroles::badgeOf(member), holder), adminroles::nameOf(member), adminroles::memberLine(member),
                                    holder, inside);
        // The same questions as in the item's content above, so the buttons of a row agree with
        // the letters it was keyed by.
        if (_state->team()._canEdit(member))
            line->addWidget(rowIcon(TrelkIcon::Tune, QStringLiteral("Роль и право"), QStringLiteral("admin.member.edit"),
                                    [state, member] {
                                        // `member` is a copy, since the list it came from is gone
                                        // by the time of a click. `state` is a guarded pointer, so
                                        // a click after the state has gone does nothing.
                                        if (state)
                                            runDetached(state->team()._editMember(member), "member role");
                                    },
                                    holder),
                            0, Qt::AlignTop);
        if (_state->team()._canRemove(member))
            line->addWidget(rowIcon(TrelkIcon::RemoveCircle, QStringLiteral("Убрать из проекта"), QStringLiteral("admin.member.remove"),
                                    [state, member] {
                                        if (state)
                                            runDetached(state->team()._removeMember(member), "member removal");
                                    },
                                    holder),
                            0, Qt::AlignTop);
        return holder;
    });
}

// Works like _showMembers(), but the invitations are a plain list without a loading stage, so only
// the heading is shown or hidden. The theme is keyed by the muted colour because the row's leading
// icon is drawn in it.
void TeamCard::_showInvites()
{
    const QList<Json> &invites = _state->team().invites();
    _waiting->setVisible(!invites.isEmpty());
    const QByteArray theme = TrelkTokens::of(palette()).muted().name().toUtf8();
    if (invites == _shownInvites && theme == _invitesTheme)
        return;
    _shownInvites = invites;
    _invitesTheme = theme;
    QList<KeyedRows::Item> items;
    items.reserve(invites.size());
    // No letters for rights here: every invitation gets both buttons.
    for (const Json &invitation : invites)
        items << KeyedRows::Item{json::asText(json::field(invitation, "id")) + QLatin1Char('/') + json::string(invitation, "email"),
                                 json::dump(invitation) + theme};
    const QPointer<ProjectAdminScreenState> state = _state;
    QWidget *lists = _waiting->parentWidget();
    // `invites` refers to the state's own list, so that list must not change while the rows are
    // being built. The click handlers keep a copy of their invitation instead.
    _invites.show(items, [&invites, state, lists](int index) -> QWidget * {
        const Json &invitation = invites[index];
        const TrelkTokens tokens = TrelkTokens::of(lists->palette());
        auto *holder = new QWidget(lists);
        holder->setObjectName(QStringLiteral("admin.invitation"));
        auto *inside = new QVBoxLayout(holder);
        inside->setContentsMargins(0, 0, 0, 0);
        QHBoxLayout *line = teamRow(runparts::iconLabel(TrelkIcon::Send, tokens.muted(), holder, 20), json::string(invitation, "email"),
                                    adminroles::inviteLine(invitation), holder, inside);
        line->addWidget(rowIcon(TrelkIcon::Copy, QStringLiteral("Скопировать ссылку"), QStringLiteral("admin.invite.copy"),
                                [state, invitation] {
                                    // Copying is a plain call, while revoking below is a task and
                                    // needs runDetached().
                                    if (state)
                                        state->team().copyLink(invitation);
                                },
                                holder),
                        0, Qt::AlignTop);
        line->addWidget(rowIcon(TrelkIcon::Delete, QStringLiteral("Отозвать приглашение"), QStringLiteral("admin.invite.revoke"),
                                [state, invitation] {
                                    if (state)
                                        runDetached(state->team()._revokeInvite(invitation), "invitation revoke");
                                },
                                holder),
                        0, Qt::AlignTop);
        return holder;
    });
}
