/*
 * Carries recordings from choosing a route, through transcription and the posting of answers, to
 * the upload. Two lanes do the work, each handling one job at a time: the fast lane transcribes
 * locally and posts answers, the upload lane sends the audio. They share the _jobs list and find
 * their next job by its status, so changing a status and kicking a lane is how work is handed
 * over. Jobs are shared objects that keep their transcript and answered flag after a failure,
 * which lets retry resume without repeating finished steps.
 */
#include "services/meetings/transcribe_queue.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/agents/child_process.h"
#include "services/meetings/speech_transcription.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/local_store.h"

#include <QPointer>
#include <QScopeGuard>

// Tells whether the fast lane has nothing left to do for this job. With a transcript, a full
// recording gives true, and so does an answer without a question; an answer to a question gives
// true only once it has been posted.
bool TranscribeJob::fastDone() const
{
    if (transcript.isEmpty())
        return false;
    return kind == JobKind::answer && !questionId.isEmpty() ? answered : true;
}

QString jobKindText(JobKind kind)
{
    return kind == JobKind::answer ? QStringLiteral("answer") : QStringLiteral("full");
}

TranscribeQueue &TranscribeQueue::instance()
{
    static TranscribeQueue *queue = new TranscribeQueue;
    return *queue;
}

TranscribeQueue::TranscribeQueue(QObject *parent) : Notifier(parent) {}

TranscribeJobRef TranscribeJob::answer(QString projectId, QString file, QString questionId, QString questionTitle,
                                      std::chrono::milliseconds length)
{
    // Built on full, so the kind has to be set afterwards, replacing JobKind::full.
    TranscribeJobRef job = full(std::move(projectId), std::move(file), length);
    job->kind = JobKind::answer;
    job->questionId = std::move(questionId);
    job->questionTitle = std::move(questionTitle);
    return job;
}

TranscribeJobRef TranscribeJob::full(QString projectId, QString file, std::chrono::milliseconds length)
{
    auto job = std::make_shared<TranscribeJob>();
    job->projectId = std::move(projectId);
    job->kind = JobKind::full;
    job->file = std::move(file);
    // Whole seconds, cut and not rounded: 2900 ms becomes 2.
    job->durationS = int(std::chrono::duration_cast<std::chrono::seconds>(length).count());
    return job;
}

void TranscribeQueue::enqueue(TranscribeJobRef job)
{
    // Appended before its route is chosen, because the place in _jobs decides the order of
    // transcription. The list gets its own reference, and the parameter is then moved into the
    // task.
    _jobs.append(job);
    runDetached(_route(std::move(job)), "transcription route");
}

void TranscribeQueue::_set(const TranscribeJobRef &job, JobStatus status, double progress)
{
    // The job is changed before listeners are told, so they read the new status and progress
    // together.
    job->status = status;
    job->progress = progress;
    notifyChanged();
}

// Called from catch blocks only, while the exception is still being handled.
void TranscribeQueue::_fail(const TranscribeJobRef &job)
{
    job->error = failureText();
    _set(job, JobStatus::failed);
}

void TranscribeQueue::cancel(TranscribeJobRef job)
{
    // Applies to the job now being transcribed; for one that is waiting, sending or uploading it
    // does nothing. The status is not touched here: it changes when the awaited transcription ends
    // in _fastPhase.
    if (!job || job != _transcribing || !_transcribeStop)
        return;
    runDetached(_transcribeStop->stop(), "transcription cancel");
}

QCoro::Task<void> TranscribeQueue::_route(TranscribeJobRef job)
{
    const QPointer<TranscribeQueue> self(this);
    _set(job, JobStatus::selecting);
    try {
        auto choosing = SpeechTranscription::select();
        const SpeechTranscription route = co_await std::move(choosing);
        if (!self)
            co_return;
        job->server = route == SpeechTranscription::server;
        if (job->server) {
            _set(job, JobStatus::uploadQueued);
            _kickUpload();
        } else {
            _set(job, JobStatus::queued);
            _kickFast();
        }
    } catch (...) {
        if (self) {
            _fail(job);
            // A failed job no longer holds the fast lane, so queued jobs behind it can go on.
            _kickFast();
        }
    }
}

