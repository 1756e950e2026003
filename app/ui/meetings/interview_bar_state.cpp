/*
 * Drives the shared recorder and the transcription queue for one meeting and keeps the platform's
 * questions for the bar to show. start() subscribes to the recorder, the queue, the settings and
 * the project socket; afterwards socket events and posted answers lead to a fresh _loadState().
 * The button coroutines move the recorder and enqueue the files it returns. They copy the service
 * pointers and ids they need before waiting, because a recording may outlive this object, and
 * check a QPointer before touching members again.
 */
#include "ui/meetings/interview_bar_state.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/poller.h"
#include "services/meetings/interview_recorder.h"
#include "services/meetings/transcribe_queue.h"
#include "services/platform_client/project_sockets.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/local_store.h"

#include <QPointer>

#include <algorithm>

namespace {

// Reads one setting through a pointer to member, so that the null check stands in one place.
// Missing settings give an empty string.
QString barSetting(const AppSettings *settings, QString (AppSettings::*read)() const) { return settings ? (settings->*read)() : QString(); }

} // namespace

InterviewBarState::Services InterviewBarState::Services::global()
{
    return Services{&InterviewRecorder::instance(), &TranscribeQueue::instance(), AppSettings::instance()};
}

// The recorder and the queue must not be null; only the settings may be. _seenSent starts at the
// queue's present count, so answers posted before this object existed do not switch on the
// thinking mark.
InterviewBarState::InterviewBarState(Project project, Services services, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _services(services), _seenSent(services.queue->answersPosted())
{
    _thinkingTimer = new Poller(thinkingLimit, [this] { _stopThinking(); }, this);
}

InterviewBarState::~InterviewBarState() { dispose(); }

void InterviewBarState::start()
{
    // A second call would connect the signals twice. dispose() does not clear the flag, so a
    // disposed state cannot be started again.
    if (_started)
        return;
    _started = true;
    const QPointer<InterviewBarState> self(this);
    connect(_services.recorder, &Notifier::changed, this, &InterviewBarState::changed);
    connect(_services.queue, &Notifier::changed, this, &InterviewBarState::_onQueue);
    if (_services.settings)
        connect(_services.settings, &AppSettings::changed, this, &InterviewBarState::changed);
    // The socket callback holds a QPointer, so an event delivered after this object is gone does
    // nothing.
    _subscription = ProjectSockets::attach(_project.id, [self](const QString &type, const Json &) {
        if (self)
            self->_onEvent(type);
    });
    runDetached(_loadState(), "interview bar load");
}

// May run more than once: an owner can call it early and the destructor calls it again. The
// subscription is reset after detaching, and disconnecting twice does no harm.
void InterviewBarState::dispose()
{
    _thinkingTimer->stop();
    if (_subscription) {
        _subscription->detach();
        _subscription.reset();
    }
    disconnect(_services.recorder, nullptr, this, nullptr);
    disconnect(_services.queue, nullptr, this, nullptr);
    if (_services.settings)
        disconnect(_services.settings, nullptr, this, nullptr);
}

void InterviewBarState::_onEvent(const QString &type)
{
    // The event serves only as a signal. Its payload is ignored and the whole interview is loaded
    // again.
    if (type == QLatin1String("interview.updated"))
        runDetached(_loadState(), "interview bar reload");
}

QCoro::Task<void> InterviewBarState::_loadState()
{
    const QPointer<InterviewBarState> self(this);
    const QString projectId = _project.id;
    const quint64 ticket = _loads.take();
    try {
        auto loading = TrelkApi::interview(projectId);
        InterviewState loaded = co_await std::move(loading);
        // The object is checked first, because _loads is a member too. A reply whose ticket does
        // not land is dropped without a notification.
        if (!self || !_loads.land(ticket))
            co_return;
        // Read before the move below takes the contents of loaded.
        const bool pendingAgain = !loaded.pending().isEmpty();
        _state = std::move(loaded);
        // Runs after _state is replaced, so listeners told by _stopThinking() already see the new
        // questions.
        if (_thinking && pendingAgain)
            _stopThinking();
        notifyChanged();
    } catch (...) {
        // The strip stays as it was.
        logSwallowed("interview bar load");
    }
}

void InterviewBarState::_onQueue()
{
    // The queue signals other changes as well, so only a different count of posted answers means
    // that one was sent. If 2 were seen and the queue now says 3, thinking begins and the
    // questions are loaded again.
    if (_services.queue->answersPosted() != _seenSent) {
        _seenSent = _services.queue->answersPosted();
        _thinking = true;
        // Replaced, never doubled: each sent answer counts the 180 s again.
        _thinkingTimer->stop();
        _thinkingTimer->start();
        runDetached(_loadState(), "interview bar reload after an answer");
    }
    notifyChanged();
}

void InterviewBarState::_stopThinking()
{
    _thinkingTimer->stop();
    // Listeners are told only when the mark was really on.
    if (_thinking) {
        _thinking = false;
        notifyChanged();
    }
}

// The questions still to be asked. Left out are those whose answer is in the local queue and those
// the platform marks as transcribing, so an answered question leaves the strip before the platform
// has its text.
QList<Question> InterviewBarState::_pending() const
{
    QList<Question> out;
    if (!_state)
        return out;
    const QHash<QString, TranscribeJobRef> answering = _services.queue->answering(_project.id);
    for (const Question &question : _state->pending())
        if (!answering.contains(question.id) && !question.transcribing)
            out << question;
    return out;
}

std::optional<Question> InterviewBarState::_current() const
{
    const QList<Question> pending = _pending();
    if (pending.isEmpty())
        return std::nullopt;
    // The list can shrink between calls, so the position is pulled back into range here, which is
    // why it is mutable. With position 2 and 3 questions, losing one leaves 2, and the position
    // becomes 1, the last.
    _position = std::clamp(_position, 0, int(pending.size()) - 1);
    return pending.at(_position);
}

int InterviewBarState::position() const
{
    (void)_current();
    return _position;
}

void InterviewBarState::_step(int by)
{
    const QList<Question> pending = _pending();
    if (pending.isEmpty())
        return;
    const int next = std::clamp(_position + by, 0, int(pending.size()) - 1);
    // At either end the clamped step leads nowhere, and no change is signalled.
    if (next == _position)
        return;
    _position = next;
    notifyChanged();
}

// Questions whose answer is still being transcribed count as answered. With 3 answered, 5 pending
// of which 2 are in transcription, and 2 dismissed, left is 3, total is 10, and the answered
// figure is 3 + 5 - 3 = 5. Dismissed ones count only in the total.
QString InterviewBarState::progressText() const
{
    if (!_state)
        return {};
    const int left = int(_pending().size());
    const int answered = int(_state->answered().size());
    const int pending = int(_state->pending().size());
    const int total = answered + pending + int(_state->dismissed().size());
    return QStringLiteral("отвечено ") + QString::number(answered + pending - left) + QStringLiteral(" из ") + QString::number(total)
           + QStringLiteral(" · осталось ") + QString::number(left);
}

QCoro::Task<void> InterviewBarState::_start()
{
    const QPointer<InterviewBarState> self(this);
    InterviewRecorder *recorder = _services.recorder;
    const AppSettings *settings = _services.settings;
    const QString projectId = _project.id;
    const QString slug = _project.slug;
    auto folderMaking = LocalStore::mediaDir(projectId, slug);
    const QString folder = co_await std::move(folderMaking);
    auto finding = InterviewRecorder::deviceById(barSetting(settings, &AppSettings::mainDevice));
    const std::optional<InputDevice> device = co_await std::move(finding);
    // The recording carries its project, so its jobs go there whichever screen ends it.
    auto starting = recorder->start(folder, device, projectId);
    co_await std::move(starting);
    runDetached(TrelkApi::appEvent(projectId, QStringLiteral("app.interview.start")), "interview start event");
    if (self)
        notifyChanged();
}

QCoro::Task<void> InterviewBarState::_askPressed()
{
    if (_opening)
        co_return;
    const QPointer<InterviewBarState> self(this);
    InterviewRecorder *recorder = _services.recorder;
    const QString projectId = _project.id;
    // Taken before the first wait, because the user may step to another question while the device
    // opens.
    const std::optional<Question> current = _current();
    _opening = true;
    notifyChanged();
    try {
        auto finding = InterviewRecorder::deviceById(barSetting(_services.settings, &AppSettings::answerDevice));
        const std::optional<InputDevice> device = co_await std::move(finding);
        // The track keeps its question: the recording outlives the bar.
        auto beginning = recorder->beginAnswer(device, current ? std::optional<AnswerQuestion>(AnswerQuestion{current->id, current->text})
                                                               : std::nullopt);
        co_await std::move(beginning);
    } catch (...) {
        // The flag must be cleared on failure too, or the ask button would stay disabled. The
        // exception then goes on to whoever runs the coroutine.
        if (self) {
            _opening = false;
            notifyChanged();
        }
        throw;
    }
    if (self) {
        _opening = false;
        notifyChanged();
    }
    // Only a question still open is reported: "asked" is never sent twice.
    if (current && current->status == QLatin1String("open"))
        runDetached(
            [](QString project, QString question) -> QCoro::Task<void> {
                // The lambda gets its values as parameters, not captures: parameters are copied
                // into the coroutine's frame, while captures would die with the temporary lambda.
                auto asking = bestEffort(TrelkApi::askQuestion(project, question), "question asked");
                co_await std::move(asking);
            }(projectId, current->id),
            "question asked");
}

QCoro::Task<void> InterviewBarState::_answerDone()
{
    const QPointer<InterviewBarState> self(this);
    InterviewRecorder *recorder = _services.recorder;
    TranscribeQueue *queue = _services.queue;
    const std::optional<Question> current = _current();
    // The question stored with the track wins over the one on screen, since the user may have
    // stepped on during the answer. The one on screen serves only if the track has none.
    const std::optional<AnswerQuestion> question =
        recorder->answerQuestion() ? recorder->answerQuestion()
                                   : (current ? std::optional<AnswerQuestion>(AnswerQuestion{current->id, current->text}) : std::nullopt);
    const QString projectId = recorder->projectId().isEmpty() ? _project.id : recorder->projectId();
    auto ending = recorder->endAnswer();
    const std::optional<QString> file = co_await std::move(ending);
    // Without a file there is nothing to transcribe, so no job is queued.
    if (!file)
        co_return;
    queue->enqueue(TranscribeJob::answer(projectId, *file, question ? question->id : QString(), question ? question->text : QString(),
                                         recorder->answerElapsed()));
    if (self)
        notifyChanged();
}

QCoro::Task<void> InterviewBarState::pause()
{
    auto pausing = _services.recorder->pauseAnswer();
    // No member is used after the wait, so no QPointer is needed here or in resume().
    co_await std::move(pausing);
}

QCoro::Task<void> InterviewBarState::resume()
{
    auto resuming = _services.recorder->resumeAnswer();
    co_await std::move(resuming);
}

QCoro::Task<void> InterviewBarState::_finish()
{
    const QPointer<InterviewBarState> self(this);
    InterviewRecorder *recorder = _services.recorder;
    TranscribeQueue *queue = _services.queue;
    // Read before stop(), so the length does not depend on what the recorder keeps after it ends.
    const std::chrono::milliseconds length = recorder->fullElapsed();
    // The recording may have been started from another project's meeting; its own project id goes
    // first.
    const QString projectId = recorder->projectId().isEmpty() ? _project.id : recorder->projectId();
    auto stopping = recorder->stop();
    const std::optional<QString> file = co_await std::move(stopping);
    runDetached(TrelkApi::appEvent(projectId, QStringLiteral("app.interview.stop")), "interview stop event");
    if (!file)
        co_return;
    queue->enqueue(TranscribeJob::full(projectId, *file, length));
    if (self)
        notifyChanged();
}

// Part seconds are cut off, not rounded: 59999 ms gives 00:59. A negative time shows 00:00, and
// the minutes grow past two digits, so 100 minutes give 100:00.
QString InterviewBarState::_fmt(std::chrono::milliseconds elapsed)
{
    const qint64 seconds = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return two(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
}
