// The team board's tasks: the row that adds one, the drafts to confirm, the open and the done tasks,
// and their deadline pickers.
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

// The row that adds a team task.
QWidget *TeamStandupScreen::_buildTaskForm(QWidget *tasksCard)
{
    auto *taskControls = new QWidget(tasksCard);
    taskControls->setObjectName(QStringLiteral("taskForm"));
    auto *taskFlow = new FlowLayout(taskControls, 8);
    taskFlow->setContentsMargins(0, 4, 0, 0);
    taskFlow->setCentred(true);
    _taskTitle = new QLineEdit(taskControls);
    _taskTitle->setObjectName(QStringLiteral("standup-team.task.title"));
    _taskTitle->setPlaceholderText(QStringLiteral("Что сделать"));
    _taskTitle->setFixedWidth(280);
    // textEdited fires for the user's typing but not for setText(), so filling the field from code
    // does not write back into the form.
    connect(_taskTitle, &QLineEdit::textEdited, this, [this](const QString &text) { _state->taskForm().title = text; });
    // Enter and the button below both end in addTask(), which ignores a blank title and refuses a
    // second add while one is out.
    connect(_taskTitle, &QLineEdit::returnPressed, this, Telemetry::on(QStringLiteral("standup-team.task.add"), [this] { runDetached(_state->addTask(), "add task"); }));
    taskFlow->addWidget(_taskTitle);
    _taskProject = new QComboBox(taskControls);
    _taskProject->setObjectName(QStringLiteral("standup-team.task.project"));
    // activated fires when the user picks an entry, not when the list is cleared and refilled.
    // With currentIndexChanged, _fillTaskChoices() would overwrite the chosen project with an
    // empty id on each refill.
    connect(_taskProject, &QComboBox::activated, this, Telemetry::onArg<int>(QStringLiteral("standup-team.task.project"), [this](int index) {
        _state->taskForm().projectId = index >= 0 ? _taskProject->itemData(index).toString() : QString();
    }));
    taskFlow->addWidget(_taskProject);
    _taskDue = new QPushButton(QStringLiteral("Срок"), taskControls);
    _taskDue->setObjectName(QStringLiteral("standup-team.task.due-pick"));
    // The picker is a coroutine that waits for the user, so the slot starts it detached and
    // returns at once.
    connect(_taskDue, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-team.task.due-pick"), [this] { runDetached(_pickTaskDue(), "task deadline"); }));
    taskFlow->addWidget(_taskDue);
    _taskAssignee = new QComboBox(taskControls);
    _taskAssignee->setObjectName(QStringLiteral("standup-team.task.assignee"));
    connect(_taskAssignee, &QComboBox::activated, this, Telemetry::onArg<int>(QStringLiteral("standup-team.task.assignee"), [this](int index) {
        _state->taskForm().assigneeId = index >= 0 ? _taskAssignee->itemData(index).toString() : QString();
    }));
    taskFlow->addWidget(_taskAssignee);
    auto *add = new QPushButton(QStringLiteral("Добавить задачу"), taskControls);
    add->setObjectName(QStringLiteral("standup-team.task.add"));
    setStyleRole(add, "variant", QStringLiteral("filled"));
    connect(add, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-team.task.add"), [this] { runDetached(_state->addTask(), "add task"); }));
    taskFlow->addWidget(add);
    return taskControls;
}

// Rebuilds the drafts, open and done rows from the state's current board. The handlers change no
// row themselves: they send a request through the state, which loads the board again on success. A
// row therefore moves between the lists when this runs on the newer board, not at the click.
void TeamStandupScreen::_fillTasks()
{
    const QList<Json> drafts = _state->drafts();
    // The whole card goes when there is nothing to confirm, not just its rows.
    _draftsCard->setVisible(!drafts.isEmpty());
    QVBoxLayout *draftColumn = _emptied(_draftsBox);
    const auto who = [](const Json &task) {
        const QString name = json::scalarText(task, "assignee");
        return name.isEmpty() ? QStringLiteral("—") : name;
    };
    for (const Json &draft : drafts) {
        const QString id = json::scalarText(draft, "id");
        auto *row = new QWidget(_draftsBox);
        row->setObjectName(QStringLiteral("draftRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        // The id is captured by value because `draft` belongs to a local list that is gone by the
        // time of a click. The page itself is created on the click, so unopened rows cost no
        // screen.
        QLabel *title = _link(who(draft) + QStringLiteral(": ") + json::scalarText(draft, "title"), Telemetry::on(QStringLiteral("standup-team.task.open"), [this, id] {
            runDetached(_open(new TeamTaskScreen(id)), "task page");
        }), row);
        texts->addWidget(title);
        QLabel *sub = mutedLine(TeamStandupState::draftLine(draft), row, 12);
        sub->setObjectName(QStringLiteral("draftLine"));
        // The label is made even for an empty line and then hidden, so a draft with no deadline,
        // phrase or quote shows its title alone.
        sub->setVisible(!sub->text().isEmpty());
        texts->addWidget(sub);
        line->addLayout(texts, 1);
        // Someone who is neither an administrator nor the assignee sees the draft's text without
        // any buttons.
        if (_state->mayChange(draft)) {
            QPushButton *due = _greyIconButton(TrelkIcon::Clock, QStringLiteral("Срок"), QStringLiteral("standup-team.task.due"), row);
            // Kept as the board's text; _pickDraftDue() turns it into a date and copes with one
            // that does not parse.
            const QString dueDate = json::scalarText(draft, "due_date");
            connect(due, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-team.task.due"), [this, id, dueDate] { runDetached(_pickDraftDue(id, dueDate), "draft deadline"); }));
            line->addWidget(due);
            auto *confirm = new QPushButton(QStringLiteral("Подтвердить"), row);
            confirm->setObjectName(QStringLiteral("standup-team.task.confirm"));
            setStyleRole(confirm, "variant", QStringLiteral("filled"));
            connect(confirm, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-team.task.confirm"), [this, id] {
                // Confirming is just a change of status: after the reload the task is no longer in
                // drafts() and comes from openTasks() instead.
                runDetached(_state->patchTask(id, Json{{"status", "open"}}), "confirm draft");
            }));
            line->addWidget(confirm);
            QPushButton *remove = _greyIconButton(TrelkIcon::Delete, QStringLiteral("Удалить"), QStringLiteral("standup-team.task.delete"), row);
            connect(remove, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-team.task.delete"), [this, id] { runDetached(_state->removeTask(id), "delete draft"); }));
            line->addWidget(remove);
        }
        draftColumn->addWidget(row);
    }

    QVBoxLayout *column = _emptied(_tasksBox);
    // Read once for the whole pass, so the open rows are judged overdue against the same day even
    // if midnight falls in between.
    const QDate today = QDate::currentDate();
    for (const Json &task : _state->openTasks()) {
        const QString id = json::scalarText(task, "id");
        auto *row = new QWidget(_tasksBox);
        row->setObjectName(QStringLiteral("openTask"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(8);
        auto *box = new QCheckBox(row);
        box->setObjectName(QStringLiteral("standup-team.task.done"));
        // Unlike a draft's buttons, the box stays visible for those who may not change the task,
        // but disabled.
        box->setEnabled(_state->mayChange(task));
        // clicked reports the user's action, not a change made from code. Only ticking sends a
        // request; a task goes back to work through the button on its done row.
        connect(box, &QCheckBox::clicked, this, Telemetry::onArg<bool>(QStringLiteral("standup-team.task.done"), [this, id](bool on) {
            if (on)
                runDetached(_state->patchTask(id, Json{{"status", "done"}}), "task done");
        }));
        // Keeps the box level with the title when a second line makes the row taller.
        line->addWidget(box, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(_link(who(task) + QStringLiteral(": ") + json::scalarText(task, "title"), [this, id] { runDetached(_open(new TeamTaskScreen(id)), "task page"); }, row));
        const QString subtitle = TeamStandupState::openTaskLine(task, today);
        if (!subtitle.isEmpty()) {
            QLabel *sub = mutedLine(subtitle, row, 12);
            sub->setObjectName(QStringLiteral("taskLine"));
            texts->addWidget(sub);
        }
        line->addLayout(texts, 1);
        column->addWidget(row);
    }
    const QList<Json> done = _state->doneTasks();
    if (!done.isEmpty()) {
        // The divider and the heading are put into _tasksBox with the rows, so the next fill
        // empties them too and they do not pile up.
        column->addWidget(new Divider(Qt::Horizontal, _tasksBox));
        QLabel *heading = plainLabel(QStringLiteral("Сделано"), 14, _tasksBox);
        heading->setFont(sizedFont(heading->font(), 14, QFont::Bold));
        column->addWidget(heading);
        for (const Json &task : done) {
            const QString id = json::scalarText(task, "id");
            auto *row = new QWidget(_tasksBox);
            row->setObjectName(QStringLiteral("doneTask"));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            QString text = QStringLiteral("✓ ") + json::scalarText(task, "assignee") + QStringLiteral(": ") + json::scalarText(task, "title");
            // Lateness comes from the board as a flag here, while for an open task openTaskLine()
            // works it out from today's date.
            if (json::boolean(task, "late"))
                text += QStringLiteral(" · позже срока");
            QLabel *title = _link(text, [this, id] { runDetached(_open(new TeamTaskScreen(id)), "task page"); }, row);
            // The colour is written into the style sheet as a fixed value taken from the palette
            // at this moment, so the label does not follow a later palette change by itself.
            title->setStyleSheet(QStringLiteral("color: %1;").arg(TrelkTokens::of(palette()).muted().name()));
            line->addWidget(title, 1);
            if (_state->mayChange(task)) {
                QPushButton *reopen = _greyIconButton(TrelkIcon::Restore, QStringLiteral("Вернуть в работу"), QStringLiteral("standup-team.task.reopen"), row);
                connect(reopen, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-team.task.reopen"), [this, id] {
                    // Sends the same status as confirming a draft, so a reopened task joins the
                    // open ones and not the drafts.
                    runDetached(_state->patchTask(id, Json{{"status", "open"}}), "reopen task");
                }));
                line->addWidget(reopen);
            }
            column->addWidget(row);
        }
    }
}

// Needs a loaded board: the optional is dereferenced without a check. The reference into the state
// stays good because nothing here awaits, so no load can replace the board halfway.
void TeamStandupScreen::_fillTaskChoices()
{
    const Json &board = *_state->board();
    _taskProject->clear();
    // The empty id is the form's value for no project, and addTaskBody() then leaves "project_id"
    // out. The first assignee entry below works the same way.
    _taskProject->addItem(QStringLiteral("Без проекта"), QString());
    for (const Json &project : json::array(board, "projects"))
        if (project.is_object())
            _taskProject->addItem(json::scalarText(project, "name"), json::scalarText(project, "id"));
    _taskAssignee->clear();
    _taskAssignee->addItem(QStringLiteral("Себе"), QString());
    for (const Json &person : _state->assignable()) {
        QString label = json::scalarText(person, "name");
        const Json *inTeam = json::field(person, "in_team");
        // The suffix needs an explicit false. A person without the field, or with a value of
        // another type, gets the plain name; the type is tested first because get<bool>() throws
        // on anything but a boolean.
        if (inTeam && inTeam->is_boolean() && !inTeam->get<bool>())
            label += QStringLiteral(" · не в команде");
        _taskAssignee->addItem(label, json::scalarText(person, "id"));
    }
}

// The arguments are taken by value because the coroutine is suspended while the picker is open,
// long after the click handler has returned.
QCoro::Task<void> TeamStandupScreen::_pickDraftDue(QString taskId, QString due)
{
    const QPointer<TeamStandupScreen> self(this);
    const QDate today = QDate::currentDate();
    const DayRange range = pickerRange(today);
    // A deadline older than the picker's range opens it at the range's nearest day.
    const std::optional<QDateTime> current = _moment(json::str(due));
    // With no readable deadline an invalid date goes in, and today is passed along as well.
    const QDate start = clampedDay(current ? current->date() : QDate(), range, today);
    // A deadline outside the picker's days opens it at the nearest one and says what it was.
    const QString note = current && current->date() != start ? QStringLiteral("Сейчас срок: ") + current->date().toString(dates::dayMonthYear) : QString();
    auto picking = pickDate(this, start, range, note);
    const std::optional<QDate> day = co_await std::move(picking);
    // The screen may have been closed while the picker was open, so this test must come before
    // _state is read. No chosen day means nothing is sent.
    if (!self || !day)
        co_return;
    // patchTask() reports its own failure through failed() and reloads the board on success, so
    // there is nothing to catch here. No member is touched after the await, so no second test of
    // `self` is needed.
    auto patching = _state->patchTask(taskId, Json{{"due_date", _isoDay(*day).toStdString()}});
    co_await std::move(patching);
}

// The task does not exist yet, so the day goes into the form and is sent later with addTask().
QCoro::Task<void> TeamStandupScreen::_pickTaskDue()
{
    const QPointer<TeamStandupScreen> self(this);
    const QDate today = QDate::currentDate();
    const DayRange range = pickerRange(today);
    // Opens at the day already chosen in the form, or at today for a first choice, moved into the
    // range if it lies outside.
    auto picking = pickDate(this, clampedDay(_state->taskForm().due.value_or(today), range, today), range);
    const std::optional<QDate> day = co_await std::move(picking);
    if (!self || !day)
        co_return;
    _state->taskForm().due = *day;
    // taskForm() hands out a plain reference and writing through it notifies nobody, so the screen
    // has to refresh itself to show the new day.
    _refresh();
}

