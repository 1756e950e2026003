/*
 * Keeps the server's reply about one task beside an editable form, and turns the difference
 * between them into a patch. load() stores the reply and merges fresh values into the form;
 * dirty() and changeSet() compare the form with the stored task; save() sends a patch and then
 * loads again. The coroutines hold a QPointer to the object and test it after a wait, because the
 * object may be destroyed while a request runs. A failed load stays in _loadError, while a failed
 * patch or deletion goes out through failed().
 */
#include "ui/standups/team_task_state.h"

#include "core/app_error.h"
#include "services/platform_client/standup_api.h"
#include "services/standups/standup_formats.h"
#include "ui/standups/standup_pickers.h"

#include <QPointer>

namespace {

QString field(const Json &task, const char *key) { return json::scalarText(task, key); }

// A cleared day, assignee or project is sent as JSON null rather than as an empty string.
Json orNull(const QString &value) { return value.isEmpty() ? Json(nullptr) : json::str(value); }

} // namespace

TeamTaskState::TeamTaskState(QString taskId, QObject *parent)
    : Notifier(parent), TrackedScreen(QStringLiteral("standups/task")), _taskId(std::move(taskId))
{
}

Json TeamTaskState::task() const
{
    if (!_reply)
        return Json::object();
    const Json task = json::object(*_reply, "task");
    return task.is_object() ? task : Json::object();
}

QString TeamTaskState::timeOf(const Json &task)
{
    const Json *at = json::field(task, "due_at");
    const std::optional<QDateTime> moment = at ? standups::_moment(*at) : std::nullopt;
    if (!moment)
        return {};
    const QTime local = moment->toLocalTime().time();
    return standups::_two(local.hour()) + QLatin1Char(':') + standups::_two(local.minute());
}

TeamTaskState::Form TeamTaskState::formOf(const Json &task)
{
    return {field(task, "title"), field(task, "details"), field(task, "assignee_id"), field(task, "project_id"), field(task, "due_date"), timeOf(task)};
}

QList<Json> TeamTaskState::people() const
{
    if (!_reply)
        return {};
    // "members" is only the fallback for a reply in which no "assignable" is found; an
    // "assignable" list that is empty still wins.
    const Json listed = json::field(*_reply, "assignable") ? json::array(*_reply, "assignable") : json::array(*_reply, "members");
    QList<Json> people;
    for (const Json &person : listed)
        if (person.is_object())
            people << person;
    const Json own = task();
    const QString assignee = field(own, "assignee_id");
    // An assignee outside the list is appended with "in_team" false, so the current choice can
    // still be shown; without a name it appears as a dash.
    if (!assignee.isEmpty() && std::none_of(people.begin(), people.end(), [&](const Json &person) { return field(person, "id") == assignee; })) {
        const QString name = field(own, "assignee");
        people << Json{{"id", assignee.toStdString()}, {"name", (name.isEmpty() ? QStringLiteral("—") : name).toStdString()}, {"in_team", false}};
    }
    return people;
}

bool TeamTaskState::dirty() const
{
    const Json own = task();
    const Form loaded = formOf(own);
    // The title is compared trimmed, so "Plan " against a loaded "Plan" is no change; details are
    // compared exactly, spaces included.
    return _form.title.trimmed() != loaded.title || _form.details != loaded.details || _form.assignee != loaded.assignee
        || _form.project != loaded.project || _form.day != loaded.day || _form.time != loaded.time;
}

Json TeamTaskState::changeSet() const
{
    const Form loaded = formOf(task());
    Json changes = Json::object();
    const QString title = _form.title.trimmed();
    // A blank title is left out of the patch, so saving cannot empty the task's title.
    if (!title.isEmpty() && title != loaded.title)
        changes["title"] = json::str(title);
    if (_form.details != loaded.details)
        changes["details"] = json::str(_form.details);
    // The day goes along whenever the time changed. With 2026-03-05 09:00 loaded, setting 10:30
    // sends both "due_date" 2026-03-05 and "due_time" 10:30; changing only the day sends
    // "due_date" alone.
    if (_form.day != loaded.day || _form.time != loaded.time)
        changes["due_date"] = orNull(_form.day);
    if (_form.time != loaded.time)
        changes["due_time"] = json::str(_form.time);
    if (_form.assignee != loaded.assignee)
        changes["assignee_id"] = orNull(_form.assignee);
    if (_form.project != loaded.project)
        changes["project_id"] = orNull(_form.project);
    return changes;
}