void TranscribeQueue::_kickFast()
{
    if (_fastRunning)
        return;
    // Raised before the lane starts, so a kick that arrives during its run returns early and no
    // second lane appears. Nothing is lost by that: the lane searches the list again after each
    // job.
    _fastRunning = true;
    notifyChanged();
    runDetached(_runFast(), "transcription lane");
}

void TranscribeQueue::_kickUpload()
{
    if (_uploadRunning)
        return;
    _uploadRunning = true;
    notifyChanged();
    runDetached(_runUpload(), "recording upload lane");
}

TranscribeJobRef TranscribeQueue::_firstWith(JobStatus status) const
{
    for (const TranscribeJobRef &job : _jobs)
        if (job->status == status)
            return job;
    return nullptr;
}

QCoro::Task<void> TranscribeQueue::_runFast()
{
    const QPointer<TranscribeQueue> self(this);
    // Lowers the flag on every way out of the coroutine. It holds the guarded pointer because the
    // queue may be gone by then.
    const auto idle = qScopeGuard([self] {
        if (self) {
            self->_fastRunning = false;
            self->notifyChanged();
        }
    });
    while (self) {
        // Transcriptions keep the order of their recordings: while an earlier job is still choosing its
        // route the lane stops, and that job's route starts it again.
        TranscribeJobRef job;
        // Looks for the first job in either status, not just the first queued one. With A queued,
        // B selecting and C queued, A is transcribed, then B is found and the lane stops, although
        // C is ready.
        for (const TranscribeJobRef &each : _jobs)
            if (each->status == JobStatus::selecting || each->status == JobStatus::queued) {
                job = each;
                break;
            }
        if (!job || job->status == JobStatus::selecting)
            break;
        // The phase takes the job out of queued, to uploadQueued or to failed, and handles its own
        // exceptions. So the loop moves on and one bad recording does not end the lane.
        auto phase = _fastPhase(job);
        co_await std::move(phase);
    }
}

QCoro::Task<void> TranscribeQueue::_runUpload()
{
    const QPointer<TranscribeQueue> self(this);
    const auto idle = qScopeGuard([self] {
        if (self) {
            self->_uploadRunning = false;
            self->notifyChanged();
        }
    });
    while (self) {
        // Takes the first job ready for upload and does not wait for earlier ones still choosing a
        // route, unlike the fast lane.
        const TranscribeJobRef job = _firstWith(JobStatus::uploadQueued);
        if (!job)
            break;
        auto phase = _uploadPhase(job);
        co_await std::move(phase);
    }
}

QCoro::Task<void> TranscribeQueue::_fastPhase(TranscribeJobRef job)
{
    const QPointer<TranscribeQueue> self(this);
    try {
        // A transcript kept from an earlier attempt is reused, so a retry after a failed posting
        // does not run the recogniser again.
        if (job->transcript.isEmpty()) {
            _set(job, JobStatus::transcribing);
            const auto stop = std::make_shared<ChildStop>();
            _transcribing = job;
            _transcribeStop = stop;
            // Runs at the end of this block, before the answer is posted, so cancel has no effect
            // from then on. Comparing stop makes sure that only this phase's own entry is cleared.
            const auto released = qScopeGuard([self, stop] {
                if (self && self->_transcribeStop == stop) {
                    self->_transcribing.reset();
                    self->_transcribeStop.reset();
                }
            });
            // The callback holds the job by a shared reference, so writing the progress is valid
            // even when the queue no longer exists.
            auto transcribing = SpeechTranscription(SpeechTranscription::local).transcribe(job->file, [self, job](double fraction) {
                job->progress = fraction;
                if (self)
                    self->notifyChanged();
            }, stop);
            const QString text = co_await std::move(transcribing);
            if (!self)
                co_return;
            job->transcript = text;
        }
        // The answered flag keeps a later attempt from posting the same answer twice. It is set
        // after the post has succeeded, so a failed post is tried again.
        if (job->kind == JobKind::answer && !job->questionId.isEmpty() && !job->answered) {
            _set(job, JobStatus::sending);
            auto posting = TrelkApi::answerQuestion(job->projectId, job->questionId, job->transcript);
            co_await std::move(posting);
            if (!self)
                co_return;
            job->answered = true;
            ++_answersPosted;
        }
        _set(job, JobStatus::uploadQueued);
        _kickUpload();
    } catch (...) {
        if (self)
            _fail(job);
    }
}

