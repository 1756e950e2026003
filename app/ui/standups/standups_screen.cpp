/*
 * Shows the teams a user belongs to as cards beside a calendar of their meetings, and opens a
 * team's board or starts a meeting from a card. StandupsState::load fetches the teams and reports
 * through the changed signal; _refresh answers by choosing one page of a stack (error, loading, no
 * teams, content) and updating the cards when the version moved. The loaded signal follows
 * changed, so the calendar exists by the time it is told to reload. Opening a board or starting a
 * meeting ends in another load, since either may alter what the cards say. _arrange moves the
 * cards between a side column and the main one as the window is resized.
 */
#include "ui/standups/standups_screen.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/standup_api.h"
#include "services/platform_client/telemetry.h"
#include "services/standups/standup_formats.h"
#include "ui/common/app_style.h"
#include "ui/common/back_button.h"
#include "ui/common/divider.h"
#include "ui/common/error_notice.h"
#include "ui/common/icons.h"
#include "ui/common/keyed_rows.h"
#include "ui/common/plain_label.h"
#include "ui/standups/calendar_icons.h"
#include "ui/standups/standup_calendar.h"
#include "ui/standups/standup_rows.h"
#include "ui/standups/team_standup_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace standups;

namespace {

// A team's card: a click anywhere but its button opens the board.
class TeamCard final : public QFrame {
public:
    // Empty until _refresh sets it, and tested before the call because calling an empty
    // std::function throws.
    std::function<void()> onTap;
    using QFrame::QFrame;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release has to land inside the card, so a user who pressed by mistake can slide off
        // it and let go. The labels pass mouse events up to the card while the button keeps its
        // own, so a press on the button does not open the board too.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }
};

} // namespace

StandupsState::StandupsState(QObject *parent) : Notifier(parent), TrackedScreen(QStringLiteral("standups")) {}

// A missing next_at and a JSON null read the same. With next_at null, open_tasks 3 and draft_tasks
// 0 the result is "Планёрка не назначена · открытых задач: 3": open tasks are named even at zero,
// drafts are not.
QString StandupsState::subtitleOf(const Json &team)
{
    QStringList parts;
    const Json *next = json::field(team, "next_at");
    parts << (next && !next->is_null() ? QStringLiteral("Следующая: ") + _when(*next) : QStringLiteral("Планёрка не назначена"));
    parts << QStringLiteral("открытых задач: ") + json::scalarText(team, "open_tasks");
    if (json::number(team, "draft_tasks") > 0)
        parts << QStringLiteral("черновиков: ") + json::scalarText(team, "draft_tasks");
    return parts.join(QStringLiteral(" · "));
}

// A failed load sets the error and leaves the former teams and version as they were, so the old
// cards can come back as soon as a retry clears the error.
QCoro::Task<void> StandupsState::load()
{
    // The state can be deleted while the request is out and the coroutine still resumes, so after
    // the wait no member may be touched before this pointer is tested.
    const QPointer<StandupsState> self(this);
    _error.clear();
    notifyChanged();
    try {
        auto loading = StandupApi::standupTeams();
        QList<Json> teams = co_await std::move(loading);
        if (!self)
            co_return;
        // Entries that are not objects are dropped here, so whoever reads the list can take each
        // entry for a team.
        QList<Json> kept;
        for (Json &team : teams)
            if (team.is_object())
                kept << std::move(team);
        _teams = std::move(kept);
        // Raised before changed goes out: _refresh compares it with the version it drew last and
        // would otherwise keep the old cards.
        ++_version;
        notifyChanged();
        Q_EMIT loaded();
    } catch (const std::exception &failure) {
        if (!self)
            co_return;
        _error = failureText(failure);
        notifyChanged();
    }
}

