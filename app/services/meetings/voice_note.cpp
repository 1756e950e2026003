/*
 * Records one microphone note and turns a recording into text, in coroutines that can outlive the
 * note they serve. start() lets openNote() do the waiting and takes over the recorder only once it
 * runs; stop() ends it and keeps the path; transcribe() works on the path it is given. Because the
 * note may be destroyed during a wait, the coroutines test a QPointer, or the mark of the start,
 * before they touch members again. Level callbacks carry the number of their watch and do nothing
 * once that number has moved on.
 */
#include "services/meetings/voice_note.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/poller.h"
#include "core/worker.h"
#include "services/agents/shell_env.h"
#include "services/meetings/audio_recorder.h"
#include "services/meetings/interview_recorder.h"
#include "services/meetings/speech_transcription.h"
#include "services/meetings/whisper.h"

#include <QDir>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

enum class Opened { recording, refused, abandoned };
struct Opening {
    Opened outcome = Opened::abandoned;
    // Set only after the recorder was started, so an abandoned opening with a path has a recording
    // to discard and one without has none.
    QString path;
};

// The shell's PATH read first (the recorder's program may be on it), the microphone's permission
// asked, then a new file of `folder` recorded into from the main microphone by `recorder`. Once the
// start no longer holds (a stop, the owner gone) it stops short, closing and deleting what it opened.
QCoro::Task<Opening> openNote(QPointer<QObject> owner, StartGate::Mark start, AudioRecorder *recorder, QString folder,
                              QString prefix, QDateTime time)
{
    // Asked again after each wait below, since a stop or the note's end can come during any of
    // them.
    const auto holds = [&owner, &start] { return owner && start.holds(); };
    auto merging = ShellEnv::path();
    co_await std::move(merging);
    if (!holds())
        co_return Opening{};
    auto asking = recorder->hasPermission();
    const bool granted = co_await std::move(asking);
    if (!holds())
        co_return Opening{};
    if (!granted)
        co_return Opening{Opened::refused, {}};
    auto placing = onWorker([folder, prefix, time] {
        if (!files::makeFolder(folder))
            throw AppError(QStringLiteral("Не удалось создать папку ") + folder);
        return freshRecordingPath(folder, prefix, time);
    });
    const QString path = co_await std::move(placing);
    if (!holds())
        co_return Opening{};
    auto device = InterviewRecorder::mainDevice();
    const std::optional<InputDevice> chosen = co_await std::move(device);
    if (!holds())
        co_return Opening{};
    auto starting = recorder->start(InterviewRecorder::configFor(chosen), path);
    co_await std::move(starting);
    // A stop can also come while the recorder starts; the path is returned either way, so start()
    // can delete the file.
    co_return Opening{holds() ? Opened::recording : Opened::abandoned, path};
}

} // namespace

VoiceNote::VoiceNote(std::function<QDateTime()> now, QObject *parent) : Notifier(parent), _now(std::move(now))
{
}

VoiceNote::~VoiceNote()
{
    // Must come before the recorder is moved out below, because it cancels the level reports
    // through _recorder.
    _endWatch();
    // A start under way closes and deletes its own recording when it resumes.
    _starts.stop();
    if (_recording)
        runDetached(discardRecording(std::move(_recorder), _planned), "voice note left recording");
}

QDateTime VoiceNote::now() const
{
    return _now ? _now() : QDateTime::currentDateTime();
}

double VoiceNote::meterFill() const
{
    // A level of 0.1 gives 0.6, and anything from about 0.167 up is held at 1.
    return std::clamp(_level * 6, 0.0, 1.0);
}

std::chrono::milliseconds VoiceNote::elapsed() const
{
    return _startedAt ? std::chrono::milliseconds(std::max<qint64>(0, _startedAt->msecsTo(now()))) : std::chrono::milliseconds(0);
}

bool VoiceNote::micSilent() const
{
    return _recording && _silentSince && _silentSince->msecsTo(now()) >= std::chrono::milliseconds(silenceLimit).count();
}

