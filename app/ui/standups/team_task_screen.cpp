/*
 * Runs the page of one team task over a TeamTaskState, which holds the loaded reply and the form
 * being edited. The state's changed signal leads to _refresh(), which picks the loading, error or
 * card page, rebuilds the card when the state's version moves, and then lets _followForm() bring
 * the buttons in line with the form. Input goes the other way: each edit is written into the
 * state's form and followed by formEdited(), while saving, status moves and deleting run as
 * detached tasks on the state. The pickers and the ask page may outlast the screen, so they hold
 * it through a QPointer.
 */
#include "ui/standups/team_task_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/standups/standup_formats.h"
#include "ui/common/app_style.h"
#include "ui/common/back_button.h"
#include "ui/common/divider.h"
#include "ui/common/error_notice.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/interviews/yulvi_ask_screen.h"
#include "ui/standups/standup_meeting_screen.h"
#include "ui/standups/standup_pickers.h"
#include "ui/standups/standup_rows.h"
#include "ui/standups/team_task_state.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTextCursor>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace standups;

namespace {

// Drawn in the theme in effect at each paint, so a theme switch keeps it legible.
class StatusChip final : public QLabel {
public:
    StatusChip(const QString &text, QWidget *parent, std::function<QColor(const TrelkTokens &)> colour)
        : QLabel(text, parent), _colour(std::move(colour))
    {
        setObjectName(QStringLiteral("chip"));
        setTextFormat(Qt::PlainText);
        setFont(sizedFont(font(), 12));
        // Keeps the text clear of the rounded border, which paintEvent() draws just inside the
        // label's edge.
        setContentsMargins(9, 3, 9, 3);
        _apply();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        // The text colour lives in the label's own palette, so it has to be worked out again
        // whenever that palette changes; the border needs no such step because it is computed at
        // each paint.
        if (event->type() == QEvent::PaletteChange)
            _apply();
    }
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(_colour(TrelkTokens::of(palette())), 1));
        // A pen one pixel wide is centred on its path, so the half-pixel inset puts the stroke on
        // whole pixels inside the widget. On a 60 by 20 chip the path runs from 0.5 to 59.5 across
        // and from 0.5 to 19.5 down.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // QLabel opens its own painter on this widget, and Qt allows one active painter per
        // device, so this one must end before the base class draws the text.
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    void _apply()
    {
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, _colour(TrelkTokens::of(palette())));
        // setPalette() raises another PaletteChange, which comes back here through changeEvent().
        // Setting the palette only when it differs lets that second pass stop instead of
        // recursing.
        if (colours != palette())
            setPalette(colours);
    }

    // Maps a set of tokens to the chip's colour. It is kept as a function so that text and border
    // can both be derived again from whatever palette is current.
    std::function<QColor(const TrelkTokens &)> _colour;
};

QLabel *chip(const QString &text, QWidget *parent, std::function<QColor(const TrelkTokens &)> colour)
{
    return new StatusChip(text, parent, std::move(colour));
}

// A small grey label above its control.
QWidget *_field(const QString &label, QWidget *control, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 12, 4);
    column->setSpacing(2);
    column->addWidget(mutedLine(label, box, 12));
    // The control is adopted here, so callers may create it without a parent; from then on it is
    // deleted along with the box.
    control->setParent(box);
    column->addWidget(control);
    return box;
}

QPushButton *actionButton(const QString &text, const QString &name, QWidget *parent, const QString &variant = {})
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    if (!variant.isEmpty())
        setStyleRole(button, "variant", variant);
    return button;
}

} // namespace

