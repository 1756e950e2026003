/*
 * Shows one team's board: the next meeting with its agenda, tasks, people, a calendar and the
 * schedule, with forms for new tasks and meetings. The constructor builds the fixed frame once;
 * after that TeamStandupState drives the screen, with changed leading to _refresh, loaded to a
 * reload of the calendar and failed to a snack bar. _refresh picks the page, refills the boxes of
 * rows when the board's version moved, and copies form values from the state. Edits in the
 * schedule form go to the state first, so a refresh does not lose them. Opening a meeting's page
 * waits for it to close and then loads the board again. _meetNow starts a meeting at once and also
 * serves the list of teams.
 */
#include "ui/standups/team_standup_screen.h"

#include "core/action_once.h"
#include "core/app_error.h"
#include "core/dates.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/standup_api.h"
#include "services/platform_client/telemetry.h"
#include "services/standups/standup_formats.h"
#include "ui/common/app_style.h"
#include "ui/common/back_button.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/divider.h"
#include "ui/common/error_notice.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/standups/calendar_icons.h"
#include "ui/standups/standup_calendar.h"
#include "ui/standups/standup_meeting_screen.h"
#include "ui/standups/standup_pickers.h"
#include "ui/standups/standup_rows.h"
#include "ui/standups/team_standup_state.h"
#include "ui/standups/team_task_screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace standups;

namespace standups {

// Asks the platform for a new meeting and pushes its page, completing when that page is closed.
// Failures end in a snack bar and are not passed on, so a caller can simply continue with its
// reload.
QCoro::Task<void> _meetNow(QWidget *context, QString teamId)
{
    // One start per team until the platform answers, from whichever screen asked: a double click
    // would make two meetings.
    static ActionOnce starting;
    // The run stands for this team's start being under way. An empty one means another call holds
    // it, and the second press ends silently.
    ActionOnce::Run run = starting.start(teamId);
    if (!run)
        co_return;
    // Taken before the first wait, because the widget that asked may be closed while the platform
    // answers. The meeting's page is pushed even then; just the snack bar needs the host.
    const QPointer<QWidget> host(context);
    try {
        auto asking = StandupApi::standupNow(teamId);
        const QString meetingId = co_await std::move(asking);
        // Given back before the page is pushed: _push waits until the meeting's page is closed,
        // and a run held that long would block a new start for the team during the whole meeting.
        run = ActionOnce::Run();
        // An answer without an id counts as a failure and goes through the catch below, so the
        // user sees a message instead of a page for no meeting.
        if (meetingId.isEmpty())
            throw AppError(QStringLiteral("Платформа не создала встречу"));
        auto pushing = _push(new StandupMeetingScreen(meetingId, StandupJoin::normal), QStringLiteral("standups/meeting"));
        co_await std::move(pushing);
    } catch (const std::exception &failure) {
        if (host)
            _snack(host, failureText(failure));
    }
}

} // namespace standups

namespace {

// Makes a named container with a column of its own inside a card. The _fill methods empty and
// refill such a box, while whatever else the card holds stays untouched.
QWidget *boxIn(QVBoxLayout *parentColumn, QWidget *parent, const QString &name)
{
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    parentColumn->addWidget(box);
    return box;
}

QString whenOf(const Json &meeting)
{
    const Json *started = json::field(meeting, "started_at");
    // The actual start wins over the planned one: a meeting set for 09:30 and begun at 09:34 shows
    // 09:34. A started_at of JSON null counts as not started. With neither field present the text
    // is empty.
    const Json *at = started && !started->is_null() ? started : json::field(meeting, "scheduled_at");
    return at ? _when(*at) : QString();
}

} // namespace

// Clears a box before it is filled again and returns its column. The box must come with a
// QVBoxLayout, as boxIn makes it, because the cast is not checked.
QVBoxLayout *TeamStandupScreen::_emptied(QWidget *box)
{
    auto *column = static_cast<QVBoxLayout *>(box->layout());
    while (QLayoutItem *item = column->takeAt(0)) {
        // A rebuild can be set off by a click on a button inside the box, so the widget is deleted
        // later, once its own signal has returned. Until then it is still a child of the box,
        // though out of the layout. Spacers have no widget.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        // takeAt hands the item over to the caller, so it is freed here apart from its widget.
        delete item;
    }
    return column;
}

