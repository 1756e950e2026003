/*
 * Builds the page of epics and product versions once, then keeps it in step with a
 * TasksScreenState. A change in the state leads through _schedule to a deferred _refresh, which
 * picks the busy bar, the error or the body and fills both lists. Each fill compares what it would
 * show with what it showed last and stops early when nothing differs; otherwise it hands KeyedRows
 * a key and a byte stamp per row. Epic cards are updated in place, version cards are made anew.
 * Which epics are open is kept in the state, which versions are open in the screen itself.
 */
#include "ui/admin/tasks_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/admin/admin_card.h"
#include "ui/admin/task_dialog.h"
#include "ui/admin/tasks_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/error_notice.h"
#include "ui/common/keyed_rows.h"
#include "ui/common/markdown_view.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/pull_refresh.h"
#include "ui/common/scroll_content.h"
#include "ui/common/snack_bar.h"
#include "ui/local_run/run_panel_parts.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel *tasksText(const QString &text, QWidget *parent, int pixels = 13, bool wrap = true)
{
    return plainLabel(text, pixels, parent, wrap);
}

QLabel *tasksMuted(const QString &text, QWidget *parent, int pixels = 12)
{
    QLabel *label = plainLabel(text, pixels, parent);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

QLabel *tasksHeading(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, 16, parent, false);
    label->setFont(sizedFont(label->font(), 16, QFont::DemiBold));
    return label;
}

void tasksColour(QLabel *label, const QColor &colour)
{
    // The sheet holds a fixed colour name worked out from the label's palette at this moment, so
    // after a theme change the label keeps the old colour until this is called again.
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(TrelkTokens::of(label->palette()).legible(colour).name()));
}

// The tokens come from the screen: a bar's own sheet gives it a palette of its own.
void tasksPaintBar(QProgressBar *bar, const QColor &colour, const TrelkTokens &tokens)
{
    const QString sheet = QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: %1; } QProgressBar::chunk { border-radius: 3px; "
                                         "background: %2; }")
                              .arg(tokens.fill().name(), colour.name());
    // Setting a style sheet makes Qt style the widget again even when the text is the same, and
    // epic cards come through here on every update, so an unchanged sheet is left alone.
    if (bar->styleSheet() != sheet)
        bar->setStyleSheet(sheet);
}

QProgressBar *tasksBar(QWidget *parent, double share, const QColor &colour)
{
    auto *bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    // A thousand steps show tenths of a percent: a share of 0.375 becomes the value 375. Code that
    // sets the value later has to use the same scale.
    bar->setRange(0, 1000);
    bar->setValue(int(share * 1000));
    tasksPaintBar(bar, colour, TrelkTokens::of(parent->window()->palette()));
    return bar;
}

// A row that reports a click: the epic's head and a task's line.
class TasksClickRow : public QWidget {
public:
    TasksClickRow(std::function<void()> click, QWidget *parent) : QWidget(parent) { setClick(std::move(click)); }

