// The recorder card's steps: the whole recording, one answer track per asked question, the end. The
// jobs go to the recording's own project, whichever project's tab finishes them.
#include "ui/interviews/interview_screen_state_recording.h"

#include "ui/interviews/interview_screen_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "services/meetings/interview_recorder.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/local_store.h"

#include <QPointer>

#include <chrono>

namespace {

// Before the settings are loaded every choice reads as an empty string, and that is what the
// device lookup then gets.
QString setting(const AppSettings *settings, QString (AppSettings::*read)() const) { return settings ? (settings->*read)() : QString(); }

// The platform hears that the question was put; its answer does not matter.
QCoro::Task<void> reportAsked(QString projectId, QString questionId)
{
    // The ids are taken by value: the task runs detached, so references into the tab's state could
    // dangle by the time they are read.
    auto asking = bestEffort(TrelkApi::askQuestion(projectId, questionId), "question asked");
    co_await std::move(asking);
}

} // namespace

// A running recording with an empty project id counts as this tab's own, in line with
// recordingProject(), which then falls back to this project.
bool InterviewRecording::recordingElsewhere() const
{
    const InterviewRecorder &recorder = *_state._services.recorder;
    return recorder.recording() && !recorder.projectId().isEmpty() && recorder.projectId() != _state._project.id;
}

QString InterviewRecording::recordingProject() const
{
    const QString id = _state._services.recorder->projectId();
    return id.isEmpty() ? _state._project.id : id;
}

// Everything used after the first co_await is copied to locals beforehand, because closing the tab
// destroys this object along with the state. The recording still starts in that case; only the
// repaint is skipped.
QCoro::Task<void> InterviewRecording::_start()
{
    const QPointer<InterviewScreenState> self(&_state);
    InterviewRecorder *recorder = _state._services.recorder;
    const AppSettings *settings = _state._services.settings;
    const QString projectId = _state._project.id;
    const QString slug = _state._project.slug;
    auto folderMaking = LocalStore::mediaDir(projectId, slug);
    const QString folder = co_await std::move(folderMaking);
    auto finding = InterviewRecorder::deviceById(setting(settings, &AppSettings::mainDevice));
    const std::optional<InputDevice> device = co_await std::move(finding);
    auto starting = recorder->start(folder, device, projectId);
    const bool started = co_await std::move(starting);
    // Only a recording that runs counts as an interview begun.
    if (started)
        runDetached(TrelkApi::appEvent(projectId, QStringLiteral("app.interview.start")), "interview start event");
    // A failed start repaints too, so the card shows what the recorder really does.
    if (self)
        _state.notifyChanged();
}

QCoro::Task<void> InterviewRecording::_askPressed()
{
    // This is a copy, so the id, text and status used below are those at the press, even if a load
    // replaces the questions while the track opens.
    const std::optional<Question> current = _state._current();
    // _opening turns away a second press while the first still waits for the device or the track.
    if (!current || _opening || recordingElsewhere())
        co_return;
    const QPointer<InterviewScreenState> self(&_state);
    InterviewRecorder *recorder = _state._services.recorder;
    const QString projectId = _state._project.id;
    _opening = true;
    _state.notifyChanged();
    try {
        auto finding = InterviewRecorder::deviceById(setting(_state._services.settings, &AppSettings::answerDevice));
        const std::optional<InputDevice> device = co_await std::move(finding);
        // The track keeps its question: this tab's state may be gone before the answer ends.
        auto beginning = recorder->beginAnswer(device, AnswerQuestion{current->id, current->text});
        co_await std::move(beginning);
    } catch (...) {
        logSwallowed("answer track");
        if (self) {
            // Left set, the flag would make each later press return at the top, so it is cleared
            // on failure as well as on success. A failure also ends before the platform is told
            // that the question was asked.
            _opening = false;
            _state.notifyChanged();
        }
        co_return;
    }
    if (self) {
        _opening = false;
        _state.notifyChanged();
    }
    // The question was put to the customer whether or not its track opened.
    if (current->status == QLatin1String("open"))
        runDetached(reportAsked(projectId, current->id), "question asked");
}

// The recorder's own phase decides, so this keeps no flag of its own; in a phase other than these
// two a press does nothing.
QCoro::Task<void> InterviewRecording::pauseOrResume()
{
    InterviewRecorder *recorder = _state._services.recorder;
    if (recorder->phase() == AnswerPhase::recording) {
        auto pausing = recorder->pauseAnswer();
        co_await std::move(pausing);
    } else if (recorder->phase() == AnswerPhase::paused) {
        auto resuming = recorder->resumeAnswer();
        co_await std::move(resuming);
    }
}

QCoro::Task<void> InterviewRecording::_answerDone()
{
    if (recordingElsewhere())
        co_return;
    const QPointer<InterviewScreenState> self(&_state);
    InterviewRecorder *recorder = _state._services.recorder;
    TranscribeQueue *queue = _state._services.queue;
    const std::optional<Question> current = _state._current();
    // The question the track was begun with wins over the one now current: if the track began for
    // A and the user has since selected B, the answer still goes to A. It is read before the track
    // ends, and B would be used only if the recorder named no question.
    const std::optional<AnswerQuestion> answered =
        recorder->answerQuestion() ? recorder->answerQuestion()
                                   : (current ? std::optional<AnswerQuestion>(AnswerQuestion{current->id, current->text}) : std::nullopt);
    // Worked out before the wait, since the state it reads may be gone afterwards.
    const QString projectId = recordingProject();
    auto ending = recorder->endAnswer();
    const std::optional<QString> file = co_await std::move(ending);
    if (!file) {
        if (self)
            _state.snack(QStringLiteral("Запись ответа пуста — файл не сохранён"));
        co_return;
    }
    // The job is queued even when the tab has closed meanwhile, so a finished file is not lost.
    // Without a known question it goes with an empty id and text.
    queue->enqueue(TranscribeJob::answer(projectId, *file, answered ? answered->id : QString(), answered ? answered->text : QString(),
                                         recorder->answerElapsed()));
    if (self) {
        // The selection is dropped only once a job is queued; after an empty track the user stays
        // on the same question.
        _state._selectedId.clear();
        _state.notifyChanged();
    }
}

QCoro::Task<void> InterviewRecording::_finish()
{
    const QPointer<InterviewScreenState> self(&_state);
    InterviewRecorder *recorder = _state._services.recorder;
    TranscribeQueue *queue = _state._services.queue;
    const QString projectId = recordingProject();
    // The questions of another project's recording are not this tab's to count.
    const int left = recordingElsewhere() ? 0 : int(_state._pending().size());
    // Without an installed dialog the answer stays no and the recording goes on.
    bool yes = false;
    if (_state._ui.confirmFinish) {
        auto asking = _state._ui.confirmFinish(left);
        yes = co_await std::move(asking);
    }
    // The recorder is asked again after the dialog, as the recording may have ended while it was
    // open. One that broke off can still be finished here, so what was recorded reaches the queue.
    if (!yes || (!recorder->recording() && !recorder->brokeOff()))
        co_return;
    runDetached(TrelkApi::appEvent(projectId, QStringLiteral("app.interview.stop")), "interview stop event");
    // Taken before stop(), so the job's length does not depend on what stopping does to the
    // counter.
    const std::chrono::milliseconds length = recorder->fullElapsed();
    auto stopping = recorder->stop();
    const std::optional<QString> file = co_await std::move(stopping);
    if (!file)
        co_return;
    queue->enqueue(TranscribeJob::full(projectId, *file, length));
    if (self)
        _state.notifyChanged();
}