TeamStandupScreen::TeamStandupScreen(QString teamId, QWidget *parent) : QWidget(parent), _state(new TeamStandupState(std::move(teamId), this))
{
    setObjectName(QStringLiteral("teamStandup"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_buildBar());
    column->addWidget(new Divider(Qt::Horizontal, this));
    column->addWidget(_buildPages(), 1);
    // _buildPages has to come first, as it creates the widgets and columns that these two fill.
    // _buildSide in turn makes the calendar that is connected below.
    _buildMain();
    _buildSide();

    connect(_state, &Notifier::changed, this, &TeamStandupScreen::_refresh);
    connect(_state, &TeamStandupState::loaded, _calendar, &StandupCalendar::reload);
    // These failures leave the board on show under a snack bar; the text in the state's error
    // replaces the board with the error page.
    connect(_state, &TeamStandupState::failed, this, [this](const QString &text) { _snack(this, text); });
    // Replaces the error page, which the stack shows at first because it was added first, before
    // the load begins.
    _refresh();
    runDetached(_state->load(), "board load");
}

// "Назад", the heading, "Встреча сейчас" and "Обновить".
QWidget *TeamStandupScreen::_buildBar()
{
    auto *bar = new QWidget(this);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 10, 16, 10);
    barRow->addWidget(backButton(this, bar));
    // The team's name is not known yet; _refresh appends it after the dot.
    _heading = plainLabel(QStringLiteral("Планёрка · "), 18, bar, false);
    _heading->setObjectName(QStringLiteral("heading"));
    _heading->setFont(sizedFont(_heading->font(), 18, QFont::DemiBold));
    barRow->addWidget(_heading, 1);
    _meetNowButton = new QPushButton(calIcon(CalIcon::Camera, TrelkTokens::current().accent(), 18), QStringLiteral("Встреча сейчас"), bar);
    _meetNowButton->setObjectName(QStringLiteral("standup-team.meet-now"));
    setStyleRole(_meetNowButton, "variant", QStringLiteral("text"));
    connect(_meetNowButton, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-team.meet-now"), [this] { runDetached(_meetNowThenLoad(), "meeting now"); }));
    barRow->addWidget(_meetNowButton);
    QPushButton *refresh = _greyIconButton(TrelkIcon::Renew, QStringLiteral("Обновить"), QStringLiteral("standup-team.refresh"), bar);
    connect(refresh, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-team.refresh"), [this] { runDetached(_state->load(), "board load"); }));
    barRow->addWidget(refresh);
    return bar;
}

// The error, "Загрузка…" and the two scrolled columns of the board.
QStackedWidget *TeamStandupScreen::_buildPages()
{
    _pages = new QStackedWidget(this);
    _error = new ErrorNotice(_pages);
    _error->setOnRetry([this] { runDetached(_state->load(), "board load"); });
    _pages->addWidget(_error);
    _loading = new QWidget(_pages);
    auto *loadingColumn = new QVBoxLayout(_loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(mutedLine(QStringLiteral("Загрузка…"), _loading), 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    _pages->addWidget(_loading);

    _content = new QWidget(_pages);
    _columns = new QBoxLayout(QBoxLayout::LeftToRight, _content);
    _columns->setContentsMargins(0, 0, 0, 0);
    _columns->setSpacing(0);
    // Returns the scroll area and, through the two pointers, the widget it scrolls and that
    // widget's column, which _buildMain and _buildSide fill later.
    const auto scroller = [this](QWidget **inner, QVBoxLayout **innerColumn) {
        auto *scroll = new QScrollArea(_content);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        *inner = new QWidget(scroll);
        *innerColumn = new QVBoxLayout(*inner);
        (*innerColumn)->setContentsMargins(16, 16, 16, 16);
        (*innerColumn)->setSpacing(12);
        scroll->setWidget(*inner);
        return scroll;
    };
    _mainScroll = scroller(&_main, &_mainColumn);
    _sideScroll = scroller(&_side, &_sideColumn);
    // At 1100 px, the least width with two columns, the main one gets the remaining 680 px.
    _sideScroll->setFixedWidth(420);
    _columns->addWidget(_mainScroll, 1);
    _columns->addWidget(_sideScroll);
    _pages->addWidget(_content);
    return _pages;
}

// The next standup, the drafts to confirm, the team's tasks and its people.
void TeamStandupScreen::_buildMain()
{
    // Points at the column of the card made last, since each _section call overwrites it. A box or
    // a form must therefore be added before the next card is made.
    QVBoxLayout *section = nullptr;
    _mainColumn->addWidget(_section(QStringLiteral("Ближайшая планёрка"), _main, &section));
    _nextBox = boxIn(section, _main, QStringLiteral("next"));
    _draftsCard = _section(QStringLiteral("Черновики из разбора — подтвердите"), _main, &section);
    _draftsCard->setObjectName(QStringLiteral("drafts"));
    _mainColumn->addWidget(_draftsCard);
    _draftsBox = boxIn(section, _draftsCard, QStringLiteral("draftRows"));
    QFrame *tasksCard = _section(QStringLiteral("Задачи команды"), _main, &section);
    tasksCard->setObjectName(QStringLiteral("teamTasks"));
    _mainColumn->addWidget(tasksCard);
    _tasksBox = boxIn(section, tasksCard, QStringLiteral("taskRows"));
    section->addWidget(new Divider(Qt::Horizontal, tasksCard));
    section->addWidget(_buildTaskForm(tasksCard));
    _mainColumn->addWidget(_section(QStringLiteral("Участники и проекты"), _main, &section));
    _peopleBox = boxIn(section, _main, QStringLiteral("people"));
    // Keeps the cards at the top and has to stay the last item, because _arrange inserts the side
    // part just before it.
    _mainColumn->addStretch(1);
}

// The calendar and the schedule with its form.
void TeamStandupScreen::_buildSide()
{
    QVBoxLayout *section = nullptr;
    QFrame *calendarCard = _section(QString(), _side, &section);
    // An untitled card still has the title label, so it is hidden to leave no gap above the
    // calendar.
    calendarCard->findChild<QLabel *>(QStringLiteral("sectionTitle"))->hide();
    _calendar = new StandupCalendar(_state->teamId(), true, calendarCard);
    section->addWidget(_calendar);
    _sideColumn->addWidget(calendarCard);
    QFrame *scheduleCard = _section(QStringLiteral("Расписание"), _side, &section);
    scheduleCard->setObjectName(QStringLiteral("schedule"));
    _meetingsBox = boxIn(section, scheduleCard, QStringLiteral("meetings"));
    // The form stands beside the box of meetings, not in it: _fillMeetings empties the box, and
    // the form keeps its widgets, focus and text.
    section->addWidget(_buildScheduleForm(scheduleCard));
    _sideColumn->addWidget(scheduleCard);
    _sideColumn->addStretch(1);
}

// "Назначить планёрку": the title, the time, the length and whether it repeats weekly.
QWidget *TeamStandupScreen::_buildScheduleForm(QWidget *scheduleCard)
{
    _form = new QWidget(scheduleCard);
    _form->setObjectName(QStringLiteral("scheduleForm"));
    auto *formColumn = new QVBoxLayout(_form);
    formColumn->setContentsMargins(0, 8, 0, 0);
    formColumn->setSpacing(8);
    formColumn->addWidget(new Divider(Qt::Horizontal, _form));
    QLabel *formHeading = plainLabel(QStringLiteral("Назначить планёрку"), 14, _form);
    formHeading->setFont(sizedFont(formHeading->font(), 14, QFont::Bold));
    formColumn->addWidget(formHeading);
    auto *controls = new QWidget(_form);
    auto *flow = new FlowLayout(controls, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setCentred(true);
    _title = new QLineEdit(controls);
    _title->setObjectName(QStringLiteral("standup-team.schedule.title"));
    _title->setPlaceholderText(QStringLiteral("Название"));
    _title->setFixedWidth(200);
    // textEdited comes from the user's typing and not from setText, so the text that _refresh
    // writes is not sent back to the state.
    connect(_title, &QLineEdit::textEdited, this, [this](const QString &text) { _state->form().title = text; });
    flow->addWidget(_title);
    _whenButton = new QPushButton(trelkIcon(TrelkIcon::Clock, TrelkTokens::current().accent(), 18), QStringLiteral("Когда"), controls);
    _whenButton->setObjectName(QStringLiteral("standup-team.schedule.pick-time"));
    connect(_whenButton, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-team.schedule.pick-time"), [this] { runDetached(_pickMeetingAt(), "meeting time"); }));
    flow->addWidget(_whenButton);
    _duration = new QComboBox(controls);
    _duration->setObjectName(QStringLiteral("standup-team.schedule.duration"));
    // The minutes travel as item data, apart from the label: index 3 shows "60 мин" and gives 60.
    for (const int minutes : {15, 30, 45, 60, 90, 120, 180, 240})
        _duration->addItem(QString::number(minutes) + QStringLiteral(" мин"), minutes);
    // Selects 30 minutes. This does not emit activated, so the state's form keeps its own starting
    // length until the user picks one.
    _duration->setCurrentIndex(1);
    connect(_duration, &QComboBox::activated, this, Telemetry::onArg<int>(QStringLiteral("standup-team.schedule.duration"), [this](int index) {
        // An index below zero stands for no choice and falls back to 30 minutes.
        _state->form().durationMin = index >= 0 ? _duration->itemData(index).toInt() : 30;
    }));
    flow->addWidget(_duration);
    _weekly = new QCheckBox(QStringLiteral("Каждую неделю (на 8 недель)"), controls);
    _weekly->setObjectName(QStringLiteral("standup-team.schedule.weekly"));
    _weekly->setChecked(true);
    // clicked comes from the user and not from setChecked, so the tick set above does not reach
    // the state's form.
    connect(_weekly, &QCheckBox::clicked, this, Telemetry::onArg<bool>(QStringLiteral("standup-team.schedule.weekly"), [this](bool on) { _state->form().weekly = on; }));
    flow->addWidget(_weekly);
    _schedule = new QPushButton(QStringLiteral("Назначить"), controls);
    _schedule->setObjectName(QStringLiteral("standup-team.schedule"));
    setStyleRole(_schedule, "variant", QStringLiteral("filled"));
    connect(_schedule, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-team.schedule"), [this] { runDetached(_state->schedule(), "schedule meeting"); }));
    flow->addWidget(_schedule);
    formColumn->addWidget(controls);
    return _form;
}

void TeamStandupScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _arrange();
}

// Moves the calendar and schedule between the side scroll area and the end of the main column, as
// one widget. Nothing is rebuilt, so a half-filled form survives the move.
void TeamStandupScreen::_arrange()
{
    const bool wide = width() >= 1100;
    // The flag alone would not do: it can agree with the width while the side part still sits
    // under the other parent. A scroll area keeps its widget under its viewport, hence the
    // comparison with that.
    if (wide == _twoColumns && _side->parentWidget() == (wide ? _sideScroll->viewport() : _main))
        return;
    _twoColumns = wide;
    if (wide) {
        // Taken out of the main column before setWidget, which makes the scroll area the new
        // owner.
        _mainColumn->removeWidget(_side);
        _side->setParent(nullptr);
        _sideScroll->setWidget(_side);
        _sideScroll->show();
        _side->layout()->setContentsMargins(16, 16, 16, 16);
    } else {
        // Without this the scroll area would still hold the side part as its widget; takeWidget
        // releases it without deleting it.
        _sideScroll->takeWidget();
        _sideScroll->hide();
        // The main column already has 16 px margins, so the side part drops its own and its cards
        // line up with the others.
        _side->layout()->setContentsMargins(0, 0, 0, 0);
        // _buildMain leaves four cards and the stretch, so the count is 5 and the side part goes
        // in at index 4, after the people and before the stretch.
        _mainColumn->insertWidget(_mainColumn->count() - 1, _side);
        // Losing its parent in takeWidget hid the widget, so it is shown again.
        _side->show();
    }
}

// Runs on each change of the state, also when just a form or the sending flag moved, so it has to
// be cheap and must not disturb typing.
void TeamStandupScreen::_refresh()
{
    _heading->setText(QStringLiteral("Планёрка · ") + _state->teamName());
    // Stays off until a board is there and a conference server is set up. This comes before the
    // early returns, so the button is right on the error and loading pages too.
    _meetNowButton->setEnabled(_state->board() && _state->sfu());
    // The error is tested first, so it covers a board that was loaded before.
    if (!_state->error().isEmpty()) {
        _error->setError(ErrorSubject::fromText(_state->error()));
        _pages->setCurrentWidget(_error);
        return;
    }
    if (!_state->board()) {
        _pages->setCurrentWidget(_loading);
        return;
    }
    _pages->setCurrentWidget(_content);
    // The rows are rebuilt for a new board or when the past meetings are unfolded. Other changes
    // skip this, which keeps the rows in place while a form is edited.
    if (_shownVersion != _state->version() || _shownAllPast != _state->showAllPast()) {
        _shownVersion = _state->version();
        _shownAllPast = _state->showAllPast();
        _fillNext();
        _fillTasks();
        // Has to come before the project and assignee are looked up below, since findData searches
        // the choices that are there now.
        _fillTaskChoices();
        _fillMeetings();
        _fillPeople();
    }
    const TeamStandupState::TaskForm &taskForm = _state->taskForm();
    // Writing the same text again would send the cursor to the end while the user types in the
    // middle, so it is set just when it differs.
    if (_taskTitle->text() != taskForm.title)
        _taskTitle->setText(taskForm.title);
    _taskDue->setText(taskForm.due ? _day(json::str(_isoDay(*taskForm.due))) : QStringLiteral("Срок"));
    // findData gives -1 for a value not in the list, which would leave the box blank; max turns
    // that into the first entry, index 0.
    _taskProject->setCurrentIndex(std::max(0, _taskProject->findData(taskForm.projectId)));
    _taskAssignee->setCurrentIndex(std::max(0, _taskAssignee->findData(taskForm.assigneeId)));
    _taskAssignee->setVisible(_state->admin());
    const TeamStandupState::ScheduleForm &form = _state->form();
    // Planning a meeting is offered to admins; for others the whole form disappears from the card.
    _form->setVisible(_state->admin());
    if (_title->text() != form.title)
        _title->setText(form.title);
    _whenButton->setText(form.at ? _when(json::str(dates::isoUtc(*form.at))) : QStringLiteral("Когда"));
    // A meeting can be sent once a time is chosen, and not while another request is still out, so
    // a second press adds no second meeting.
    _schedule->setEnabled(!_state->sending() && form.at.has_value());
}

void TeamStandupScreen::_fillNext()
{
    QVBoxLayout *column = _emptied(_nextBox);
    const Json &board = *_state->board();
    const Json *next = json::field(board, "next");
    // A missing field, a null and anything else that is not an object all read as no meeting
    // planned. An admin is also told where to plan one.
    if (!next || !next->is_object()) {
        column->addWidget(mutedLine(_state->admin() ? QStringLiteral("Планёрка не назначена — назначьте её в «Расписании» ниже.") : QStringLiteral("Планёрка не назначена."),
                                    _nextBox, 14));
    } else {
        const QString id = json::scalarText(*next, "id");
        auto *row = new QWidget(_nextBox);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        const Json *at = json::field(*next, "scheduled_at");
        QLabel *text = plainLabel(json::scalarText(*next, "title") + QStringLiteral(" · ") + (at ? _when(*at) : QString()) + QStringLiteral(" · ")
                                      + json::scalarText(*next, "duration_min") + QStringLiteral(" мин · ") + meetingStatusLabel(json::scalarText(*next, "status")),
                                  14, row);
        text->setObjectName(QStringLiteral("nextLine"));
        line->addWidget(text, 1);
        QPushButton *copy = _greyIconButton(TrelkIcon::Link, QStringLiteral("Ссылка на встречу"), QStringLiteral("standup-team.copy-link"), row);
        // The id is copied into the handler, since the board it was read from can be replaced by a
        // load before the click.
        connect(copy, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-team.copy-link"), [this, id] { _copyLink(this, id); }));
        line->addWidget(copy);
        auto *join = new QPushButton(calIcon(CalIcon::Camera, TrelkTokens::current().onAccent(), 18), QStringLiteral("Войти"), row);
        join->setObjectName(QStringLiteral("standup-team.join"));
        setStyleRole(join, "variant", QStringLiteral("filled"));
        // Without a conference server the meeting cannot be joined; the button is disabled and the
        // red line below the row says why.
        join->setEnabled(_state->sfu());
        connect(join, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-team.join"), [this, id] {
            runDetached(_open(new StandupMeetingScreen(id, StandupJoin::normal)), "meeting page");
        }));
        line->addWidget(join);
        column->addWidget(row);
        if (!_state->sfu())
            column->addWidget(dangerLine(QStringLiteral("Для планёрки нужен сервер конференций (SFU) — он не настроен."), _nextBox));
    }
    // The agenda follows in both cases, so what was promised can be checked even when no meeting
    // is planned.
    column->addSpacing(10);
    QLabel *check = plainLabel(QStringLiteral("Что сверить"), 14, _nextBox);
    check->setFont(sizedFont(check->font(), 14, QFont::Bold));
    column->addWidget(check);
    column->addWidget(_agenda(json::array(board, "agenda"), _nextBox));
}

void TeamStandupScreen::_fillMeetings()
{
    QVBoxLayout *column = _emptied(_meetingsBox);
    const QList<Json> upcoming = _state->upcoming();
    const QList<Json> past = _state->past();
    if (upcoming.isEmpty() && past.isEmpty())
        column->addWidget(mutedLine(QStringLiteral("Встреч нет."), _meetingsBox, 14));
    // Builds one row for either list. Upcoming meetings also get the link button; the title opens
    // the page without joining.
    const auto row = [this, column](const Json &meeting, bool isUpcoming) {
        auto *box = new QWidget(_meetingsBox);
        box->setObjectName(QStringLiteral("meetingRow"));
        auto *line = new QHBoxLayout(box);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(8);
        const QString id = json::scalarText(meeting, "id");
        const QString status = json::scalarText(meeting, "status");
        const StatusIcon icon = meetingIcon(status);
        const TrelkTokens tokens = TrelkTokens::of(palette());
        auto *mark = new QLabel(box);
        mark->setTextFormat(Qt::PlainText);
        mark->setObjectName(QStringLiteral("meetingIcon"));
        // A status with a colour of its own gets it adjusted by the theme's tokens; one without is
        // drawn in the muted grey.
        mark->setPixmap(calPixmap(icon.icon, 18, icon.color ? tokens.legible(*icon.color) : tokens.muted()));
        line->addWidget(mark, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        QLabel *title = _link(json::scalarText(meeting, "title"), Telemetry::on(QStringLiteral("standup-team.meeting.open"), [this, id] {
            runDetached(_open(new StandupMeetingScreen(id, StandupJoin::none)), "meeting page");
        }), box);
        title->setObjectName(QStringLiteral("meetingTitle"));
        texts->addWidget(title);
        texts->addWidget(mutedLine(whenOf(meeting) + QStringLiteral(" · ") + meetingStatusLabel(status), box, 12));
        line->addLayout(texts, 1);
        if (isUpcoming) {
            QPushButton *copy = _greyIconButton(TrelkIcon::Link, QStringLiteral("Ссылка на встречу"), QStringLiteral("standup-team.meeting.copy-link"), box);
            connect(copy, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-team.meeting.copy-link"), [this, id] { _copyLink(this, id); }));
            line->addWidget(copy);
        }
        // The status decides here, not the list the row is in, so an upcoming meeting in another
        // status has no button to cancel it.
        if (_state->admin() && status == QLatin1String("scheduled")) {
            QPushButton *cancel = _greyIconButton(TrelkIcon::Delete, QStringLiteral("Отменить"), QStringLiteral("standup-team.meeting.cancel"), box);
            // Inside this block title is the text for the confirmation, not the label above. It is
            // copied with the id and the time, because the dialog is built after this row's data
            // is gone.
            const QString title = json::scalarText(meeting, "title");
            const Json *at = json::field(meeting, "scheduled_at");
            const QString when = at ? _when(*at) : QString();
            connect(cancel, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-team.meeting.cancel"), [this, id, title, when] {
                runDetached(_cancelMeeting(id, title, when), "cancel meeting");
            }));
            line->addWidget(cancel);
        }
        column->addWidget(box);
    };
    if (!upcoming.isEmpty()) {
        column->addWidget(mutedLine(QStringLiteral("Ближайшие"), _meetingsBox, 12));
        for (const Json &meeting : upcoming)
            row(meeting, true);
    }
    if (!past.isEmpty()) {
        column->addSpacing(8);
        column->addWidget(mutedLine(QStringLiteral("Прошедшие"), _meetingsBox, 12));
        // Six past meetings are shown at first. With 9 there are 6 rows and a button "Показать все
        // (9)"; with exactly 6 they all fit and the button is left out.
        const qsizetype shown = _state->showAllPast() ? past.size() : std::min<qsizetype>(6, past.size());
        for (qsizetype index = 0; index < shown; ++index)
            row(past.at(index), false);
        if (past.size() > 6 && !_state->showAllPast()) {
            auto *all = new QPushButton(QStringLiteral("Показать все (") + QString::number(past.size()) + QLatin1Char(')'), _meetingsBox);
            all->setObjectName(QStringLiteral("standup-team.past.all"));
            setStyleRole(all, "variant", QStringLiteral("text"));
            // Changes the state alone; _refresh then notices that _shownAllPast differs and fills
            // the list again without a new load.
            connect(all, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-team.past.all"), [this] { _state->showEveryPast(); }));
            column->addWidget(all, 0, Qt::AlignLeft);
        }
    }
}

// Entries that are not objects are skipped in both lists. The projects' line is left out when
// there are none, while the members' line is there even when empty.
void TeamStandupScreen::_fillPeople()
{
    QVBoxLayout *column = _emptied(_peopleBox);
    const Json &board = *_state->board();
    QStringList members;
    for (const Json &member : json::array(board, "members"))
        if (member.is_object())
            members << json::scalarText(member, "name");
    QLabel *names = plainLabel(members.join(QStringLiteral(", ")), 14, _peopleBox);
    names->setObjectName(QStringLiteral("members"));
    column->addWidget(names);
    QStringList projects;
    for (const Json &project : json::array(board, "projects"))
        if (project.is_object())
            projects << json::scalarText(project, "name");
    if (!projects.isEmpty()) {
        column->addSpacing(6);
        column->addWidget(plainLabel(QStringLiteral("Проекты команды: ") + projects.join(QStringLiteral(", ")), 14, _peopleBox));
    }
}

// Pushes a page and loads the board again once it is closed, since a meeting's status or its tasks
// may have changed meanwhile.
QCoro::Task<void> TeamStandupScreen::_open(QWidget *page)
{
    const QPointer<TeamStandupScreen> self(this);
    // A meeting or a task page: each reports its own screen.
    auto pushing = _push(page, QStringLiteral("-"));
    co_await std::move(pushing);
    if (!self)
        co_return;
    auto reloading = _state->load();
    co_await std::move(reloading);
}

// Asks for the day, then the time, and writes to the form after both are given. Cancelling either
// picker leaves the earlier choice as it was.
QCoro::Task<void> TeamStandupScreen::_pickMeetingAt()
{
    const QPointer<TeamStandupScreen> self(this);
    const QDateTime now = QDateTime::currentDateTime();
    // A copy, so both pickers start from the same earlier choice even if the form changes while
    // they are open.
    const std::optional<QDateTime> current = _state->form().at;
    const DayRange range = pickerRange(now.date());
    auto picking = pickDate(this, clampedDay(current ? current->date() : now.date(), range, now.date()), range);
    const std::optional<QDate> day = co_await std::move(picking);
    if (!self || !day)
        co_return;
    // Starts at the time chosen before, or at the current one cut to the minute: 14:07:52 becomes
    // 14:07.
    auto timing = pickTime(this, current ? current->time() : QTime(now.time().hour(), now.time().minute()));
    const std::optional<QTime> time = co_await std::move(timing);
    if (!self || !time)
        co_return;
    _state->form().at = QDateTime(*day, QTime(time->hour(), time->minute()));
    // Writing through form() tells nobody, so the refresh is called by hand; it puts the time on
    // the button and enables "Назначить".
    _refresh();
}

// The strings are taken by value because they must last through the dialog, while the row whose
// button was pressed may be rebuilt under it.
QCoro::Task<void> TeamStandupScreen::_cancelMeeting(QString meetingId, QString title, QString when)
{
    const QPointer<TeamStandupScreen> self(this);
    auto asking = showConfirmDialog(appNavigator(), QStringLiteral("standup-cancel"), QStringLiteral("Отменить встречу?"), title + QStringLiteral(" · ") + when,
                                    QStringLiteral("Отменить"), {}, QStringLiteral("Нет"));
    const bool yes = co_await std::move(asking);
    // The board can be closed while the question is up; then nothing is cancelled, even after a
    // yes.
    if (!self || !yes)
        co_return;
    auto cancelling = _state->cancel(meetingId);
    co_await std::move(cancelling);
}

// Covers a start that failed or was already under way as well, because _meetNow returns normally
// in those cases and the board is loaded again.
QCoro::Task<void> TeamStandupScreen::_meetNowThenLoad()
{
    const QPointer<TeamStandupScreen> self(this);
    auto meeting = _meetNow(this, _state->teamId());
    co_await std::move(meeting);
    if (!self)
        co_return;
    auto reloading = _state->load();
    co_await std::move(reloading);
}