// The state is a child of the screen and shares its lifetime. Signals are connected before the
// first load starts, so nothing the load emits early is missed.
TeamTaskScreen::TeamTaskScreen(QString taskId, QWidget *parent) : QWidget(parent), _state(new TeamTaskState(std::move(taskId), this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(this);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 10, 16, 10);
    barRow->addWidget(backButton(this, bar));
    _heading = plainLabel(QStringLiteral("Задача · "), 18, bar, false);
    _heading->setObjectName(QStringLiteral("heading"));
    _heading->setFont(sizedFont(_heading->font(), 18, QFont::DemiBold));
    barRow->addWidget(_heading, 1);
    auto *ask = new QPushButton(trelkIcon(TrelkIcon::Sparkle, TrelkTokens::current().accent()), QStringLiteral("Спросить Юльви"), bar);
    ask->setObjectName(QStringLiteral("team-task.ask-yulvi"));
    connect(ask, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("team-task.ask-yulvi"), [this] { _askYulvi(); }));
    barRow->addWidget(ask);
    column->addWidget(bar);

    _pages = new QStackedWidget(this);
    auto *loading = new QWidget(_pages);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(mutedLine(QStringLiteral("Загружаю…"), loading), 0, Qt::AlignCenter);
    // The order of insertion matters: loading is page 0, the error notice page 1 and the scrolled
    // card page 2. _refresh() selects the first and last by these indexes.
    _pages->addWidget(loading);
    _error = new ErrorNotice(_pages);
    _error->setOnRetry([this] { runDetached(_state->load(), "team task reload"); });
    _pages->addWidget(_error);
    _cardHost = new QWidget(_pages);
    _cardColumn = new QVBoxLayout(_cardHost);
    _cardColumn->setContentsMargins(16, 8, 16, 16);
    // The stretch stays last, because each new card is inserted at position 0; it takes up the
    // spare height and holds a short card at the top.
    _cardColumn->addStretch(1);
    auto *scroll = new QScrollArea(_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(_cardHost);
    _pages->addWidget(scroll);
    column->addWidget(_pages, 1);

    connect(_state, &Notifier::changed, this, &TeamTaskScreen::_refresh);
    connect(_state, &TeamTaskState::failed, this, [this](const QString &text) { _snack(this, text); });
    connect(_state, &TeamTaskState::removed, this, [this] {
        // Pops only while this page is on top. If another page has been opened over it, pop()
        // would close that one instead.
        if (Navigator *navigator = appNavigator(); navigator && navigator->currentPage() == this)
            navigator->pop();
    });
    runDetached(_state->load(), "team task");
    // Shows a page straight away from whatever the state holds now, without waiting for the first
    // changed signal.
    _refresh();
}

void TeamTaskScreen::_refresh()
{
    const std::optional<Json> &reply = _state->reply();
    _heading->setText(QStringLiteral("Задача · ") + (reply ? json::scalarText(json::object(*reply, "team"), "name") : QString()));
    // A load error is tested before the reply, so a failed reload shows the notice even when an
    // earlier reply is still held. The card is not touched on that path.
    if (!_state->loadError().isEmpty()) {
        _error->setError(ErrorSubject::fromText(_state->loadError()));
        _pages->setCurrentWidget(_error);
        return;
    }
    if (!reply) {
        _pages->setCurrentIndex(0);
        return;
    }
    _pages->setCurrentIndex(2);
    // Rebuilding replaces every input widget, so it is done once per version. A change that leaves
    // the version alone, such as a form edit that does not advance it, only reaches _followForm()
    // below. The version is recorded before the build starts.
    if (_state->version() != _shownVersion) {
        _shownVersion = _state->version();
        _buildCard();
    }
    // Must come after _buildCard(), which creates the day and time buttons without text and leaves
    // the save button's visibility undecided.
    _followForm();
}