QString VoiceNote::transcribeLabel(double progress, std::chrono::milliseconds since)
{
    if (progress < 0)
        return QStringLiteral("Расшифровываю…");
    // 0.426 becomes 43; without an estimate the label ends at "43%", otherwise the estimate
    // follows the dot.
    const QString percent = QString::number(std::lround(progress * 100));
    const QString eta = transcribeEta(since, progress);
    return QStringLiteral("Расшифровка ") + percent + (eta.isEmpty() ? QStringLiteral("%") : QStringLiteral("% · ") + eta);
}

QString VoiceNote::transcribeLabel() const
{
    const qint64 since = _transcribeStartedAt ? std::max<qint64>(0, _transcribeStartedAt->msecsTo(now())) : 0;
    return transcribeLabel(_progress, std::chrono::milliseconds(since));
}

QCoro::Task<std::optional<QString>> VoiceNote::start(QString folder, QString prefix)
{
    std::optional<StartGate::Start> start = _starts.begin();
    if (!start || _recording)
        co_return std::nullopt;
    const QPointer<VoiceNote> self(this);
    _error.clear();
    notifyChanged();
    // The recorder of this start, in its frame: a start abandoned (by a stop, or the note going) still
    // holds it to close it.
    std::unique_ptr<AudioRecorder> recorder = AudioRecorder::create();
    try {
        auto opening = openNote(this, start->mark(), recorder.get(), folder, prefix, now());
        const Opening opened = co_await std::move(opening);
        if (opened.outcome == Opened::abandoned) {
            // Released before the notification, so that starting() already reads false when
            // listeners ask.
            start.reset();
            // Stopped while it started: the view learns it starts no more; no text, nothing kept.
            if (self)
                notifyChanged();
            if (!opened.path.isEmpty()) {
                auto discarding = discardRecording(std::move(recorder), opened.path);
                co_await std::move(discarding);
            }
            co_return std::nullopt;
        }
        if (!self)
            co_return std::nullopt;
        if (opened.outcome == Opened::refused) {
            start.reset();
            _error = QStringLiteral("Нет доступа к микрофону");
            notifyChanged();
            co_return std::nullopt;
        }
        _recorder = std::move(recorder);
        _planned = opened.path;
        _watchLevel();
        _startedAt = now();
        delete _ticker;
        // elapsed() and micSilent() are computed when asked, so without this tick the view would
        // refresh them only when a level arrives.
        _ticker = new Poller(tickEvery, [this] { notifyChanged(); }, this);
        _ticker->start();
        // Nothing is notified between here and the flag below, so no listener catches a note that
        // neither starts nor records.
        start.reset();
        _recording = true;
        _failed = false;
        notifyChanged();
        // A copy: g++ 12 moves a member named in co_return.
        co_return std::optional<QString>(_planned);
    } catch (...) {
        // A start that was stopped, or whose note is gone, fails quietly; the error is shown only
        // for one that still holds.
        if (!self || !start || !start->holds())
            co_return std::nullopt;
        start.reset();
        _recording = false;
        _error = QStringLiteral("Запись не началась: ") + failureText();
        notifyChanged();
    }
    co_return std::nullopt;
}

void VoiceNote::_watchLevel()
{
    _recorder->cancelAmplitude();
    _level = 0;
    // Silence counts from the beginning: a microphone that never reports a level makes micSilent()
    // true after eight seconds.
    _silentSince = now();
    // Both callbacks copy this number; a later watch or _endWatch() raises it, which turns late
    // reports away.
    const quint64 watch = ++_watch;
    const QPointer<VoiceNote> self(this);
    try {
        _recorder->onAmplitude(
            levelEvery,
            [self, watch](double dbfs) {
                if (!self || self->_watch != watch)
                    return;
                self->_level = levelFromDbfs(dbfs);
                // The first quiet report sets the moment and later ones leave it alone: quiet from
                // second 2 on is reported at second 10, and one loud report in between starts the
                // count afresh.
                if (self->_level >= silentLevel)
                    self->_silentSince.reset();
                else if (!self->_silentSince)
                    self->_silentSince = self->now();
                self->notifyChanged();
            },
            [self, watch](const QString &) {
                // The meter and the silence stay where they were; the time goes on.
                if (self && self->_watch == watch) {
                    ++self->_watch;
                    if (self->_recorder)
                        self->_recorder->cancelAmplitude();
                }
            });
    } catch (...) {
        logSwallowed("voice note level");
    }
}

