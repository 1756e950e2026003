/*
 * Shows a strip of pills, one for the AI chats and one for the team chats of a project, over a
 * stack with the section in effect. CommsScreenState holds that section and those visited; its
 * go() notifies, and the screen refreshes strip and stack. Notices and coding activity refresh the
 * strip alone. The section widgets come from the caller's builders: the AI one is made on entering
 * and deleted on leaving, the team one is made on the first visit and kept.
 */
#include "ui/coding_chats/comms_screen.h"

#include "core/trelk_tokens.h"
#include "services/coding_chats/coding_service.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/notices.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/divider.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

CommsScreenState::CommsScreenState(std::optional<ChatsSection> section, std::function<void(ChatsSection)> onSection, QObject *parent)
    : Notifier(parent)
    , _section(section.value_or(ChatsSection::ai))
    , _onSection(std::move(onSection))
{
    // The starting section counts as visited, so a screen opened on the team chats builds them at
    // once.
    _visited.append(_section);
}

QList<ChatsSection> CommsScreenState::sectionsFor() { return {ChatsSection::ai, ChatsSection::team}; }

// Finds the section by its displayed title; a title that matches none falls back to the AI
// section.
ChatsSection CommsScreenState::pick(const QString &title)
{
    for (ChatsSection section : sectionsFor())
        if (chatsSectionTitle(section) == title)
            return section;
    return ChatsSection::ai;
}

void CommsScreenState::openSection(ChatsSection section)
{
    // Asking for the section already in effect does nothing. The pills call go() directly, so a
    // click on the current one still notifies.
    if (section != _section && sectionsFor().contains(section))
        go(section);
}

void CommsScreenState::go(ChatsSection section)
{
    // The section and the visited list are updated before the notice, because the screen reads
    // both while handling it. The caller's callback runs last, when the screen has already
    // switched.
    _section = section;
    if (!_visited.contains(section))
        _visited.append(section);
    notifyChanged();
    if (_onSection)
        _onSection(section);
}