// Brings the existing buttons in line with the form without recreating anything. A read-only card
// has none of these buttons, so the pointers are null and _actions is empty, and the method then
// does nothing.
void TeamTaskScreen::_followForm()
{
    const TeamTaskState::Form &form = _state->form();
    if (_dayButton)
        _dayButton->setText(form.day.isEmpty() ? QStringLiteral("без срока") : _day(json::str(form.day)));
    if (_timeButton) {
        // A time has meaning only with a day, so both time controls are hidden while the day is
        // empty. With a day but no time, the time button invites a choice and the clear button
        // stays hidden.
        _timeButton->setVisible(!form.day.isEmpty());
        _timeButton->setText(form.time.isEmpty() ? QStringLiteral("без времени") : QStringLiteral("к ") + form.time);
    }
    if (_timeClear)
        _timeClear->setVisible(!form.day.isEmpty() && !form.time.isEmpty());
    if (_saveButton)
        _saveButton->setVisible(_state->dirty());
    // The save button is in this list too, so a second save, status move or delete cannot be
    // started from the card while one is running.
    for (QPushButton *button : std::as_const(_actions))
        button->setEnabled(!_state->saving());
}

// Throws the old card away and builds a new one from the state. It dereferences the reply, so it
// may run only when one is present; _refresh() returns early otherwise.
void TeamTaskScreen::_buildCard()
{
    // A field the user is typing in keeps the focus and the caret across the card made again.
    QWidget *focused = focusWidget();
    // Focus and caret are read here, while the old fields still exist; after the delete below
    // these pointers would dangle.
    const bool inTitle = _title && focused == _title;
    const bool inDetails = _details && focused == _details;
    const int caret = inTitle ? _title->cursorPosition() : inDetails ? _details->textCursor().position() : 0;
    // The guard runs as the method leaves, when _title and _details already point at the new
    // fields. They are null if the new card is read-only, in which case the focus is not restored.
    const auto refocus = qScopeGuard([this, inTitle, inDetails, caret] {
        if (inTitle && _title) {
            _title->setFocus();
            _title->setCursorPosition(caret);
        } else if (inDetails && _details) {
            _details->setFocus();
            QTextCursor cursor = _details->textCursor();
            // characterCount() includes the closing paragraph mark, so the last valid position is
            // one less. If the new text is "abc" the count is 4, and an old caret of 10 becomes 3;
            // for empty text the count is 1 and the caret goes to 0.
            cursor.setPosition(std::min(caret, int(_details->document()->characterCount()) - 1));
            _details->setTextCursor(cursor);
        }
    });
    // Deletes the card's child widgets with it, which is why the member pointers into it are reset
    // and _actions is emptied before anything new is built.
    delete _card;
    _title = nullptr;
    _details = nullptr;
    _dayButton = _timeButton = _timeClear = _saveButton = nullptr;
    _actions.clear();
    const TrelkTokens tokens = TrelkTokens::current();
    const Json task = _state->task();
    const Json &reply = *_state->reply();
    const bool editable = _state->editable();
    QVBoxLayout *column = nullptr;
    _card = _section(QString(), _cardHost, &column);
    // The section is made with an empty title, so its first layout item is hidden. This relies on
    // that item being a widget.
    column->itemAt(0)->widget()->hide();
    _cardColumn->insertWidget(0, _card);

    _buildHeading(column, task, editable);
    column->addWidget(_buildFields(task, reply, editable, tokens));
    _buildDetails(column, task, editable);
    _buildSource(column, task, reply);
    _buildButtons(column, task, editable);
}

// The status chips and the title, editable or read.
void TeamTaskScreen::_buildHeading(QVBoxLayout *column, const Json &task, bool editable)
{
    auto *chips = new QHBoxLayout;
    chips->addWidget(chip(taskStatusLabel(json::scalarText(task, "status")), _card, [](const TrelkTokens &shown) { return shown.accent(); }));
    if (json::boolean(task, "late"))
        chips->addWidget(chip(QStringLiteral("позже срока"), _card, [](const TrelkTokens &shown) { return shown.legible(TrelkTokens::warning()); }));
    chips->addStretch(1);
    column->addLayout(chips);

    if (editable) {
        // The editable field starts from the form, not from the task, so edits not yet saved
        // survive a rebuild as far as the form still holds them. The read-only branch shows the
        // task itself.
        _title = new QLineEdit(_state->form().title, _card);
        _title->setObjectName(QStringLiteral("title"));
        _title->setFont(sizedFont(_title->font(), 18));
        // textEdited fires for the user's typing but not for text set by code, so only real edits
        // reach the form.
        connect(_title, &QLineEdit::textEdited, this, [this](const QString &text) {
            _state->form().title = text;
            _state->formEdited();
        });
        column->addWidget(_title);
    } else {
        QLabel *title = plainLabel(json::scalarText(task, "title"), 18, _card);
        title->setObjectName(QStringLiteral("title"));
        column->addWidget(title);
    }
}

