/*
 * Holds one team's board as the JSON of the latest accepted reply and cuts from it the lists and
 * text lines that the page draws. What is read from the board is empty or false until a load has
 * succeeded. Changes are not applied to the held board: a request goes out, load() then fetches
 * the board again, and listeners hear through notifyChanged(), loaded() or failed(). The
 * coroutines can outlive this object, so they keep a QPointer to it and test it after an await
 * before touching a member.
 */
#include "ui/standups/team_standup_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/dates.h"
#include "services/platform_client/standup_api.h"
#include "services/standups/standup_formats.h"

#include <QPointer>

#include <algorithm>

namespace {

// Entries that are not objects are skipped, so callers can read fields from whatever they get. The
// entries are copied, which keeps a list usable after a later load replaces the board.
QList<Json> objectsIn(const Json &board, const char *key)
{
    QList<Json> objects;
    for (const Json &entry : json::array(board, key))
        if (entry.is_object())
            objects << entry;
    return objects;
}

bool upcomingStatus(const Json &meeting)
{
    const QString status = json::scalarText(meeting, "status");
    return status == QLatin1String("scheduled") || status == QLatin1String("live");
}

// A null "started_at" counts as absent and falls back to the planned time. The keys are compared
// as text, so the order follows time as long as the timestamps share one ISO form and zone.
QString pastKey(const Json &meeting)
{
    const Json *started = json::field(meeting, "started_at");
    return started && !started->is_null() ? json::scalarText(*started) : json::scalarText(meeting, "scheduled_at");
}

} // namespace

TeamStandupState::TeamStandupState(QString teamId, QObject *parent)
    : Notifier(parent), TrackedScreen(QStringLiteral("standups/team")), _teamId(std::move(teamId))
{
    // adding() reads _actions, so the ledger's changes are passed on; without this, listeners of
    // this object would not hear that an add started or ended.
    connect(_actions.notifier(), &ActionLedger::changed, this, [this] { notifyChanged(); });
}

bool TeamStandupState::admin() const
{
    if (!_board)
        return false;
    const Json *team = json::field(*_board, "team");
    return team && team->is_object() && json::boolean(*team, "admin");
}

bool TeamStandupState::sfu() const { return _board && json::boolean(*_board, "sfu"); }

QString TeamStandupState::teamName() const { return _board ? json::scalarText(json::object(*_board, "team"), "name") : QString(); }

QList<Json> TeamStandupState::upcoming() const
{
    QList<Json> list;
    if (_board)
        for (const Json &meeting : objectsIn(*_board, "meetings"))
            if (upcomingStatus(meeting))
                list << meeting;
    return list;
}

// Takes whatever upcomingStatus() turns down, so a meeting with an unfamiliar status lands here
// instead of vanishing from both lists.
QList<Json> TeamStandupState::past() const
{
    QList<Json> list;
    if (_board)
        for (const Json &meeting : objectsIn(*_board, "meetings"))
            if (!upcomingStatus(meeting))
                list << meeting;
    std::stable_sort(list.begin(), list.end(), [](const Json &a, const Json &b) { return pastKey(a) > pastKey(b); });
    return list;
}

void TeamStandupState::showEveryPast()
{
    // Nothing in this class sets it back, so the full list stays open across reloads.
    _showAllPast = true;
    notifyChanged();
}

Json TeamStandupState::scheduleBody() const
{
    return Json{{"title", _form.title.trimmed().toStdString()},
                {"scheduled_at", _form.at ? dates::isoUtc(*_form.at).toStdString() : std::string()},
                {"duration_min", _form.durationMin},
                {"weekly", _form.weekly}};
}

QCoro::Task<void> TeamStandupState::load()
{
    const QPointer<TeamStandupState> self(this);
    // Loads may overlap, and the number tells their replies apart. With loads 1 and 2 out, reply 2
    // arriving first sets _shownLoad to 2, and reply 1 is then dropped because 1 < 2. In the other
    // order both are shown, one after the other.
    const quint64 load = ++_loads;
    const QString team = _teamId;
    _error.clear();
    notifyChanged();
    try {
        auto loading = StandupApi::standupBoard(team);
        Json board = co_await std::move(loading);
        // Only a reply older than the one shown is dropped.
        if (!self || load < _shownLoad)
            co_return;
        _shownLoad = load;
        _board = std::move(board);
        _error.clear();
        ++_version;
        notifyChanged();
        Q_EMIT loaded();
    } catch (const std::exception &failure) {
        if (!self || load < _shownLoad)
            co_return;
        // A failure takes its number too, so a slower reply to an older load cannot replace this
        // error. The previous board and _version stay as they were.
        _shownLoad = load;
        _error = failureText(failure);
        notifyChanged();
    }
}

QCoro::Task<void> TeamStandupState::schedule()
{
    if (!_form.at || _sending)
        co_return;
    const QPointer<TeamStandupState> self(this);
    _sending = true;
    notifyChanged();
    const QString team = _teamId;
    // The body is built before the await, so edits made in the form meanwhile do not reach this
    // request.
    const Json body = scheduleBody();
    try {
        auto sending = StandupApi::scheduleStandup(team, body);
        co_await std::move(sending);
        if (!self)
            co_return;
        // The length and the weekly flag are kept for the next meeting.
        _form.title.clear();
        _form.at.reset();
        // Lowered before the reload, so the form does not stay busy while the board is fetched.
        _sending = false;
        notifyChanged();
        auto reloading = load();
        co_await std::move(reloading);
    } catch (const std::exception &failure) {
        if (!self)
            co_return;
        Q_EMIT failed(failureText(failure));
    }
    if (self && _sending) {
        _sending = false;
        notifyChanged();
    }
}