StandupsScreen::StandupsScreen(QWidget *parent) : QWidget(parent), _state(new StandupsState(this))
{
    setObjectName(QStringLiteral("standups"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(this);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 10, 16, 10);
    barRow->addWidget(backButton(this, bar));
    QLabel *heading = plainLabel(QStringLiteral("Планёрка"), 18, bar, false);
    heading->setFont(sizedFont(heading->font(), 18, QFont::DemiBold));
    barRow->addWidget(heading, 1);
    column->addWidget(bar);
    column->addWidget(new Divider(Qt::Horizontal, this));

    _pages = new QStackedWidget(this);
    _error = new ErrorNotice(_pages);
    _error->setOnRetry([this] { runDetached(_state->load(), "standups load"); });
    _pages->addWidget(_error);
    // Wraps a line in a page of its own, centred between two stretches, and adds it to the stack.
    // The page becomes the line's parent, so callers create the line with none.
    const auto centred = [this](QWidget *line) {
        auto *page = new QWidget(_pages);
        auto *pageColumn = new QVBoxLayout(page);
        pageColumn->setContentsMargins(24, 24, 24, 24);
        pageColumn->addStretch(1);
        line->setParent(page);
        pageColumn->addWidget(line, 0, Qt::AlignHCenter);
        pageColumn->addStretch(1);
        _pages->addWidget(page);
        return page;
    };
    _loading = centred(mutedLine(QStringLiteral("Загрузка…"), nullptr));
    QLabel *none = mutedLine(QStringLiteral("Вы не участник ни одной команды. Команды собирает администратор во вкладке «Команда» на сайте."), nullptr, 14);
    none->setObjectName(QStringLiteral("noTeams"));
    none->setAlignment(Qt::AlignCenter);
    none->setMaximumWidth(520);
    _empty = centred(none);

    _content = new QWidget(_pages);
    auto *columns = new QHBoxLayout(_content);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    // The widget handed in may have no parent: setWidget gives it to the scroll area, which owns
    // it from then on.
    const auto scroller = [this](QWidget *inner) {
        auto *scroll = new QScrollArea(_content);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(inner);
        return scroll;
    };
    _main = new QWidget;
    _mainColumn = new QVBoxLayout(_main);
    _mainColumn->setContentsMargins(16, 16, 16, 16);
    _mainColumn->setSpacing(12);
    _calendarCard = _section(QString(), _main, &_calendarColumn);
    _calendarCard->setObjectName(QStringLiteral("calendarCard"));
    // The calendar's card has no title, so the label _section made for it is hidden and takes no
    // room in the layout.
    _calendarCard->findChild<QLabel *>(QStringLiteral("sectionTitle"))->hide();
    _mainColumn->addWidget(_calendarCard);
    // The stretch has to stay last, as _arrange inserts the cards just before it in the narrow
    // layout.
    _mainColumn->addStretch(1);
    _cards = new QWidget;
    _cards->setObjectName(QStringLiteral("teamCards"));
    auto *cardsColumn = new QVBoxLayout(_cards);
    cardsColumn->setContentsMargins(16, 16, 16, 16);
    cardsColumn->setSpacing(8);
    cardsColumn->addStretch(1);
    _teamCards = KeyedRows(cardsColumn);
    _mainScroll = scroller(_main);
    _sideScroll = scroller(_cards);
    // At 1100 px, where the second column appears, this leaves 700 px for the main one.
    _sideScroll->setFixedWidth(400);
    columns->addWidget(_mainScroll, 1);
    columns->addWidget(_sideScroll);
    _pages->addWidget(_content);
    column->addWidget(_pages, 1);

    connect(_state, &Notifier::changed, this, &StandupsScreen::_refresh);
    connect(_state, &StandupsState::loaded, this, [this] {
        // A calendar made by this very load has just asked for its range.
        if (_calendar && !_calendarNew)
            _calendar->reload();
        _calendarNew = false;
    });
    // The error page was added first and is therefore the stack's current one; this puts the
    // loading page in its place before the request starts.
    _refresh();
    runDetached(_state->load(), "standups load");
}

void StandupsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _arrange();
}

void StandupsScreen::_arrange()
{
    const bool wide = width() >= 1100;
    // The parent is compared as well as the flag, because the flag starts true whatever the width.
    // setWidget puts the cards under the scroll area's viewport, so a first layout that is wide
    // matches already and nothing moves.
    if (wide == _twoColumns && _cards->parentWidget() == (wide ? _sideScroll->viewport() : _main))
        return;
    _twoColumns = wide;
    if (wide) {
        _mainColumn->removeWidget(_cards);
        _cards->setParent(nullptr);
        _sideScroll->setWidget(_cards);
        _sideScroll->show();
        _cards->layout()->setContentsMargins(16, 16, 16, 16);
    } else {
        // takeWidget releases the cards without deleting them, so the main column can take them
        // over.
        _sideScroll->takeWidget();
        _sideScroll->hide();
        // The main column has 16 px margins of its own; the cards drop theirs to line up with the
        // calendar's card.
        _cards->layout()->setContentsMargins(0, 0, 0, 0);
        // With the calendar's card and the stretch in the column the count is 2, so the cards go
        // in at index 1, between them.
        _mainColumn->insertWidget(_mainColumn->count() - 1, _cards);
        // Leaving the scroll area cleared the cards' parent, and Qt hides a widget whose parent
        // changes.
        _cards->show();
    }
}