// Who, when and the project: boxes to pick them in, or the plain values.
QWidget *TeamTaskScreen::_buildFields(const Json &task, const Json &reply, bool editable, const TrelkTokens &tokens)
{
    auto *fields = new QWidget(_card);
    auto *flow = new FlowLayout(fields);
    flow->setContentsMargins(0, 4, 0, 4);
    flow->addWidget(_buildAssignee(task, editable, fields));
    flow->addWidget(_buildDue(task, editable, tokens, fields));
    flow->addWidget(_buildProject(task, reply, editable, fields));
    return fields;
}

// Only an administrator who may edit gets the list of people; another editor still sees the
// assignee as plain text. Each entry carries the person's id as its data, and the entry for nobody
// carries an empty string.
QWidget *TeamTaskScreen::_buildAssignee(const Json &task, bool editable, QWidget *fields)
{
    if (_state->admin() && editable) {
        auto *who = new QComboBox;
        who->setObjectName(QStringLiteral("assignee"));
        who->addItem(QStringLiteral("Без исполнителя"), QString());
        for (const Json &person : _state->people()) {
            QString name = json::scalarText(person, "name");
            // The note is added only when in_team is present and false; a person without that
            // field keeps the bare name.
            if (json::field(person, "in_team") && !json::boolean(person, "in_team", true))
                name += QStringLiteral(" · не в команде");
            who->addItem(name, json::scalarText(person, "id"));
        }
        // findData() gives -1 for an id that is not listed, and max() turns that into entry 0.
        // With two people listed, the second one's id gives index 2, since entry 0 stands for
        // nobody.
        who->setCurrentIndex(std::max(0, who->findData(_state->form().assignee)));
        // activated comes from the user's choice alone, so setting the index in code does not
        // count as an edit.
        connect(who, &QComboBox::activated, this, Telemetry::onArg<int>(QStringLiteral("team-task.assignee"), [this, who](int index) {
            _state->form().assignee = who->itemData(index).toString();
            _state->formEdited();
        }));
        return _field(QStringLiteral("Кто"), who, fields);
    }
    const QString name = json::scalarText(task, "assignee");
    auto *who = plainLabel(name.isEmpty() ? QStringLiteral("Без исполнителя") : name, 14, nullptr, false);
    who->setObjectName(QStringLiteral("assignee"));
    return _field(QStringLiteral("Кто"), who, fields);
}