// `change` is taken by value, so the coroutine's frame owns it while suspended. Only a failed
// change reaches failed(): load() catches its own failure and puts it in error().
template<typename Reply>
QCoro::Task<void> TeamStandupState::_changeBoard(QCoro::Task<Reply> change)
{
    const QPointer<TeamStandupState> self(this);
    try {
        co_await std::move(change);
        if (!self)
            co_return;
        auto reloading = load();
        co_await std::move(reloading);
    } catch (const std::exception &failure) {
        if (self)
            Q_EMIT failed(failureText(failure));
    }
}

QCoro::Task<void> TeamStandupState::cancel(QString meetingId)
{
    return _changeBoard(StandupApi::cancelStandup(meetingId));
}

QList<Json> TeamStandupState::tasksIn(QLatin1String status) const
{
    QList<Json> list;
    if (_board)
        for (const Json &task : objectsIn(*_board, "tasks"))
            if (json::scalarText(task, "status") == status)
                list << task;
    return list;
}

QList<Json> TeamStandupState::drafts() const
{
    return tasksIn(QLatin1String("draft"));
}

QList<Json> TeamStandupState::openTasks() const
{
    return tasksIn(QLatin1String("open"));
}

QList<Json> TeamStandupState::doneTasks() const
{
    QList<Json> list = tasksIn(QLatin1String("done"));
    std::stable_sort(list.begin(), list.end(), [](const Json &a, const Json &b) { return json::scalarText(a, "done_at") > json::scalarText(b, "done_at"); });
    // The cut comes after the sort: of 15 done tasks the 12 latest remain, and a shorter list is
    // returned whole.
    return list.mid(0, 12);
}

bool TeamStandupState::mayChange(const Json &task) const
{
    if (admin())
        return true;
    const AppSettings *settings = AppSettings::instance();
    const QString me = settings ? settings->userId() : QString();
    // Without the empty check, an unknown user would match a task whose assignee id is empty.
    return !me.isEmpty() && json::scalarText(task, "assignee_id") == me;
}

QString TeamStandupState::openTaskLine(const Json &task, const QDate &today)
{
    QStringList parts;
    if (const QString project = json::scalarText(task, "project"); !project.isEmpty())
        parts << project;
    const Json *due = json::field(task, "due_date");
    if (due && !due->is_null()) {
        parts << QStringLiteral("к ") + standups::_dueOf(task);
        // A text comparison, valid for year-month-day dates: "2026-03-05" is overdue on
        // "2026-03-06" but not on the day itself.
        if (json::scalarText(*due) < standups::_isoDay(today))
            parts << QStringLiteral("просрочено");
    }
    return parts.join(QStringLiteral(" · "));
}

QString TeamStandupState::draftLine(const Json &task)
{
    QStringList parts;
    const Json *due = json::field(task, "due_date");
    if (due && !due->is_null())
        parts << QStringLiteral("к ") + standups::_dueOf(task);
    if (const QString phrase = json::scalarText(task, "due_phrase"); !phrase.isEmpty())
        parts << QStringLiteral("«") + phrase + QStringLiteral("»");
    if (const QString quote = json::scalarText(task, "source_quote"); !quote.isEmpty())
        parts << QStringLiteral("как сказано: «") + quote + QStringLiteral("»");
    return parts.join(QStringLiteral(" · "));
}

QList<Json> TeamStandupState::assignable() const
{
    if (!_board)
        return {};
    // The key's presence decides, not its content: an "assignable" list that is present but empty
    // does not fall back to the members.
    return objectsIn(*_board, json::field(*_board, "assignable") ? "assignable" : "members");
}

Json TeamStandupState::addTaskBody() const
{
    // Unset choices are left out of the body rather than sent as empty strings.
    Json body{{"title", _taskForm.title.trimmed().toStdString()}};
    if (!_taskForm.projectId.isEmpty())
        body["project_id"] = _taskForm.projectId.toStdString();
    if (!_taskForm.assigneeId.isEmpty())
        body["assignee_id"] = _taskForm.assigneeId.toStdString();
    if (_taskForm.due)
        body["due_date"] = standups::_isoDay(*_taskForm.due).toStdString();
    return body;
}

QCoro::Task<void> TeamStandupState::addTask()
{
    if (_taskForm.title.trimmed().isEmpty())
        co_return;
    ActionOnce::Run run = _actions.start(QStringLiteral("add-task"));
    if (!run)
        co_return;
    const QPointer<TeamStandupState> self(this);
    const QString team = _teamId;
    const Json body = addTaskBody();
    // The screen writes into _taskForm while the request is out, so this copy is what the fields
    // are compared with afterwards. A field that still equals it is cleared; one changed since is
    // kept.
    const TaskForm sent = _taskForm;
    try {
        auto creating = StandupApi::createTeamTask(team, body);
        co_await std::move(creating);
        if (!self)
            co_return;
        // What was typed while the add was out stays for the next task.
        if (_taskForm.title == sent.title)
            _taskForm.title.clear();
        if (_taskForm.due == sent.due)
            _taskForm.due.reset();
        if (_taskForm.assigneeId == sent.assigneeId)
            _taskForm.assigneeId.clear();
        run.succeeded();
        // Lets go of the run before the reload, so this coroutine does not hold it while the board
        // is fetched.
        run = ActionOnce::Run();
        auto reloading = load();
        co_await std::move(reloading);
    } catch (const std::exception &failure) {
        if (self)
            Q_EMIT failed(failureText(failure));
    }
}

QCoro::Task<void> TeamStandupState::patchTask(QString taskId, Json patch)
{
    return _changeBoard(StandupApi::patchTeamTask(taskId, patch));
}

QCoro::Task<void> TeamStandupState::removeTask(QString taskId)
{
    return _changeBoard(StandupApi::deleteTeamTask(taskId));
}
