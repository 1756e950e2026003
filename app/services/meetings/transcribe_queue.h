#pragma once

#include "core/notifier.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class ChildStop;

enum class JobKind { full, answer };

enum class JobStatus { selecting, queued, transcribing, sending, uploadQueued, uploadingAudio, done, failed };

// One interview recording on its way to the platform; the queue and the screens share the same job.
struct TranscribeJob {
    QString projectId;
    JobKind kind = JobKind::full;
    QString file;
    QString questionId;
    QString questionTitle;
    int durationS = 0;
    JobStatus status = JobStatus::queued;
    double progress = 0;
    QString transcript;
    QString error;
    bool answered = false;
    bool server = false;
    QString recordingId;

    // The local steps are behind it: transcribed and, for an answer to a question, posted.
    bool fastDone() const;

    // A recording `length` long, to be queued: the answer to a question (none: an empty id), or the
    // whole interview.
    static std::shared_ptr<TranscribeJob> answer(QString projectId, QString file, QString questionId, QString questionTitle,
                                                 std::chrono::milliseconds length);
    static std::shared_ptr<TranscribeJob> full(QString projectId, QString file, std::chrono::milliseconds length);
};
using TranscribeJobRef = std::shared_ptr<TranscribeJob>;

// Carries interview recordings through their steps in two lanes, each one job at a time: the fast lane
// transcribes here and posts an answer's text, the upload lane sends the audio, so a long upload never
// holds up the next transcription. Jobs live in memory only.
class TranscribeQueue : public Notifier {
    Q_OBJECT
public:
    // The program's queue; tests make their own.
    static TranscribeQueue &instance();
    explicit TranscribeQueue(QObject *parent = nullptr);

    // Appends the job and starts choosing its route; returns at once.
    void enqueue(TranscribeJobRef job);
    // A failed job again from the step that failed; nothing for any other job.
    void retry(TranscribeJobRef job);
    // Ends the job's transcription here (the recogniser's tree goes): the job fails, to be retried, and
    // the lane goes on with the next one. Nothing for a job that is not being transcribed.
    void cancel(TranscribeJobRef job);
    // Keeps the newest `keptDone` done jobs.
    void pruneDone();

    const QList<TranscribeJobRef> &jobs() const { return _jobs; }
    // Question id → the job answering it, the one enqueued last winning.
    QHash<QString, TranscribeJobRef> answering(const QString &projectId) const;
    bool pendingFor(const QString &projectId) const;
    bool busy() const;
    int answersPosted() const { return _answersPosted; }
    bool fastRunning() const { return _fastRunning; }
    bool uploadRunning() const { return _uploadRunning; }

    // The exit guard's line while busy.
    QStringList workingNow() const;

    static constexpr int keptDone = 100;

private:
    void _set(const TranscribeJobRef &job, JobStatus status, double progress = 0);
    void _fail(const TranscribeJobRef &job);
    QCoro::Task<void> _route(TranscribeJobRef job);
    void _kickFast();
    void _kickUpload();
    QCoro::Task<void> _runFast();
    QCoro::Task<void> _runUpload();
    QCoro::Task<void> _fastPhase(TranscribeJobRef job);
    QCoro::Task<void> _uploadPhase(TranscribeJobRef job);
    TranscribeJobRef _firstWith(JobStatus status) const;

    QList<TranscribeJobRef> _jobs;
    // The job the recogniser works on now and the stop of its run.
    TranscribeJobRef _transcribing;
    std::shared_ptr<ChildStop> _transcribeStop;
    bool _fastRunning = false;
    bool _uploadRunning = false;
    int _answersPosted = 0;
};

QString jobKindText(JobKind kind);