CommsScreen::CommsScreen(Project project, std::function<QWidget *(QWidget *)> buildAi, std::function<QWidget *(QWidget *)> buildTeam,
                         std::optional<ChatsSection> section,
                         std::function<void(ChatsSection)> onSection, QWidget *parent)
    : QWidget(parent)
    , _project(std::move(project))
    , _buildAi(std::move(buildAi))
    , _buildTeam(std::move(buildTeam))
    , _state(new CommsScreenState(section, std::move(onSection), this))
{
    setObjectName(QStringLiteral("chats.screen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _strip = new QWidget(this);
    _strip->setObjectName(QStringLiteral("chats.strip"));
    _pills = new QHBoxLayout(_strip);
    _pills->setContentsMargins(12, 8, 12, 8);
    _pills->setSpacing(6);
    _pills->addStretch(1);
    _pillRows = KeyedRows(_pills);
    column->addWidget(_strip);
    column->addWidget(new Divider(Qt::Horizontal, this));
    auto *body = new QWidget(this);
    _stack = new QStackedLayout(body);
    _aiHolder = new QWidget(body);
    _teamHolder = new QWidget(body);
    // Each section gets a permanent holder with its own layout, so the stack can switch even while
    // a section's widget is not built.
    for (QWidget *holder : {_aiHolder, _teamHolder}) {
        auto *fill = new QVBoxLayout(holder);
        fill->setContentsMargins(0, 0, 0, 0);
        _stack->addWidget(holder);
    }
    column->addWidget(body, 1);

    connect(_state, &Notifier::changed, this, [this] {
        showStrip();
        showSection();
    });
    connect(&Notices::instance(), &Notifier::changed, this, &CommsScreen::showStrip);
    connect(&CodingService::activity(), &Notifier::changed, this, &CommsScreen::showStrip);
    // No change has been notified yet, so the first fill is done by hand.
    showStrip();
    showSection();
}

// The section on screen counts as read. For the AI section two sources add up: 2 unread notices
// and 3 unread from the coding registry show as 5.
int CommsScreen::unreadOf(ChatsSection section) const
{
    if (section == _state->section())
        return 0;
    int count = Notices::instance().unreadOnSection(_project.id, section);
    if (section == ChatsSection::ai)
        count += CodingRegistry::unreadFor(_project.id);
    return count;
}

QString CommsScreen::statusOf(ChatsSection section) const
{
    // Only the AI section has a running status; the team's empty string keeps its spinner hidden.
    return section == ChatsSection::ai ? CodingRegistry::statusFor(_project.id) : QString();
}

// Builds the fixed parts of a pill once and leaves what changes to fillPill. The object names
// given here are how fillPill finds the parts again, so a rename must be made in both.
QWidget *CommsScreen::pill(ChatsSection section)
{
    auto *button = new QPushButton(_strip);
    button->setObjectName(section == ChatsSection::ai ? QStringLiteral("chats.section.ai") : QStringLiteral("chats.section.team"));
    button->setCursor(Qt::PointingHandCursor);
    auto *line = new QHBoxLayout(button);
    line->setContentsMargins(12, 5, 12, 5);
    line->setSpacing(6);
    auto *icon = new QLabel(button);
    icon->setObjectName(QStringLiteral("chats.icon"));
    icon->setTextFormat(Qt::PlainText);
    line->addWidget(icon);
    auto *title = new QLabel(chatsSectionTitle(section), button);
    title->setObjectName(QStringLiteral("chats.title"));
    title->setTextFormat(Qt::PlainText);
    line->addWidget(title);
    // The spinner and the badge stay in the pill and only show or hide, so a poll makes no widget.
    auto *spinner = new SmallSpinner(button, 12);
    spinner->setObjectName(QStringLiteral("chats.spinner"));
    line->addWidget(spinner);
    auto *badge = new QLabel(button);
    badge->setTextFormat(Qt::PlainText);
    badge->setObjectName(QStringLiteral("chats.badge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumWidth(18);
    badge->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 9px; padding: 0 5px; font-size: 11px;").arg(TrelkTokens::danger().name()));
    line->addWidget(badge);
    // The labels let mouse events through, so a click on the icon, title or badge reaches the
    // button beneath.
    for (QLabel *label : button->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(button, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("chats.section"), [this, section] { _state->go(section); }));
    // Comes after all the parts exist, since fillPill uses what it finds without a null test.
    fillPill(button, section);
    return button;
}

void CommsScreen::fillPill(QWidget *pill, ChatsSection section)
{
    // The cast holds because the rows handed in are those made by pill(), which are push buttons.
    auto *button = static_cast<QPushButton *>(pill);
    const bool current = section == _state->section();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    // One ink colours both the icon and the title, so they stay alike when the pill becomes
    // current or the theme changes.
    const QColor ink = current ? tokens.onAccent() : tokens.muted();
    button->setStyleSheet(current ? QStringLiteral("QPushButton { background: %1; border: none; border-radius: 15px; }").arg(tokens.accent().name())
                                  : QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 15px; }"));
    button->findChild<QLabel *>(QStringLiteral("chats.icon"))
        ->setPixmap(trelkPixmap(section == ChatsSection::ai ? TrelkIcon::Robot : TrelkIcon::Chat, 16, ink, devicePixelRatioF()));
    auto *title = button->findChild<QLabel *>(QStringLiteral("chats.title"));
    QFont font = title->font();
    font.setWeight(current ? QFont::DemiBold : QFont::Normal);
    title->setFont(font);
    title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ink.name()));
    const QString status = statusOf(section);
    auto *spinner = button->findChild<QWidget *>(QStringLiteral("chats.spinner"));
    setPlainToolTip(spinner, status);
    // Showing and hiding also starts and stops the spinner's timer, so an idle section runs none.
    spinner->setVisible(!status.isEmpty());
    const int unread = unreadOf(section);
    auto *badge = button->findChild<QLabel *>(QStringLiteral("chats.badge"));
    badge->setText(QString::number(unread));
    badge->setVisible(unread > 0);
    // QPushButton sizes itself by its own text and icon, which are not set here, so the minimum is
    // taken from the inner layout. It is done last because the bold title, spinner and badge
    // change the width.
    button->setMinimumSize(button->layout()->sizeHint());
}

void CommsScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colours are written into style sheets and the icon pixmap, so a new palette shows only
    // after the pills are filled again.
    if (event->type() == QEvent::PaletteChange)
        showStrip();
}

void CommsScreen::showStrip()
{
    const QList<ChatsSection> sections = CommsScreenState::sectionsFor();
    QList<KeyedRows::Item> items;
    for (ChatsSection section : sections) {
        // Joins the values a pill is drawn from: title, current or not, status, unread count and
        // two theme colours. Something new that fillPill draws from belongs here too. The
        // separator keeps neighbouring fields apart, so "1" and "23" do not read like "12" and
        // "3".
        const QString shown = QStringList{chatsSectionTitle(section), section == _state->section() ? QStringLiteral("1") : QStringLiteral("0"),
                                          statusOf(section), QString::number(unreadOf(section)), TrelkTokens::of(palette()).accent().name(),
                                          TrelkTokens::of(palette()).muted().name()}
                                  .join(QChar(0x1f));
        items << KeyedRows::Item{chatsSectionTitle(section), shown.toUtf8()};
    }
    // Items were added in the order of sections, so the index given to either callback picks the
    // matching section.
    _pillRows.show(items, [this, &sections](int index) { return pill(sections[index]); },
                   [this, &sections](QWidget *row, int index) { fillPill(row, sections[index]); });
}

void CommsScreen::showSection()
{
    const bool ai = _state->section() == ChatsSection::ai;
    // The AI section lives only while current: its state is in the coding services.
    if (ai && !_ai && _buildAi) {
        // A builder may return null, in which case the holder stays empty and the next call of
        // this method tries again.
        _ai = _buildAi(_aiHolder);
        if (_ai)
            _aiHolder->layout()->addWidget(_ai);
    } else if (!ai && _ai) {
        // Deleting the widget also takes it out of the holder's layout.
        delete _ai;
    }
    if (!ai && !_team && _buildTeam && _state->visited().contains(ChatsSection::team)) {
        // Not deleted on leaving, so the team section keeps its state while the AI chats are
        // shown.
        _team = _buildTeam(_teamHolder);
        if (_team)
            _teamHolder->layout()->addWidget(_team);
    }
    // Switched last, when the holder already has its widget.
    _stack->setCurrentWidget(ai ? _aiHolder : _teamHolder);
}
