// The jobs card's side of the infrastructure state: the declared jobs, written back whole, their runs,
// and starting, stopping and watching a run.
#include "ui/infra/infra_screen_state_jobs.h"

#include "core/detached.h"
#include "services/platform_client/trelk_api.h"
#include "ui/infra/infra_screen_state.h"

#include <QRegularExpression>

#include <memory>

namespace {

constexpr int defaultTimeout = 45;

} // namespace

// Items that are not objects are dropped, so the index taken by editJob and removeJob is a
// position in this list, not in the raw "items".
QList<Json> InfraJobs::jobList() const
{
    QList<Json> out;
    for (const Json &item : json::array(record(), "items"))
        if (item.is_object())
            out << item;
    return out;
}

// Takes the first shownRuns objects in the platform's order, without sorting. Items that are not
// objects do not use up a place.
QList<Json> InfraJobs::shownRunList() const
{
    QList<Json> out;
    for (const Json &run : json::array(record(), "runs")) {
        if (out.size() == shownRuns)
            break;
        if (run.is_object())
            out << run;
    }
    return out;
}

bool InfraJobs::jobsEnabled() const { return json::boolean(record(), "enabled"); }

// Beyond the right to edit, jobs must be enabled and no action may be under way. In "prod" an
// administrator is needed as well, so an editor who is not one can start a job in "dev" but not
// there. startJob does not ask this itself.
bool InfraJobs::canStartJob() const
{
    return _state.canEdit() && jobsEnabled() && !_state.anyBusy() && !(_state.env() == QLatin1String("prod") && !_state.isAdmin());
}

InfraJobs::JobDraft InfraJobs::jobDraftOf(const Json &job, const QStringList &components)
{
    JobDraft draft;
    draft.components = components;
    draft.name = json::scalarText(job, "name");
    // Only a missing component falls back to the first one offered, or to an empty text when none
    // is offered; a stored empty value is kept.
    draft.component = json::field(job, "component") ? json::scalarText(job, "component") : components.value(0);
    // The words become one editable line, which jobRecordOf cuts up again: "python", "-m", "x" is
    // shown as "python -m x".
    draft.command = json::stringList(job, "command").join(QLatin1Char(' '));
    const Json *limit = json::field(job, "timeout_min");
    // A missing or null limit shows the default. Any other value is shown as it is, even if it is
    // not a number.
    draft.timeout = limit && !limit->is_null() ? json::textForm(*limit) : QString::number(defaultTimeout);
    draft.description = json::scalarText(job, "description");
    return draft;
}

Json InfraJobs::jobRecordOf(const JobDraft &draft)
{
    Json command = Json::array();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Words are cut at blanks only and quotes have no special meaning, so echo "a b" gives three
    // words. A blank command gives an empty array.
    for (const QString &word : draft.command.trimmed().split(blanks, Qt::SkipEmptyParts))
        command.push_back(json::str(word));
    bool whole = false;
    // The whole text must be a number: " 30 " gives 30, while "30m", "1.5" and an empty field set
    // whole to false and the default of 45 is written.
    const int limit = draft.timeout.trimmed().toInt(&whole);
    return Json{{"name", json::str(draft.name.trimmed().toLower())},
                {"component", json::str(draft.component)},
                {"command", command},
                {"timeout_min", whole ? limit : defaultTimeout},
                {"description", json::str(draft.description.trimmed())}};
}

// "10:20:30.123Z" loses everything from the point and becomes "10:20:30", while "10:20:30Z" has no
// point and keeps its "Z". The time is not converted to another zone.
QString InfraJobs::runStartText(const QString &startedAt)
{
    QString text = startedAt;
    const qsizetype t = text.indexOf(QLatin1Char('T'));
    if (t >= 0)
        text[t] = QLatin1Char(' ');
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    return dot >= 0 ? text.left(dot) : text;
}

QString InfraJobs::runStatusLabel(const QString &status, QString *tone)
{
    struct Known {
        const char *word;
        const char *label;
        const char *tone;
    };
    static const Known known[] = {{"succeeded", "выполнено", "green"},
                                  {"failed", "упало", "red"},
                                  {"running", "выполняется", "blue"},
                                  {"stopped", "остановлено", "grey"}};
    for (const Known &entry : known)
        if (status == QLatin1String(entry.word)) {
            if (tone)
                *tone = QLatin1String(entry.tone);
            // The labels are Cyrillic and need decoding from UTF-8; the status words and tones are
            // plain ASCII, so Latin-1 is enough for them.
            return QString::fromUtf8(entry.label);
        }
    // A status not in the table is shown as the platform's own word, in grey, rather than hidden.
    if (tone)
        *tone = QStringLiteral("grey");
    return status;
}

QCoro::Task<bool> InfraJobs::_saveJobs(QList<Json> list, QString note)
{
    const QPointer<InfraScreenState> self(&_state);
    const QString project = _state.project().id;
    Json body = Json::array();
    for (const Json &job : list)
        body.push_back(job);
    // Set as soon as the platform has accepted the list and before the re-read, so a failure of
    // the re-read cannot turn a finished save into a failed one. It is shared because the lambda
    // sets it and this coroutine reads it after the run.
    auto saved = std::make_shared<bool>(false);
    // Holds self instead of this, so that after the save it can tell whether there is still a
    // screen to refresh.
    auto running = _state._run(QStringLiteral("jobs"), [self, project, body, saved]() -> QCoro::Task<void> {
        auto saving = TrelkApi::saveJobs(project, body);
        co_await std::move(saving);
        *saved = true;
        if (!self)
            co_return;
        auto reading = self->_read(InfraScreenState::Field::jobs);
        co_await std::move(reading);
    }, note);
    co_await std::move(running);
    co_return *saved;
}