QWidget *TeamTaskScreen::_buildDue(const Json &task, bool editable, const TrelkTokens &tokens, QWidget *fields)
{
    auto *due = new QWidget;
    auto *dueRow = new QHBoxLayout(due);
    dueRow->setContentsMargins(0, 0, 0, 0);
    dueRow->setSpacing(4);
    if (editable) {
        // The day and time buttons get an icon but no text here; _followForm() writes their labels
        // from the form.
        _dayButton = new QPushButton(trelkIcon(TrelkIcon::Table, tokens.accent(), 16), QString(), due);
        _dayButton->setObjectName(QStringLiteral("team-task.due-date"));
        connect(_dayButton, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("team-task.due-date"), [this] { _pickDay(); }));
        dueRow->addWidget(_dayButton);
        _timeButton = new QPushButton(trelkIcon(TrelkIcon::Clock, tokens.accent(), 16), QString(), due);
        _timeButton->setObjectName(QStringLiteral("team-task.due-time"));
        connect(_timeButton, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("team-task.due-time"), [this] { _pickTime(); }));
        dueRow->addWidget(_timeButton);
        _timeClear = new QPushButton(trelkIcon(TrelkIcon::Close, tokens.muted(), 14), QString(), due);
        _timeClear->setObjectName(QStringLiteral("team-task.due-time.clear"));
        setPlainToolTip(_timeClear, QStringLiteral("Без времени"));
        setStyleRole(_timeClear, "variant", QStringLiteral("text"));
        connect(_timeClear, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("team-task.due-time.clear"), [this] {
            _state->form().time.clear();
            _state->formEdited();
        }));
        dueRow->addWidget(_timeClear);
    } else {
        const QString shown = json::scalarText(task, "due_date").isEmpty() ? QStringLiteral("—") : _dueOf(task);
        auto *when = plainLabel(shown, 14, due, false);
        when->setObjectName(QStringLiteral("due"));
        dueRow->addWidget(when);
    }
    // The phrase appears beside the due value for editors and readers alike, and is left out when
    // empty.
    if (const QString phrase = json::scalarText(task, "due_phrase"); !phrase.isEmpty()) {
        QLabel *said = plainLabel(QStringLiteral("«") + phrase + QStringLiteral("»"), 12, due, false);
        said->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.legible(TrelkTokens::warning()).name()));
        dueRow->addWidget(said);
    }
    return _field(QStringLiteral("Срок"), due, fields);
}

QWidget *TeamTaskScreen::_buildProject(const Json &task, const Json &reply, bool editable, QWidget *fields)
{
    if (editable) {
        auto *project = new QComboBox;
        project->setObjectName(QStringLiteral("project"));
        project->addItem(QStringLiteral("Без проекта"), QString());
        for (const Json &item : json::array(reply, "projects"))
            if (item.is_object())
                project->addItem(json::scalarText(item, "name"), json::scalarText(item, "id"));
        // A project that is no longer offered still shows under its own name.
        if (!_state->form().project.isEmpty() && project->findData(_state->form().project) < 0)
            project->addItem(json::scalarText(task, "project").isEmpty() ? QStringLiteral("—") : json::scalarText(task, "project"), _state->form().project);
        project->setCurrentIndex(std::max(0, project->findData(_state->form().project)));
        connect(project, &QComboBox::activated, this, Telemetry::onArg<int>(QStringLiteral("team-task.project"), [this, project](int index) {
            _state->form().project = project->itemData(index).toString();
            _state->formEdited();
        }));
        return _field(QStringLiteral("Проект"), project, fields);
    }
    const QString name = json::scalarText(task, "project");
    return _field(QStringLiteral("Проект"), plainLabel(name.isEmpty() ? QStringLiteral("Без проекта") : name, 14, nullptr, false), fields);
}

void TeamTaskScreen::_buildDetails(QVBoxLayout *column, const Json &task, bool editable)
{
    if (editable) {
        column->addWidget(mutedLine(QStringLiteral("Подробности"), _card, 12));
        _details = new QPlainTextEdit(_state->form().details, _card);
        _details->setObjectName(QStringLiteral("details"));
        const int line = _details->fontMetrics().lineSpacing();
        // Holds the box between three and eight lines of its own font, plus 20 pixels. With a line
        // spacing of 16 that is 68 to 148 pixels; longer text scrolls inside.
        _details->setMinimumHeight(line * 3 + 20);
        _details->setMaximumHeight(line * 8 + 20);
        // textChanged also fires for changes made by code, but the initial text is passed to the
        // constructor before this connection exists, so filling the box does not mark the form as
        // edited.
        connect(_details, &QPlainTextEdit::textChanged, this, [this] {
            _state->form().details = _details->toPlainText();
            _state->formEdited();
        });
        column->addWidget(_details);
    } else if (const QString details = json::scalarText(task, "details"); !details.isEmpty()) {
        column->addWidget(plainLabel(details, 14, _card));
    }
}