QCoro::Task<void> TranscribeQueue::_uploadPhase(TranscribeJobRef job)
{
    const QPointer<TranscribeQueue> self(this);
    try {
        _set(job, JobStatus::uploadingAudio);
        RecordingUploadOptions options;
        // True for a full recording and for an answer not posted yet, as on the server route,
        // where the fast lane never ran. False for an answer that _fastPhase has already posted.
        options.apply = job->kind == JobKind::full || !job->answered;
        options.durationS = job->durationS;
        options.questionId = job->questionId;
        options.server = job->server;
        options.transcript = job->transcript;
        options.onProgress = [self, job](double fraction) {
            job->progress = fraction;
            if (self)
                self->notifyChanged();
        };
        auto uploading = TrelkApi::uploadRecording(job->projectId, job->file, jobKindText(job->kind), std::move(options));
        const Json reply = co_await std::move(uploading);
        if (!self)
            co_return;
        job->recordingId = json::scalarText(reply, "id");
        auto marking = LocalStore::markUploaded(job->projectId, job->file, job->recordingId);
        co_await std::move(marking);
        if (!self)
            co_return;
        // Done is set only after the local store has marked the file as uploaded, so a failure of
        // that step leaves the job failed.
        _set(job, JobStatus::done, 1);
        pruneDone();
    } catch (...) {
        if (self)
            _fail(job);
    }
}

void TranscribeQueue::retry(TranscribeJobRef job)
{
    if (!job || job->status != JobStatus::failed)
        return;
    job->error.clear();
    // Resumes at the earliest unfinished step. A server job or one finished with the fast lane
    // goes straight to upload; one whose transcript exists but whose answer was not posted returns
    // to the fast lane; without a transcript the route is chosen anew.
    if (job->server || job->fastDone()) {
        _set(job, JobStatus::uploadQueued);
        _kickUpload();
    } else if (!job->transcript.isEmpty()) {
        _set(job, JobStatus::queued);
        _kickFast();
    } else {
        runDetached(_route(std::move(job)), "transcription route");
    }
}

void TranscribeQueue::pruneDone()
{
    qsizetype done = std::count_if(_jobs.cbegin(), _jobs.cend(), [](const TranscribeJobRef &job) { return job->status == JobStatus::done; });
    if (done <= keptDone)
        return;
    // Walks from the front, so the oldest finished jobs go first and unfinished ones are passed
    // over. With keptDone + 3 done jobs, the first three of them are erased. The iterator is taken
    // from erase, because the old one is no longer valid.
    for (auto it = _jobs.begin(); it != _jobs.end() && done > keptDone;) {
        if ((*it)->status == JobStatus::done) {
            it = _jobs.erase(it);
            --done;
        } else {
            ++it;
        }
    }
    notifyChanged();
}

QHash<QString, TranscribeJobRef> TranscribeQueue::answering(const QString &projectId) const
{
    QHash<QString, TranscribeJobRef> byQuestion;
    for (const TranscribeJobRef &job : _jobs) {
        if (job->projectId != projectId || job->kind != JobKind::answer || job->questionId.isEmpty())
            continue;
        // A failed job does not count as answering, nor does a finished server job. A finished
        // local job stays in the result until it is pruned.
        if (job->status == JobStatus::failed || (job->status == JobStatus::done && job->server))
            continue;
        // Inserting replaces an earlier entry, so of two jobs for the same question the later one
        // is returned.
        byQuestion.insert(job->questionId, job);
    }
    return byQuestion;
}

bool TranscribeQueue::pendingFor(const QString &projectId) const
{
    return std::any_of(_jobs.cbegin(), _jobs.cend(), [&projectId](const TranscribeJobRef &job) {
        return job->projectId == projectId && job->status != JobStatus::done && job->status != JobStatus::failed;
    });
}

bool TranscribeQueue::busy() const
{
    // Jobs still choosing a route are counted separately, since neither lane need be running at
    // that moment.
    return _fastRunning || _uploadRunning
           || std::any_of(_jobs.cbegin(), _jobs.cend(), [](const TranscribeJobRef &job) { return job->status == JobStatus::selecting; });
}

QStringList TranscribeQueue::workingNow() const
{
    return busy() ? QStringList{QStringLiteral("Расшифровка записей")} : QStringList();
}