QCoro::Task<void> InfraJobs::editJob(int index)
{
    const QPointer<InfraScreenState> self(&_state);
    QList<Json> list = jobList();
    // An index of -1 means a new job; anything else must be a position in the list just read.
    if (!_state._ui.editJob || index < -1 || index >= list.size())
        co_return;
    QStringList components;
    for (const Json &component : _state.components().componentList())
        components << json::scalarText(component, "name");
    // Null for a new job, so a new job whose save failed matches the next time a new one is
    // opened. For an existing job the record is compared along with the index, because the same
    // position may hold another job after a re-read.
    const Json original = index < 0 ? Json() : list.at(index);
    JobDraft draft = index < 0 ? jobDraftOf(Json::object(), components) : jobDraftOf(original, components);
    if (index < 0)
        draft.name.clear();
    // What the user typed into an editor whose save failed opens again, while it is for the same job.
    if (_unsaved && _unsaved->index == index && _unsaved->original == original) {
        draft = _unsaved->draft;
        draft.components = components;
        // The kept draft is handed out once; if this save fails as well, what was typed by then is
        // kept in its place.
        _unsaved.reset();
    }
    auto editing = _state._ui.editJob(draft, index < 0);
    const std::optional<JobDraft> edited = co_await std::move(editing);
    if (!self || !edited || _state._disposed)
        co_return;
    const Json record = jobRecordOf(*edited);
    if (index < 0)
        list << record;
    else
        list[index] = record;
    auto saving = _saveJobs(list, QStringLiteral("Задача сохранена"));
    const bool saved = co_await std::move(saving);
    // Keeps the fields as typed, not the record built from them, so the command line and the time
    // limit come back exactly as the user left them. Cancelling the editor returns earlier and
    // keeps nothing.
    if (self && !saved)
        _unsaved = Unsaved{index, original, *edited};
}

QCoro::Task<void> InfraJobs::removeJob(int index)
{
    const QPointer<InfraScreenState> self(&_state);
    QList<Json> list = jobList();
    // Unlike in editJob, -1 is refused here: there is no new job to remove.
    if (index < 0 || index >= list.size())
        co_return;
    auto asking = _state._confirm(QStringLiteral("Удалить задачу «") + json::scalarText(list.at(index), "name") + QStringLiteral("»?"),
                                  QStringLiteral("Запускать её станет нечем; история запусков останется."));
    const bool yes = co_await std::move(asking);
    if (!self || !yes || _state._disposed)
        co_return;
    // The index still fits, because it is applied to the copy taken before the question, so the
    // job removed is the one named in it even if the record was read again meanwhile.
    list.removeAt(index);
    auto saving = _saveJobs(list, QStringLiteral("Список задач сохранён"));
    co_await std::move(saving);
}

QCoro::Task<void> InfraJobs::startJob(QString name)
{
    const QPointer<InfraScreenState> self(&_state);
    const QString project = _state.project().id;
    const QString env = _state.env();
    // Carries the new run's record out of the lambda. It stays empty if the start throws or the
    // screen goes before the reply, and then no console opens.
    auto started = std::make_shared<std::optional<Json>>();
    auto running = _state._run(QStringLiteral("job"), [self, project, name, env, started]() -> QCoro::Task<void> {
        auto starting = TrelkApi::runJob(project, name, env);
        Json run = co_await std::move(starting);
        if (!self)
            co_return;
        *started = std::move(run);
        auto reading = self->_read(InfraScreenState::Field::jobs);
        co_await std::move(reading);
    });
    const bool ok = co_await std::move(running);
    // The console opens after the busy key is cleared, and only after a start that succeeded.
    if (!self || !ok || !*started || _state._disposed)
        co_return;
    // Detached, so startJob ends without waiting for the console. openConsole takes its own copy
    // of the run, so it does not depend on this coroutine's data.
    runDetached(openConsole(**started), "infra job console");
}

QCoro::Task<void> InfraJobs::stopJob(Json run)
{
    const QPointer<InfraScreenState> self(&_state);
    auto asking = _state._confirm(QStringLiteral("Остановить «") + json::scalarText(run, "name") + QStringLiteral("»?"),
                                  QStringLiteral("Задача будет убрана вместе с подом; сделанное ею не откатывается."));
    const bool yes = co_await std::move(asking);
    // Checked before the project is read, since the screen may have closed while the question was
    // open.
    if (!self || !yes || _state._disposed)
        co_return;
    const QString project = _state.project().id;
    const QString id = json::scalarText(run, "id");
    auto running = _state._run(QStringLiteral("job"), [self, project, id]() -> QCoro::Task<void> {
        auto stopping = TrelkApi::stopJob(project, id);
        co_await std::move(stopping);
        if (!self)
            co_return;
        // Reading the record again replaces the run's old status with the one the platform now
        // gives.
        auto reading = self->_read(InfraScreenState::Field::jobs);
        co_await std::move(reading);
    }, QStringLiteral("Задача остановлена"));
    co_await std::move(running);
}

QCoro::Task<void> InfraJobs::openConsole(Json run)
{
    const QPointer<InfraScreenState> self(&_state);
    if (!_state._ui.openConsole)
        co_return;
    auto showing = _state._ui.openConsole(_state.project().id, run);
    co_await std::move(showing);
    if (!self || _state._disposed)
        co_return;
    // The run may have ended while the console was open, so the jobs are read again once the
    // console call finishes, whichever way the console was opened.
    auto running = _state._run(QStringLiteral("job"), [self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto reading = self->_read(InfraScreenState::Field::jobs);
        co_await std::move(reading);
    });
    co_await std::move(running);
}