void StandupsScreen::_refresh()
{
    // An error wins over teams loaded earlier, so a failed reload covers the cards.
    if (!_state->error().isEmpty()) {
        _error->setError(ErrorSubject::fromText(_state->error()));
        _pages->setCurrentWidget(_error);
        return;
    }
    // No value means nothing has loaded yet; an empty list, tested next, is an answer without
    // teams.
    if (!_state->teams()) {
        _pages->setCurrentWidget(_loading);
        return;
    }
    if (_state->teams()->isEmpty()) {
        _pages->setCurrentWidget(_empty);
        return;
    }
    _pages->setCurrentWidget(_content);
    // Made once there are teams to show it for: a user of no team loads no calendar.
    if (!_calendar) {
        _calendar = new StandupCalendar(QString(), false, _calendarCard);
        _calendarColumn->addWidget(_calendar);
        _calendarNew = true;
    }
    // changed also comes when a load merely starts, and the version stands still then, so the
    // cards are left alone. The first success makes it 1 against the 0 shown so far, which gets
    // the first teams drawn.
    if (_shownVersion == _state->version())
        return;
    _shownVersion = _state->version();
    const QList<Json> &teams = *_state->teams();
    QList<KeyedRows::Item> items;
    items.reserve(teams.size());
    for (const Json &team : teams)
        items << KeyedRows::Item{json::scalarText(team, "id"), json::dump(team)};
    // Serves new and kept cards alike. It finds the labels by the object names that make gives
    // them, so the names have to agree in both.
    const auto update = [&teams](QWidget *card, int index) {
        const Json &team = teams[index];
        card->findChild<QLabel *>(QStringLiteral("teamName"))->setText(json::scalarText(team, "name"));
        card->findChild<QLabel *>(QStringLiteral("teamSubtitle"))->setText(StandupsState::subtitleOf(team));
    };
    const auto make = [this, &teams, update](int index) -> QWidget * {
        // Copied into the click handlers, because the card outlives this call and the list of
        // teams may have been replaced by the time it is pressed.
        const QString id = json::scalarText(teams[index], "id");
        const TrelkTokens tokens = TrelkTokens::of(palette());
        auto *card = new TeamCard(_cards);
        card->setObjectName(QStringLiteral("teamCard"));
        card->setCursor(Qt::PointingHandCursor);
        card->setStyleSheet(QStringLiteral("#teamCard { border: 1px solid rgba(128, 128, 128, 0.45); border-radius: 12px; }"));
        card->onTap = Telemetry::on(QStringLiteral("standups.team"), [this, id] { runDetached(_openTeam(id), "team board"); });
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 10, 8, 10);
        row->setSpacing(12);
        auto *mark = new QLabel(card);
        mark->setTextFormat(Qt::PlainText);
        mark->setPixmap(trelkPixmap(TrelkIcon::Group, 22, tokens.accent()));
        row->addWidget(mark, 0, Qt::AlignTop);
        mark->setContentsMargins(0, 6, 0, 0);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *name = plainLabel(QString(), 15, card);
        name->setObjectName(QStringLiteral("teamName"));
        name->setFont(sizedFont(name->font(), 15, QFont::DemiBold));
        // The button stands beside the name, so the subtitle has the card's whole width.
        auto *heading = new QHBoxLayout;
        heading->setSpacing(8);
        heading->addWidget(name, 1, Qt::AlignVCenter);
        auto *now = new QPushButton(calIcon(CalIcon::Camera, tokens.accent(), 18), QStringLiteral("Встреча сейчас"), card);
        now->setObjectName(QStringLiteral("standups.meet-now"));
        setStyleRole(now, "variant", QStringLiteral("text"));
        connect(now, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standups.meet-now"), [this, id] { runDetached(_meetNowThenLoad(id), "meeting now"); }));
        heading->addWidget(now, 0, Qt::AlignVCenter);
        texts->addLayout(heading);
        QLabel *subtitle = mutedLine(QString(), card, 12);
        subtitle->setObjectName(QStringLiteral("teamSubtitle"));
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        update(card, index);
        return card;
    };
    // Each team keeps its card: a press on "Встреча сейчас" survives a load that brings other news.
    _teamCards.show(items, make, update);
}

// _push completes when the board is closed, and the reload then picks up tasks and meetings
// changed there.
QCoro::Task<void> StandupsScreen::_openTeam(QString teamId)
{
    const QPointer<StandupsScreen> self(this);
    auto pushing = _push(new TeamStandupScreen(teamId), QStringLiteral("standups/team"));
    co_await std::move(pushing);
    if (!self)
        co_return;
    auto reloading = _state->load();
    co_await std::move(reloading);
}

// _meetNow shows its own failures and returns normally, so the list is reloaded after a failed
// start as well.
QCoro::Task<void> StandupsScreen::_meetNowThenLoad(QString teamId)
{
    const QPointer<StandupsScreen> self(this);
    auto meeting = _meetNow(this, teamId);
    co_await std::move(meeting);
    if (!self)
        co_return;
    auto reloading = _state->load();
    co_await std::move(reloading);
}