// Where the task came from, and when it was made and done.
void TeamTaskScreen::_buildSource(QVBoxLayout *column, const Json &task, const Json &reply)
{
    const Json meeting = json::object(reply, "meeting");
    const QString quote = json::scalarText(task, "source_quote");
    // The link needs a non-empty meeting object, while the quote further down is tested separately
    // and can appear without one.
    if (meeting.is_object() && !meeting.empty()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(plainLabel(QStringLiteral("Со встречи: "), 13, _card, false));
        QString text = json::scalarText(meeting, "title") + QStringLiteral(" · ") + _when(json::str(json::scalarText(meeting, "scheduled_at")));
        if (const Json *at = json::field(task, "source_at_s"))
            text += QStringLiteral(" · ") + _mmss(*at);
        const QString meetingId = json::scalarText(meeting, "id");
        // The id is captured by value, so the click does not depend on the reply this card was
        // built from.
        QLabel *link = _link(text, [meetingId] { runDetached(_push(new StandupMeetingScreen(meetingId, StandupJoin::none), QStringLiteral("standups/meeting")), "meeting page"); }, _card);
        link->setObjectName(QStringLiteral("meetingLink"));
        row->addWidget(link);
        row->addStretch(1);
        column->addLayout(row);
    }
    if (!quote.isEmpty())
        column->addWidget(mutedLine(QStringLiteral("как сказано: «") + quote + QStringLiteral("»"), _card));
    QString made = QStringLiteral("Создана: ") + _when(json::str(json::scalarText(task, "created_at")));
    if (json::field(task, "done_at"))
        made += QStringLiteral(" · сделана: ") + _when(json::str(json::scalarText(task, "done_at")));
    QLabel *stamps = mutedLine(made, _card, 12);
    stamps->setObjectName(QStringLiteral("stamps"));
    column->addWidget(stamps);
    column->addWidget(new Divider(Qt::Horizontal, _card));
}

// The status moves, "Сохранить" and "Удалить"; a note in their place for a reader.
void TeamTaskScreen::_buildButtons(QVBoxLayout *column, const Json &task, bool editable)
{
    if (!editable) {
        QLabel *note = mutedLine(QStringLiteral("Править задачу могут исполнитель и администраторы команды."), _card);
        note->setObjectName(QStringLiteral("readOnlyNote"));
        column->addWidget(note);
        return;
    }
    auto *buttons = new QWidget(_card);
    auto *buttonFlow = new FlowLayout(buttons);
    buttonFlow->setContentsMargins(0, 0, 0, 0);
    const QString status = json::scalarText(task, "status");
    // Wires a button, places it and registers it in _actions, so each button made through it is
    // disabled during a save. It captures by reference because it is used only within this method;
    // the action itself is moved into the connection.
    const auto add = [&](QPushButton *button, const QString &action, std::function<void()> act) {
        connect(button, &QPushButton::clicked, this, Telemetry::on(action, std::move(act)));
        buttonFlow->addWidget(button);
        _actions << button;
        return button;
    };
    // Makes the handler for a status move. The handler outlives this method, so it holds its
    // captures by value; the pointer stays valid because the callers pass string literals. It
    // hands save() just the new status, whereas the save button goes through saveForm().
    const auto move = [this](const char *to) {
        return [this, to] { runDetached(_state->save(Json{{"status", to}}), "team task status"); };
    };
    _saveButton = add(actionButton(QStringLiteral("Сохранить"), QStringLiteral("team-task.save"), buttons, QStringLiteral("filled")),
                      QStringLiteral("team-task.save"), [this] { runDetached(_state->saveForm(), "team task save"); });
    // The status decides which moves are offered: a draft can be confirmed or cancelled, an open
    // task finished or cancelled, and a done or cancelled one reopened. Any other status gets no
    // move at all.
    if (status == QLatin1String("draft"))
        add(actionButton(QStringLiteral("Подтвердить"), QStringLiteral("team-task.confirm"), buttons), QStringLiteral("team-task.confirm"), move("open"));
    if (status == QLatin1String("open"))
        add(actionButton(QStringLiteral("Сделано"), QStringLiteral("team-task.done"), buttons), QStringLiteral("team-task.done"), move("done"));
    if (status == QLatin1String("done") || status == QLatin1String("cancelled"))
        add(actionButton(QStringLiteral("Вернуть в работу"), QStringLiteral("team-task.reopen"), buttons), QStringLiteral("team-task.reopen"), move("open"));
    if (status == QLatin1String("draft") || status == QLatin1String("open"))
        add(actionButton(QStringLiteral("Отменить задачу"), QStringLiteral("team-task.cancel"), buttons), QStringLiteral("team-task.cancel"), move("cancelled"));
    if (_state->canDelete())
        add(actionButton(QStringLiteral("Удалить"), QStringLiteral("team-task.delete"), buttons, QStringLiteral("danger")), QStringLiteral("team-task.delete"),
            [this] { runDetached(_state->remove(), "team task delete"); });
    column->addWidget(buttons);
}