    void setClick(std::function<void()> click)
    {
        // An empty function is allowed and makes the row inert: it loses the hand cursor and
        // ignores releases.
        _click = std::move(click);
        if (_click)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Qt sends the release to the widget where the press began, even if the pointer has left
        // it. The rectangle check therefore lets the user cancel a click by dragging off the row.
        if (_click && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _click();
        // The row is still used after the callback returns, so a callback must not delete it or
        // replace its click directly. The handlers here change state and leave the redraw to a
        // later refresh.
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void()> _click;
};

// An epic's card: its head (title, counts, status) and bar, and its tasks while it is open. An update
// keeps the head, so a press on it survives a reload, and makes the task lines again only when they changed.
class TasksEpicCard : public AdminCard {
public:
    // Makes only the permanent parts, with empty texts and no click. The card shows nothing useful
    // until show() has been called, which the screen does right after making it.
    TasksEpicCard(TasksScreenState *state, Navigator *navigator, QWidget *parent)
        : AdminCard(QStringLiteral("tasksEpic"), QString(), parent), _state(state), _navigator(navigator)
    {
        content()->setSpacing(6);
        _head = new TasksClickRow({}, this);
        _head->setObjectName(QStringLiteral("tasks.epic.head"));
        auto *row = new QHBoxLayout(_head);
        row->setContentsMargins(0, 0, 0, 0);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        _title = tasksText(QString(), _head, 14);
        _title->setFont(sizedFont(_title->font(), 14, QFont::DemiBold));
        texts->addWidget(_title);
        _sub = tasksMuted(QString(), _head);
        _sub->setObjectName(QStringLiteral("tasks.epic.subtitle"));
        texts->addWidget(_sub);
        row->addLayout(texts, 1);
        _status = tasksText(QString(), _head, 12, false);
        _status->setObjectName(QStringLiteral("tasks.epic.status"));
        row->addWidget(_status, 0, Qt::AlignTop);
        content()->addWidget(_head);
        _bar = tasksBar(this, 0, TrelkTokens::of(palette()).legible(TrelkTokens::success()));
        _bar->setObjectName(QStringLiteral("tasks.epic.progress"));
        content()->addWidget(_bar);
    }

    // Brings the card to the given epic. The head and the bar are written on every call; the task
    // lines go through a comparison first, since making them again costs a widget tree per task.
    void show(const Json &epic, bool open, const TrelkTokens &tokens)
    {
        const QString id = json::asText(json::field(epic, "id"));
        const bool expandable = TasksScreenState::expandable(epic);
        // The click handler keeps a guarded pointer and a copy of the id, so it depends neither on
        // the JSON passed in nor on the state still being there.
        const QPointer<TasksScreenState> state = _state;
        // The handler is replaced on each update because an epic may gain or lose its task list
        // between reloads. Without a list the head gets an empty function and stops looking
        // clickable.
        _head->setClick(expandable ? Telemetry::on(QStringLiteral("tasks.epic.toggle"),
                                                   [state, id] {
                                                       if (state)
                                                           state->toggle(id);
                                                   })
                                   : std::function<void()>());
        _title->setText(json::asText(json::field(epic, "title")));
        _sub->setText(id + QStringLiteral(" · задач ") + json::asText(json::field(epic, "tasks_done")) + QLatin1Char('/')
                      + json::asText(json::field(epic, "tasks_total")) + TasksScreenState::reviewMark(epic));
        const QString status = json::asText(json::field(epic, "status"));
        _status->setText(TasksScreenState::statusLabel(status));
        tasksColour(_status, TasksScreenState::statusColour(status));
        // Three tasks done of four give a progress of 0.75 and a bar value of 750.
        _bar->setValue(int(TasksScreenState::epicProgress(epic) * 1000));
        tasksPaintBar(_bar, tokens.legible(TrelkTokens::success()), tokens);
        // An epic may still be marked open after its task list has gone from the reply; it is then
        // drawn closed.
        const bool shown = expandable && open;
        // The accent's name is part of the comparison because the lines carry their colours in
        // style sheets: the same tasks under another accent must be made again. An open epic with
        // no tasks still gives non-empty bytes, so it differs from a closed one.
        const QByteArray tasks = shown ? json::dump(json::array(epic, "tasks")) + tokens.accent().name().toUtf8() : QByteArray();
        // Both conditions hold for a closed card that stays closed: empty bytes and no lines
        // widget. The first call for a closed epic therefore ends here.
        if (tasks == _shownTasks && (_lines != nullptr) == shown)
            return;
        _shownTasks = tasks;
        if (_lines) {
            // Deletion waits for the event loop, and a layout skips hidden widgets, so hiding
            // keeps the old lines from taking room beside the new ones in the meantime.
            _lines->hide();
            _lines->deleteLater();
        }
        _lines = nullptr;
        if (shown)
            _lines = _taskLines(epic, tokens);
    }

private:
    // Makes one clickable line per task inside a new container and adds it at the end of the card,
    // below the bar. The caller stores the result in _lines and must have retired the previous
    // container first.
    QWidget *_taskLines(const Json &epic, const TrelkTokens &tokens)
    {
        auto *lines = new QWidget(this);
        auto *column = new QVBoxLayout(lines);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        for (const Json &task : json::objectList(epic, "tasks")) {
            const QString taskId = json::asText(json::field(task, "id"));
            // The state is dereferenced here without a check, so lines may be made only while it
            // is alive. The click handler gets copies of both ids and needs neither the state nor
            // the JSON.
            const QString projectId = _state->project().id;
            const QPointer<Navigator> over = _navigator;
            auto *line = new TasksClickRow(Telemetry::on(QStringLiteral("tasks.task.open"),
                                                         [over, projectId, taskId] { runDetached(showTaskDialog(over, projectId, taskId), "task card"); }),
                                           lines);
            line->setObjectName(QStringLiteral("tasks.task"));
            auto *taskRow = new QHBoxLayout(line);
            taskRow->setContentsMargins(0, 2, 0, 2);
            taskRow->setSpacing(10);
            QLabel *mono = tasksMuted(taskId, line, 11);
            QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            fixed.setPixelSize(11);
            mono->setFont(fixed);
            // tasksMuted takes no wrap argument, so wrapping is switched off afterwards to keep
            // the id on one line.
            mono->setWordWrap(false);
            taskRow->addWidget(mono);
            QLabel *taskTitle = tasksText(json::asText(json::field(task, "title")), line, 13);
            tasksColour(taskTitle, tokens.accent());
            taskRow->addWidget(taskTitle, 1);
            const QString taskStatus = json::asText(json::field(task, "status"));
            const bool available = json::boolean(task, "available");
            QLabel *state = tasksText(available ? QStringLiteral("можно брать") : TasksScreenState::statusLabel(taskStatus), line, 12, false);
            state->setObjectName(QStringLiteral("tasks.task.status"));
            tasksColour(state, TasksScreenState::statusColour(taskStatus));
            taskRow->addWidget(state, 0, Qt::AlignTop);
            column->addWidget(line);
        }
        content()->addWidget(lines);
        return lines;
    }

    QPointer<TasksScreenState> _state;
    QPointer<Navigator> _navigator;
    TasksClickRow *_head;
    QLabel *_title;
    QLabel *_sub;
    QLabel *_status;
    QProgressBar *_bar;
    // Null exactly while the card is drawn closed.
    QWidget *_lines = nullptr;
    // The tasks' JSON and the accent behind the current lines, empty while the card is closed.
    QByteArray _shownTasks;
};

} // namespace

bool tasksCanBuild(const Project &project, const QString &permission)
{
    // This comes before the roles, so a client is refused even with the "admin" permission.
    if (project.isClient())
        return false;
    // Either source of rights is enough: a workgroup owner passes whatever the project permission
    // says.
    return permission == QLatin1String("edit") || permission == QLatin1String("admin") || project.wgRole == QLatin1String("owner")
        || project.wgRole == QLatin1String("admin");
}

TasksScreen::TasksScreen(Project project, bool canBuild, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _state(new TasksScreenState(std::move(project), canBuild, this)), _navigator(navigator)
{
    setObjectName(QStringLiteral("tasksScreen"));
    // The state calls this after waiting for a request, so the message is guarded against the
    // screen having gone by then.
    const QPointer<QWidget> anchor = this;
    _state->setSnack([anchor](QString text) {
        if (anchor)
            showSnackBar(anchor, text);
    });
    QScrollArea *scroll = fillWithScroll(this);
    // Pulling, the retry button and the first opening all start the same load(); the state decides
    // which of several overlapping replies counts.
    new PullRefresh(scroll, QStringLiteral("tasks.refresh"), [this] { runDetached(_state->load(), "tasks"); });
    ScrollContent content(scroll);
    QVBoxLayout *column = content.column();
    _loading = runparts::busyBar(content.widget());
    _loading->setObjectName(QStringLiteral("tasks.loading"));
    column->addWidget(_loading);
    _error = new ErrorNotice(content.widget());
    _error->setObjectName(QStringLiteral("tasks.error"));
    _error->setOnRetry([this] { runDetached(_state->load(), "tasks"); });
    column->addWidget(_error);

    _body = new QWidget(content.widget());
    auto *body = new QVBoxLayout(_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    // Everything in the body is made once, and the fills only change texts, visibility and rows.
    // The object names are set here and do not depend on the data.
    body->addWidget(tasksHeading(QStringLiteral("🗂 Эпики"), _body));
    body->addWidget(tasksMuted(QStringLiteral("Эпики планирует подготовка к разработке, закрывает агент разработчика — правкой файлов эпиков "
                                              "docs/roadmap/ и пушем."),
                               _body));
    _noEpics = tasksText(QStringLiteral("Эпиков пока нет — они появятся после подготовки к разработке."), _body);
    _noEpics->setObjectName(QStringLiteral("tasks.no-epics"));
    body->addWidget(_noEpics);
    _totals = tasksText(QString(), _body);
    _totals->setObjectName(QStringLiteral("tasks.totals"));
    body->addWidget(_totals);
    _totalBar = tasksBar(_body, 0, TrelkTokens::of(palette()).accent());
    _totalBar->setObjectName(QStringLiteral("tasks.progress"));
    body->addWidget(_totalBar);
    _epics = new QWidget(_body);
    _epicColumn = new QVBoxLayout(_epics);
    _epicColumn->setContentsMargins(0, 0, 0, 0);
    _epicColumn->setSpacing(8);
    // The rows object works on this column, so it can be assigned only after the layout exists.
    // The version rows below follow the same order.
    _epicRows = KeyedRows(_epicColumn);
    body->addWidget(_epics);

    auto *versions = new QHBoxLayout;
    versions->addWidget(tasksHeading(QStringLiteral("🏷 Версии продукта"), _body), 1);
    _build = new QPushButton(QStringLiteral("Собрать версию"), _body);
    _build->setObjectName(QStringLiteral("tasks.release.build"));
    setStyleRole(_build, "variant", QStringLiteral("filled"));
    _build->setAutoDefault(false);
    connect(_build, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("tasks.release.build"), [this] { runDetached(_state->_build(), "release"); }));
    versions->addWidget(_build);
    body->addSpacing(8);
    body->addLayout(versions);
    _candidates = tasksMuted(QString(), _body);
    _candidates->setObjectName(QStringLiteral("tasks.candidates"));
    body->addWidget(_candidates);
    _noReleases = tasksText(QStringLiteral("Версий ещё не выпускали."), _body);
    _noReleases->setObjectName(QStringLiteral("tasks.no-releases"));
    body->addWidget(_noReleases);
    _releases = new QWidget(_body);
    _releaseColumn = new QVBoxLayout(_releases);
    _releaseColumn->setContentsMargins(0, 0, 0, 0);
    _releaseColumn->setSpacing(8);
    _releaseRows = KeyedRows(_releaseColumn);
    body->addWidget(_releases);
    column->addWidget(_body);
    column->addStretch(1);
    content.show();
    // Connected before the first load starts, so that its result cannot be missed.
    connect(_state, &Notifier::changed, this, &TasksScreen::_schedule);
    // Draws the state before any reply, which leaves the body hidden and the busy bar showing
    // while the load below runs.
    _refresh();
    runDetached(_state->load(), "tasks");
}

// The state is a child of this widget, so it is still alive here and is deleted later by the base
// destructor. Marking it first makes requests that are still waiting stop without touching it or
// showing a message.
TasksScreen::~TasksScreen() { _state->dispose(); }

void TasksScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The epics' colours are the theme's; the versions' rows follow it by themselves.
    if (event->type() == QEvent::PaletteChange) {
        // The epics themselves have not changed, so without forgetting the last ones _fillEpics
        // would return early and leave the old colours.
        _shownEpics.reset();
        _schedule();
    }
}

void TasksScreen::_schedule()
{
    // Not at once: the change may come from a click on a row that the refresh removes.
    runparts::callSoon(this, _pending, [this] { _refresh(); });
}

void TasksScreen::_refresh()
{
    // Exactly one of three parts is visible: the body once data is loaded, otherwise the error if
    // there is a text, otherwise the busy bar. A reload that fails after a good one leaves the
    // body with its earlier data, because the notice needs both an error and no data.
    const bool loaded = _state->loaded();
    _loading->setVisible(!loaded && _state->error().isEmpty());
    _error->setVisible(!loaded && !_state->error().isEmpty());
    if (!loaded && !_state->error().isEmpty())
        _error->setError(ErrorSubject::fromText(_state->error()));
    _body->setVisible(loaded);
    if (!loaded)
        return;
    _fillEpics();
    _fillReleases();
}

// Called only after _refresh has seen loaded(), since the state's epics are dereferenced without a
// check.
void TasksScreen::_fillEpics()
{
    // The same epics, open as they were: one comparison.
    if (_shownEpics && *_shownEpics == *_state->epics() && _shownOpen == _state->expanded())
        return;
    // Copies are kept, not references, because the state's own values are replaced by a load or a
    // toggle before the next comparison.
    _shownEpics = _state->epics();
    _shownOpen = _state->expanded();
    const QList<Json> epics = _state->epicList();
    tasksPaintBar(_totalBar, TrelkTokens::of(palette()).accent(), TrelkTokens::of(palette()));
    _noEpics->setVisible(epics.isEmpty());
    _totals->setVisible(!epics.isEmpty());
    _totalBar->setVisible(!epics.isEmpty());
    const Json totals = json::object(*_state->epics(), "totals");
    // A total that is missing or empty reads as 0, so the sentence never has a gap in it.
    const auto count = [&totals](const char *key) { return json::asText(json::field(totals, key)).isEmpty() ? QStringLiteral("0") : json::asText(json::field(totals, key)); };
    // The totals give progress in percent, unlike an epic's share of 0 to 1. Clamping keeps both
    // the text and the bar within range.
    const double progress = std::clamp(json::number(totals, "progress"), 0.0, 100.0);
    _totals->setText(QStringLiteral("Эпиков закрыто ") + count("epics_done") + QStringLiteral(" из ") + count("epics") + QStringLiteral(", задач ")
                     + count("tasks_done") + QStringLiteral(" из ") + count("tasks") + QStringLiteral(" — ") + QString::number(qRound(progress))
                     + QStringLiteral("%"));
    // Percent times ten fits the bar's 0 to 1000: a progress of 37.5 fills it to 375, while the
    // text above rounds to 38%.
    _totalBar->setValue(int(progress * 10));
    const TrelkTokens tokens = TrelkTokens::of(palette());
    // The cards take the theme's colours when they are made or updated.
    const QByteArray theme = tokens.accent().name().toUtf8();
    QList<KeyedRows::Item> items;
    items.reserve(epics.size());
    for (const Json &epic : epics) {
        const QString id = json::asText(json::field(epic, "id"));
        // The stamp covers all that a card depends on: the epic's JSON, whether it is open, and
        // the theme. Opening one epic turns its "-" into "+" and leaves the other stamps as they
        // were.
        items << KeyedRows::Item{id, json::dump(epic) + (_state->expanded().contains(id) ? "+" : "-") + theme};
    }
    const auto fill = [this, &epics, tokens](QWidget *card, int index) {
        // The cast holds because this column's rows are made only by the callback below, which
        // makes nothing but TasksEpicCard.
        static_cast<TasksEpicCard *>(card)->show(epics[index], _state->expanded().contains(json::asText(json::field(epics[index], "id"))), tokens);
    };
    // The callbacks refer to the local list and to `fill`, so they are valid only during this
    // call. A new card is filled by the same function that updates an existing one, which keeps
    // the two paths alike.
    _epicRows.show(
        items,
        [this, &fill](int index) -> QWidget * {
            auto *card = new TasksEpicCard(_state, _navigator, _epics);
            fill(card, index);
            return card;
        },
        fill);
}

void TasksScreen::_fillReleases()
{
    const int candidates = _state->candidates();
    // The button and the candidates line are updated before the comparison below, because a build
    // starting or an epic closing can change them while the list of versions stays the same.
    _build->setVisible(_state->showsBuild());
    _build->setEnabled(!_state->building());
    _candidates->setVisible(candidates > 0);
    _candidates->setText(QStringLiteral("Закрыто эпиков для новой версии: ") + QString::number(candidates));
    const QList<Json> releases = _state->releaseList();
    QStringList open(_openReleases.begin(), _openReleases.end());
    // A QSet has no fixed order, so the versions are sorted; otherwise the same open set could
    // give a different text and rebuild rows for nothing.
    open.sort();
    // Opening a version changes no JSON, so the open versions must be part of the compared text
    // for a click to have an effect.
    const QString shown = QString::fromUtf8(json::dump(json::array(*_state->releases(), "items"))) + open.join(QLatin1Char('\n'));
    if (shown == _shownReleases)
        return;
    _shownReleases = shown;
    _noReleases->setVisible(releases.isEmpty());
    QList<KeyedRows::Item> items;
    items.reserve(releases.size());
    for (const Json &release : releases) {
        // The version is both the row's key and the entry in _openReleases, so a card stays open
        // across reloads even if its place in the list moves.
        const QString version = json::asText(json::field(release, "version"));
        items << KeyedRows::Item{version, json::dump(release) + (_openReleases.contains(version) ? "+" : "-")};
    }
    // A changed version's card is made again; the others stay as they are.
    _releaseRows.show(items, [this, &releases](int index) -> QWidget * {
        const Json &release = releases[index];
        const QString version = json::asText(json::field(release, "version"));
        auto *card = new AdminCard(QStringLiteral("tasksRelease"), QString(), _releases);
        // Read once while the card is made. That is enough, because opening or closing changes the
        // row's stamp and brings a new card with the other arrow.
        const bool open = _openReleases.contains(version);
        auto *head = new TasksClickRow(
            [this, version] {
                // remove() tells whether the version was in the set, so one test both closes an
                // open version and detects a closed one.
                if (!_openReleases.remove(version))
                    _openReleases.insert(version);
                // The open set belongs to the screen and not to the state, so no change signal
                // follows and the refresh has to be asked for here.
                _schedule();
            },
            card);
        head->setObjectName(QStringLiteral("tasks.release.head"));
        auto *row = new QHBoxLayout(head);
        row->setContentsMargins(0, 0, 0, 0);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *title = tasksText(QStringLiteral("Версия ") + version, head, 14);
        title->setFont(sizedFont(title->font(), 14, QFont::DemiBold));
        texts->addWidget(title);
        const bool generating = json::asText(json::field(release, "state")) == QLatin1String("generating");
        // A version with three epics that is still generating reads "собирается · эпиков: 3"; in
        // other states the first part is left out.
        QLabel *sub = tasksMuted((generating ? QStringLiteral("собирается · ") : QString()) + QStringLiteral("эпиков: ")
                                     + QString::number(json::array(release, "epics").size()),
                                 head);
        sub->setObjectName(QStringLiteral("tasks.release.subtitle"));
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        QLabel *chevron = tasksMuted(open ? QStringLiteral("▴") : QStringLiteral("▾"), head, 14);
        row->addWidget(chevron, 0, Qt::AlignTop);
        card->content()->addWidget(head);
        // The notes are turned into a view only for an open version, so closed ones cost no
        // Markdown rendering.
        if (open) {
            auto *notes = new MarkdownView(json::asText(json::field(release, "notes_md")), card);
            notes->setObjectName(QStringLiteral("tasks.release.notes"));
            card->content()->addWidget(notes);
        }
        return card;
    });
}