void VoiceNote::_endWatch()
{
    ++_watch;
    delete _ticker;
    _ticker = nullptr;
    if (_recorder)
        _recorder->cancelAmplitude();
}

QCoro::Task<std::optional<QString>> VoiceNote::stop()
{
    // Comes before the check below, because a start still waiting has not set _recording and would
    // otherwise go on to record.
    _starts.stop();
    if (!_recording)
        co_return std::nullopt;
    const QPointer<VoiceNote> self(this);
    _endWatch();
    _level = 0;
    _silentSince.reset();
    std::optional<QString> written;
    try {
        auto stopping = _recorder->stop();
        written = co_await std::move(stopping);
    } catch (...) {
        // A failed stop does not end the method: the error is kept and the planned path stands in
        // for the missing one.
        if (self)
            _error = failureText();
    }
    if (!self)
        co_return std::nullopt;
    _startedAt.reset();
    // Falls only after the wait, so busy() stays true while the recorder is stopping.
    _recording = false;
    _recorded = written.value_or(_planned);
    notifyChanged();
    co_return std::optional<QString>(_recorded);
}

QCoro::Task<VoiceNote::Transcript> VoiceNote::transcribe(QString file, OnAudio onAudio, Afterwards afterwards)
{
    using Outcome = Transcript::Outcome;
    if (_transcribing)
        co_return Transcript{};
    const QPointer<VoiceNote> self(this);
    const bool removes = afterwards == Afterwards::removeUnlessFailed;
    // Set before the first wait, so a second call made meanwhile gets a dropped transcript.
    _transcribing = true;
    auto measuring = holdsSpeech(file);
    const bool speech = co_await std::move(measuring);
    if (!self) {
        if (removes) {
            auto removing = remove(file);
            co_await std::move(removing);
        }
        co_return Transcript{};
    }
    // Returns ahead of the removal further down, so a file too short for speech stays even with
    // removeUnlessFailed.
    if (!speech) {
        _transcribing = false;
        _error = QStringLiteral("Запись пустая — повторите");
        notifyChanged();
        co_return Transcript{Outcome::empty, {}};
    }
    _failed = false;
    _error.clear();
    _progress = -1;
    _transcribeStartedAt = now();
    notifyChanged();
    // Assumed failed until a branch below says otherwise, so an exception needs no outcome of its
    // own.
    Transcript result{Outcome::failed, {}};
    try {
        auto choosing = SpeechTranscription::select();
        const SpeechTranscription route = co_await std::move(choosing);
        // Without a host callback even the server route is transcribed through route.transcribe().
        if (route == SpeechTranscription::server && onAudio) {
            auto handing = onAudio(file);
            co_await std::move(handing);
            result.outcome = Outcome::handedOver;
        } else {
            auto transcribing = route.transcribe(file, [self](double fraction) {
                if (self) {
                    self->_progress = fraction;
                    self->notifyChanged();
                }
            });
            const QString heard = co_await std::move(transcribing);
            result = Transcript{Outcome::heard, heard};
        }
    } catch (...) {
        if (self) {
            _failed = true;
            _error = QStringLiteral("Расшифровка не вышла: ") + failureText();
        }
    }
    // A failed file stays for another try, but only while the note lives; with the note gone it is
    // removed as well.
    if (removes && (result.outcome != Outcome::failed || !self)) {
        auto removing = remove(file);
        co_await std::move(removing);
    }
    if (!self)
        co_return Transcript{};
    _transcribing = false;
    _progress = -1;
    _transcribeStartedAt.reset();
    notifyChanged();
    co_return result;
}

QCoro::Task<bool> VoiceNote::holdsSpeech(QString file)
{
    // A link or a pipe holds nothing.
    auto measuring = onWorker([file] { return files::kindOf(file) == files::Kind::File ? files::stampOf(file).size : qint64(-1); });
    // Judged by size alone, header included: 1023 bytes hold no speech, 1024 do.
    const qint64 size = co_await std::move(measuring);
    co_return size >= leastBytes;
}

QCoro::Task<void> VoiceNote::remove(QString file)
{
    // Nothing else is expected of a removal.
    auto removing = onWorker([file] { (void)files::remove(file); });
    co_await std::move(removing);
}