QDate TeamTaskState::pickerStart(const QDate &today) const
{
    const std::optional<QDateTime> day = standups::_moment(json::str(_form.day));
    return standups::clampedDay(day ? day->date() : QDate(), standups::pickerRange(today), today);
}

QCoro::Task<void> TeamTaskState::load()
{
    const QPointer<TeamTaskState> self(this);
    // Numbers this call, so that only the latest one may store its outcome. If loads 4 and 5
    // overlap, a late answer or error from 4 is dropped and cannot overwrite what 5 brought.
    const quint64 load = ++_loads;
    try {
        auto reading = StandupApi::teamTask(_taskId);
        Json reply = co_await std::move(reading);
        if (!self || load != _loads)
            co_return;
        _reply = reply.is_object() ? std::move(reply) : Json::object();
        // _reply is already replaced here, and must be, since formOf(task()) below reads the task
        // from it.
        _loadError.clear();
        // A field the user changed since the last load keeps its text; the others follow the task.
        const Form fresh = formOf(task());
        const auto follow = [](QString &shown, const QString &before, const QString &now) {
            if (shown == before)
                shown = now;
        };
        follow(_form.title, _loaded.title, fresh.title);
        follow(_form.details, _loaded.details, fresh.details);
        follow(_form.assignee, _loaded.assignee, fresh.assignee);
        follow(_form.project, _loaded.project, fresh.project);
        follow(_form.day, _loaded.day, fresh.day);
        follow(_form.time, _loaded.time, fresh.time);
        // Must follow all six calls above, which need the previous values to tell edited fields
        // from untouched ones. If "Plan" was loaded and the user typed "Plan B", a fresh "Plan C"
        // leaves "Plan B" in the form and becomes the new base.
        _loaded = fresh;
        ++_version;
    } catch (...) {
        const QString text = shownFailureText();
        if (!self || load != _loads)
            co_return;
        _loadError = text;
    }
    notifyChanged();
}

QCoro::Task<void> TeamTaskState::saveForm()
{
    // The patch is fixed at this moment. Text typed while the request runs is not in it, but the
    // following load keeps it as long as it differs from _loaded.
    auto saving = save(changeSet());
    co_await std::move(saving);
}

QCoro::Task<void> TeamTaskState::save(Json changes)
{
    // A second call during a running save returns at once; its changes are neither sent nor
    // queued.
    if (_saving)
        co_return;
    const QPointer<TeamTaskState> self(this);
    _saving = true;
    notifyChanged();
    try {
        auto patching = StandupApi::patchTeamTask(_taskId, changes);
        co_await std::move(patching);
        if (!self)
            co_return;
        // load() catches its own errors, so a patch that went through is not reported as failed
        // when only reading the task back fails.
        auto loading = load();
        co_await std::move(loading);
    } catch (...) {
        const QString text = shownFailureText();
        if (self)
            Q_EMIT failed(text);
    }
    if (!self)
        co_return;
    // Reached after success and failure alike; otherwise the guard at the top would block later
    // saves.
    _saving = false;
    notifyChanged();
}

QCoro::Task<void> TeamTaskState::remove()
{
    const QPointer<TeamTaskState> self(this);
    try {
        auto removing = StandupApi::deleteTeamTask(_taskId);
        co_await std::move(removing);
        if (self)
            Q_EMIT removed();
    } catch (...) {
        const QString text = shownFailureText();
        if (self)
            Q_EMIT failed(text);
    }
}
