/*
 * Holds the epics and versions of one project, reloads them together and starts new versions.
 * load() publishes both replies or neither, and _build() runs the same load after a version is
 * created. Coroutines check after waiting that the object is still alive and not disposed before
 * they touch it. The static helpers turn JSON values into the labels, colours and shares that the
 * screen and the task card draw.
 */
#include "ui/admin/tasks_screen_state.h"

#include "core/app_error.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>

#include <utility>

namespace {

// A read that gives its failure's text instead of throwing, so two can run side by side.
QCoro::Task<std::pair<std::optional<Json>, QString>> tasksRead(QCoro::Task<Json> reading)
{
    try {
        const Json reply = co_await std::move(reading);
        // A reply that is not an object becomes an empty one, so it counts as a successful read
        // with nothing in it.
        co_return std::pair<std::optional<Json>, QString>(reply.is_object() ? reply : Json::object(), QString());
    } catch (...) {
        co_return std::pair<std::optional<Json>, QString>(std::nullopt, failureText());
    }
}

} // namespace

TasksScreenState::TasksScreenState(Project project, bool canBuild, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _canBuild(canBuild)
{
    // Starting or finishing a build reaches the screen as an ordinary change, which is how its
    // button follows building().
    connect(_actions.notifier(), &ActionLedger::changed, this, &TasksScreenState::notifyChanged);
}

QCoro::Task<void> TasksScreenState::load()
{
    const QPointer<TasksScreenState> self(this);
    const quint64 load = _loads.take();
    const QString id = _project.id;
    // A QCoro task starts when it is created, so both requests are under way before the first
    // wait.
    auto epicsRead = tasksRead(TrelkApi::epics(id));
    auto releasesRead = tasksRead(TrelkApi::releases(id));
    const auto epics = co_await std::move(epicsRead);
    const auto releases = co_await std::move(releasesRead);
    // A load whose ticket no longer lands leaves the data and the error untouched and sends no
    // change.
    if (!self || _disposed || !_loads.land(load))
        co_return;
    // With only one good reply the earlier pair stays in place, so epics and versions from
    // different loads are not mixed. If both fail, the epics' text is the one kept.
    if (epics.first && releases.first) {
        _epics = epics.first;
        _releases = releases.first;
        _error.clear();
    } else {
        _error = epics.first ? releases.second : epics.second;
    }
    notifyChanged();
}

QCoro::Task<void> TasksScreenState::_build()
{
    ActionOnce::Run run = _actions.start();
    // A refused start ends here with no request and no message.
    if (!run)
        co_return;
    const QPointer<TasksScreenState> self(this);
    const QString id = _project.id;
    try {
        auto creating = TrelkApi::createRelease(id);
        const Json reply = co_await std::move(creating);
        // Recorded before the check below, which may end the coroutine early although the version
        // has been created.
        run.succeeded();
        if (!self || _disposed)
            co_return;
        if (_snack)
            _snack(QStringLiteral("Собираю версию ") + json::asText(json::field(reply, "version")));
        auto loading = load();
        co_await std::move(loading);
    } catch (...) {
        // Taken while the exception is still being handled, and needing no member, so it can
        // precede the check.
        const QString text = failureText();
        if (self && !_disposed && _snack)
            _snack(text);
    }
}

void TasksScreenState::toggle(const QString &epicId)
{
    if (!_expanded.remove(epicId))
        _expanded.insert(epicId);
    notifyChanged();
}

QList<Json> TasksScreenState::epicList() const { return _epics ? json::objectList(*_epics, "epics") : QList<Json>(); }

QList<Json> TasksScreenState::releaseList() const { return _releases ? json::objectList(*_releases, "items") : QList<Json>(); }

int TasksScreenState::candidates() const { return _releases ? int(json::array(*_releases, "candidates").size()) : 0; }

QString TasksScreenState::statusLabel(const QString &key)
{
    if (key == QLatin1String("todo"))
        return QStringLiteral("впереди");
    if (key == QLatin1String("inprogress"))
        return QStringLiteral("в работе");
    if (key == QLatin1String("done"))
        return QStringLiteral("готово");
    // An unknown status is shown as its raw key, not hidden.
    return key;
}

QColor TasksScreenState::statusColour(const QString &key)
{
    if (key == QLatin1String("inprogress"))
        return QColor::fromRgba(0xFF1B56CA);
    if (key == QLatin1String("done"))
        return QColor::fromRgba(0xFF2A9D67);
    return QColor::fromRgba(0xFF626A75);
}

QString TasksScreenState::reviewMark(const Json &epic)
{
    const Json *review = json::field(epic, "review");
    // An epic without a review object gets no mark, and neither does a verdict other than the two
    // below.
    if (!review || !review->is_object())
        return {};
    const QString verdict = json::asText(json::field(*review, "verdict"));
    if (verdict == QLatin1String("accepted"))
        return json::asText(json::field(*review, "source")) == QLatin1String("full") ? QStringLiteral(" · ✓ принят сверкой")
                                                                                      : QStringLiteral(" · ✓ принят ревью");
    if (verdict == QLatin1String("rework"))
        return QStringLiteral(" · ↻ на доработке");
    return {};
}

double TasksScreenState::epicProgress(const Json &epic)
{
    const double total = json::number(epic, "tasks_total");
    // Covers an epic without tasks and avoids dividing by zero. The clamp then limits a count such
    // as 6 done of 5 to 1.
    if (total <= 0)
        return 0;
    return std::clamp(json::number(epic, "tasks_done") / total, 0.0, 1.0);
}

bool TasksScreenState::expandable(const Json &epic)
{
    const Json *tasks = json::field(epic, "tasks");
    // An empty array still counts, so such an epic opens to no lines; a missing list does not.
    return tasks && tasks->is_array();
}