void TeamTaskScreen::_askYulvi()
{
    const QString title = json::scalarText(_state->task(), "title");
    const QPointer<TeamTaskScreen> self(this);
    // The values go in as parameters because a coroutine copies those into its frame, while
    // captures would stay in the temporary lambda and be gone after the first suspension. The two
    // pickers below follow the same pattern.
    runDetached([](QPointer<TeamTaskScreen> self, QString id, QString title) -> QCoro::Task<void> {
        auto pushing = _push(new YulviAskScreen(QStringLiteral("task"), id, title), QStringLiteral("-"));
        co_await std::move(pushing);
        // The screen may have been destroyed during the wait, which makes the QPointer null. If it
        // is still there, the task is loaded again to pick up changes made meanwhile.
        if (self)
            co_await self->_state->load();
    }(self, _state->taskId(), title), "ask Yulvi about a task");
}

void TeamTaskScreen::_pickDay()
{
    const QPointer<TeamTaskScreen> self(this);
    runDetached([](QPointer<TeamTaskScreen> self) -> QCoro::Task<void> {
        // Read once, so that the picker's starting day and its permitted range are based on the
        // same date even around midnight.
        const QDate today = QDate::currentDate();
        auto picking = pickDate(self, self->_state->pickerStart(today), pickerRange(today));
        const std::optional<QDate> day = co_await std::move(picking);
        // An empty result means no day was chosen, and the form is then left as it was.
        if (!self || !day)
            co_return;
        self->_state->form().day = _isoDay(*day);
        self->_state->formEdited();
    }(self), "due day");
}

void TeamTaskScreen::_pickTime()
{
    const QPointer<TeamTaskScreen> self(this);
    runDetached([](QPointer<TeamTaskScreen> self) -> QCoro::Task<void> {
        const QString set = self->_state->form().time;
        // Splits the stored time at the colon: "09:30" gives 9 and 30. An empty time starts the
        // picker at 16:00, and so does one out of range such as "25:00", through the isValid()
        // test below.
        const QTime initial = set.isEmpty() ? QTime(16, 0) : QTime(set.section(QLatin1Char(':'), 0, 0).toInt(), set.section(QLatin1Char(':'), 1, 1).toInt());
        auto picking = pickTime(self, initial.isValid() ? initial : QTime(16, 0));
        const std::optional<QTime> time = co_await std::move(picking);
        if (!self || !time)
            co_return;
        // Stored as hour, colon, minute, the same shape that is split above when the picker is
        // opened again.
        self->_state->form().time = _two(time->hour()) + QLatin1Char(':') + _two(time->minute());
        self->_state->formEdited();
    }(self), "due time");
}
