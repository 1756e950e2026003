/*
 * Holds the project's interview and keeps it current for the widgets. User actions, socket events
 * and a newly posted answer lead to _load(), which fetches the interview again and raises the
 * change signal. Changes of the recorder, the queue and the player are passed on through the same
 * signal. The question lists are not stored: they are worked out on each call from the loaded
 * interview and the queue's jobs. start() hooks the object up and dispose(), which the destructor
 * also calls, unhooks it. The functions at the end turn jobs and dates into text.
 */
#include "ui/interviews/interview_screen_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/dates.h"
#include "core/poller.h"
#include "core/detached.h"
#include "services/meetings/audio_playback.h"
#include "services/meetings/interview_recorder.h"
#include "services/platform_client/project_sockets.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/wizard_busy.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

// Points to the instances shared by the whole program, so screens made with this default see the
// same recorder and queue. A caller may pass other services to the constructor.
InterviewScreenState::Services InterviewScreenState::Services::global()
{
    return Services{&InterviewRecorder::instance(), &TranscribeQueue::instance(), &WizardBusy::instance(), &AudioPlayback::instance(),
                    AppSettings::instance()};
}

// `_seenSent` starts at the queue's present count, so answers posted before this object existed
// don't cause a reload. The queue pointer is read here and must not be null.
InterviewScreenState::InterviewScreenState(Project project, Ui ui, Services services, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _ui(std::move(ui)), _services(services),
      _seenSent(services.queue->answersPosted())
{
}
// dispose() may already have run; a second run finds no subscription and nothing left to
// disconnect.
InterviewScreenState::~InterviewScreenState() { dispose(); }

// A second call does nothing, otherwise each signal would be handled twice. dispose() doesn't
// reset the flag, so a disposed state can't be started again.
void InterviewScreenState::start()
{
    if (_started)
        return;
    _started = true;
    runDetached(_load(), "interview load");
    const QPointer<InterviewScreenState> self(this);
    // The handler is held outside this object, so it checks a QPointer before using it.
    _subscription = ProjectSockets::attach(_project.id, [self](const QString &type, const Json &payload) {
        if (self)
            self->_onEvent(type, payload);
    });
    connect(_services.recorder, &Notifier::changed, this, &InterviewScreenState::_onChange);
    connect(_services.queue, &Notifier::changed, this, &InterviewScreenState::_onChange);
    connect(_services.playback, &Notifier::changed, this, &InterviewScreenState::_onChange);
    // Busy changes go to the thinking part alone and don't pass through _onChange().
    connect(_services.busy, &Notifier::changed, this, [this] { _thinking._onBusy(); });
}

void InterviewScreenState::dispose()
{
    _thinking._thinkingTimer->stop();
    if (_subscription) {
        _subscription->detach();
        _subscription.reset();
    }
    // Removes just the connections leading to this object; other listeners of the shared services
    // keep theirs. The lambda on `busy` is covered too, because it was connected with `this` as
    // its context.
    disconnect(_services.recorder, nullptr, this, nullptr);
    disconnect(_services.queue, nullptr, this, nullptr);
    disconnect(_services.playback, nullptr, this, nullptr);
    disconnect(_services.busy, nullptr, this, nullptr);
}

QString InterviewScreenState::modelLabel() const { return _services.busy->modelLabel(_project.id); }

QHash<QString, TranscribeJobRef> InterviewScreenState::_answering() const { return _services.queue->answering(_project.id); }

// Questions still to ask: the interview's pending ones without those whose answer is already in
// the queue or being transcribed on the server. With A, B and C pending, a job for B and C
// transcribing, this gives A, and _inFlight() gives B and C.
QList<Question> InterviewScreenState::_pending() const
{
    QList<Question> out;
    if (!_state)
        return out;
    const QHash<QString, TranscribeJobRef> answering = _answering();
    for (const Question &question : _state->pending())
        if (!answering.contains(question.id) && !question.transcribing)
            out << question;
    return out;
}

// The condition is the exact opposite of the one in _pending(), so a pending question falls into
// one of the two lists. Change both together.
QList<Question> InterviewScreenState::_inFlight() const
{
    QList<Question> out;
    if (!_state)
        return out;
    const QHash<QString, TranscribeJobRef> answering = _answering();
    for (const Question &question : _state->pending())
        if (answering.contains(question.id) || question.transcribing)
            out << question;
    return out;
}

// The selected question if it can still be asked, otherwise the first one. With A, B, C and B
// selected the result is B; once B is answered it falls back to A, and to nothing when the list is
// empty. The selection itself is not cleared.
std::optional<Question> InterviewScreenState::_current() const
{
    const QList<Question> pending = _pending();
    for (const Question &question : pending)
        if (question.id == _selectedId)
            return question;
    if (pending.isEmpty())
        return std::nullopt;
    return pending.first();
}

// Prepending turns the queue's order round: jobs 1, 2, 3 come out as 3, 2, 1.
QList<TranscribeJobRef> InterviewScreenState::projectJobs() const
{
    QList<TranscribeJobRef> out;
    for (const TranscribeJobRef &job : _services.queue->jobs())
        if (job->projectId == _project.id)
            out.prepend(job);
    return out;
}

// Loads can overlap, since events, answers and the user start them independently. Each takes a
// ticket, and one whose ticket is refused on return changes nothing and notifies nobody.
QCoro::Task<void> InterviewScreenState::_load()
{
    const QPointer<InterviewScreenState> self(this);
    // Both run beside the interview request and are not awaited, so neither delays it.
    runDetached(_checkZeroDoc(), "interview zero document check");
    runDetached(_side._loadRecordings(), "interview recordings");
    const quint64 ticket = _loads.take();
    const QString projectId = _project.id;
    try {
        auto loading = TrelkApi::interview(projectId);
        InterviewState state = co_await std::move(loading);
        // `self` has to be tested first: `_loads` is a member, and the object may have been
        // deleted during the await.
        if (!self || !_loads.land(ticket))
            co_return;
        _state = std::move(state);
        _error.clear();
    } catch (...) {
        if (!self || !_loads.land(ticket))
            co_return;
        // The interview loaded earlier is kept, so a failed reload doesn't take it from the
        // screen.
        _error = failureText();
    }
    notifyChanged();
}

// Finds out whether the project has a document of type "zero_document"; without one the idea is
// needed. Checks are numbered so that a late reply can't undo a newer one: if check 2 returns
// before check 1, `_docsShown` is 2 and reply 1 is dropped. A failed request leaves the flag as it
// was.
QCoro::Task<void> InterviewScreenState::_checkZeroDoc()
{
    const QPointer<InterviewScreenState> self(this);
    const int check = ++_docChecks;
    auto loading = bestEffort(TrelkApi::documents(_project.id), "zero document check");
    std::optional<QList<Json>> documents = co_await std::move(loading);
    if (!self || !documents || check < _docsShown)
        co_return;
    _docsShown = check;
    const bool has = std::any_of(documents->begin(), documents->end(), [](const Json &document) {
        return json::scalarText(document, "type") == QLatin1String("zero_document");
    });
    // Notifies only when the answer changes, as this check runs with each load.
    if (_needIdea != !has) {
        _needIdea = !has;
        notifyChanged();
    }
}

// The payload is ignored: either event just means there is news, and the interview is fetched
// whole.
void InterviewScreenState::_onEvent(const QString &type, const Json &)
{
    if (type != QLatin1String("interview.updated") && type != QLatin1String("chat.message"))
        return;
    _thinking._stopThinking();
    runDetached(_load(), "interview reload on news");
}

void InterviewScreenState::_onChange()
{
    // The queue signals other changes as well, so a new answer is recognised by the counter. With
    // 5 seen, a signal at 5 only notifies; at 6 or 7 there is one reload and the new count is
    // remembered.
    if (_services.queue->answersPosted() != _seenSent) {
        _seenSent = _services.queue->answersPosted();
        _thinking._startThinking();
        runDetached(_load(), "interview reload after an answer");
    }
    notifyChanged();
}

// Clears the flag without waiting for the server. The load started here checks the documents again
// and sets it back if the document isn't there.
void InterviewScreenState::ideaSaved()
{
    _needIdea = false;
    _thinking._startThinking();
    runDetached(_load(), "interview load after the idea");
}

// The id is not checked against the list; _current() copes with one that can't be asked.
void InterviewScreenState::select(const QString &questionId)
{
    if (_selectedId == questionId)
        return;
    _selectedId = questionId;
    notifyChanged();
}

void InterviewScreenState::snack(const QString &text) const
{
    if (_ui.snack)
        _ui.snack(text);
}

// Success starts the thinking display and fetches nothing here. A failure is shown as a passing
// message and leaves `_error` alone, so the page doesn't change.
QCoro::Task<void> InterviewScreenState::retryStep()
{
    const QPointer<InterviewScreenState> self(this);
    // Empty when no interview has been loaded.
    const QString session = _state ? _state->sessionId : QString();
    try {
        auto retrying = TrelkApi::retryInterviewStep(_project.id, session);
        co_await std::move(retrying);
        if (!self)
            co_return;
        _thinking._startThinking();
    } catch (...) {
        if (self)
            snack(shownFailureText());
    }
}

namespace {

// Takes a share from 0 to 1 and rounds to the nearest whole number, halves upwards: 0.125 gives
// 13%.
QString percent(double progress) { return QString::number(std::lround(progress * 100)) + QLatin1Char('%'); }

} // namespace

// The server's own transcription is tested first and wins over any local job. A null job means the
// answer has not got one yet and reads as being sent.
QString interviewInFlightText(const Question &question, const TranscribeJobRef &job)
{
    if (question.transcribing)
        return QStringLiteral("ответ расшифровывается на сервере");
    if (!job)
        return QStringLiteral("ответ отправляется");
    switch (job->status) {
    case JobStatus::selecting:
    case JobStatus::queued:
        return QStringLiteral("ответ ждёт расшифровки");
    case JobStatus::transcribing:
        // The percentage is left out until there is progress: at 0 the text stands alone, at 0.4
        // it ends in "· 40%".
        return QStringLiteral("ответ расшифровывается") + (job->progress > 0 ? QStringLiteral(" · ") + percent(job->progress) : QString());
    case JobStatus::sending:
        return QStringLiteral("ответ отправляется агенту");
    case JobStatus::uploadQueued:
        // With `server` set it is the recording that still has to be delivered. Otherwise the
        // break leads to the last line, which says the agent has the answer.
        if (job->server)
            return QStringLiteral("запись ждёт отправки на сервер");
        break;
    case JobStatus::uploadingAudio:
        if (job->server)
            return QStringLiteral("запись отправляется на сервер · ") + percent(job->progress);
        break;
    case JobStatus::done:
    case JobStatus::failed:
        break;
    }
    return QStringLiteral("ответ у агента");
}

// Describes the job itself and not the question, so it tells the audio's upload apart from the
// answer: `answered` decides whether the agent is mentioned. Unlike the text above, transcription
// shows its percentage even at 0.
QString interviewJobText(const TranscribeJob &job)
{
    switch (job.status) {
    case JobStatus::selecting:
    case JobStatus::queued:
        return QStringLiteral("в очереди на расшифровку");
    case JobStatus::transcribing:
        return QStringLiteral("расшифровка ") + percent(job.progress);
    case JobStatus::sending:
        return QStringLiteral("отправка ответа агенту…");
    case JobStatus::uploadQueued:
        if (job.server)
            return QStringLiteral("аудио ждёт отправки на сервер");
        return job.answered ? QStringLiteral("ответ у агента · аудио ждёт выгрузки") : QStringLiteral("расшифровано · аудио ждёт выгрузки");
    case JobStatus::uploadingAudio:
        return (job.answered ? QStringLiteral("ответ у агента · выгрузка аудио ") : QStringLiteral("выгрузка ")) + percent(job.progress);
    case JobStatus::done:
        return job.server ? QStringLiteral("запись передана серверу") : QStringLiteral("готово");
    case JobStatus::failed:
        return job.error;
    }
    return {};
}

// The moment is converted to local time, which can change the day: 23:30 UTC is 02:30 on the next
// day at UTC+3. Text that can't be parsed gives an empty string.
QString interviewShortDate(const QString &iso)
{
    const QDateTime moment = dates::parseIso(iso);
    return moment.isValid() ? moment.toLocalTime().toString(dates::dayMonthClock) : QString();
}
