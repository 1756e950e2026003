#include "ui/meetings/dictation_state.h"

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

#include <cmath>

namespace {

std::function<QDateTime()> &dictationClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

constexpr qint64 leastDictationBytes = 1024;
constexpr double silentLevel = 0.004;

} // namespace

void DictationState::setClock(std::function<QDateTime()> now)
{
    dictationClock() = std::move(now);
}

QDateTime DictationState::now() const
{
    return dictationClock() ? dictationClock()() : QDateTime::currentDateTime();
}

QString DictationState::folder()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("trelk-helper-dictation"));
}

DictationState::DictationState(OnText onText, OnAudio onAudio, OnRecording onRecording, QObject *parent)
    : Notifier(parent), _onText(std::move(onText)), _onAudio(std::move(onAudio)), _onRecording(std::move(onRecording))
{
}

DictationState::~DictationState()
{
    _endWatch();
    // A running transcription deletes its own file when it ends.
    if (!_transcribing && _kept)
        runDetached(_discard(_kept), "dictation leftover");
}

std::chrono::milliseconds DictationState::elapsed() const
{
    return _startedAt ? std::chrono::milliseconds(std::max<qint64>(0, _startedAt->msecsTo(now()))) : std::chrono::milliseconds(0);
}

bool DictationState::_micSilent() const
{
    return _recording && _silentSince && _silentSince->msecsTo(now()) >= std::chrono::milliseconds(silenceLimit).count();
}

QString DictationState::transcribeLabel(double progress, std::chrono::milliseconds since)
{
    if (progress < 0)
        return QStringLiteral("Расшифровываю…");
    const QString percent = QString::number(std::lround(progress * 100));
    const QString eta = transcribeEta(since, progress);
    return QStringLiteral("Расшифровка ") + percent + (eta.isEmpty() ? QStringLiteral("%") : QStringLiteral("% · ") + eta);
}

QString DictationState::_transcribeLabel() const
{
    const qint64 since = _transcribeStartedAt ? std::max<qint64>(0, _transcribeStartedAt->msecsTo(now())) : 0;
    return transcribeLabel(_progress, std::chrono::milliseconds(since));
}

void DictationState::start()
{
    if (_recording || _starting || _transcribing)
        return;
    runDetached(_start(), "dictation start");
}

void DictationState::stop()
{
    if (_recording)
        runDetached(_stop(), "dictation stop");
}

void DictationState::retry()
{
    if (!_kept || _recording || _transcribing)
        return;
    if (_onRecording)
        _onRecording(true);
    runDetached(_transcribe(*_kept), "dictation retry");
}

QCoro::Task<void> DictationState::_start()
{
    const QPointer<DictationState> self(this);
    _starting = true;
    _error.clear();
    notifyChanged();
    try {
        auto starting = startVoiceNote(this, _recorder, folder(), QStringLiteral("dictation"), now());
        const VoiceNoteStart started = co_await std::move(starting);
        if (!self || started.outcome == VoiceNoteStart::Outcome::ownerGone)
            co_return;
        if (started.outcome == VoiceNoteStart::Outcome::refused) {
            _starting = false;
            _error = QStringLiteral("Нет доступа к микрофону");
            notifyChanged();
            co_return;
        }
        const QString path = started.path;
        _planned = path;
        if (_kept && *_kept != path)
            runDetached(_discard(_kept), "dictation kept recording");
        _kept.reset();
        _watchLevel(_recorder.get());
        _startedAt = now();
        delete _ticker;
        _ticker = new Poller(tickEvery, [this] { notifyChanged(); }, this);
        _ticker->start();
        _starting = false;
        _recording = true;
        notifyChanged();
        if (_onRecording)
            _onRecording(true);
    } catch (...) {
        if (!self)
            co_return;
        _starting = false;
        _recording = false;
        _error = QStringLiteral("Запись не началась: ") + failureText();
        notifyChanged();
    }
}

void DictationState::_watchLevel(AudioRecorder *recorder)
{
    recorder->cancelAmplitude();
    _level = 0;
    _silentSince = now();
    const quint64 watch = ++_watch;
    const QPointer<DictationState> self(this);
    try {
        recorder->onAmplitude(
            levelEvery,
            [self, watch](double dbfs) {
                if (!self || self->_watch != watch)
                    return;
                self->_level = levelFromDbfs(dbfs);
                if (self->_level >= silentLevel)
                    self->_silentSince.reset();
                else if (!self->_silentSince)
                    self->_silentSince = self->now();
                self->notifyChanged();
            },
            [self, watch](const QString &) {
                if (self && self->_watch == watch)
                    self->_endWatch();
            });
    } catch (...) {
        logSwallowed("dictation level");
    }
}

void DictationState::_endWatch()
{
    ++_watch;
    delete _ticker;
    _ticker = nullptr;
    if (_recorder)
        _recorder->cancelAmplitude();
}

QCoro::Task<void> DictationState::_stop()
{
    const QPointer<DictationState> self(this);
    _endWatch();
    std::optional<QString> written;
    try {
        auto stopping = _recorder->stop();
        written = co_await std::move(stopping);
    } catch (...) {
        if (self)
            _error = failureText();
    }
    if (!self)
        co_return;
    _recording = false;
    _startedAt.reset();
    _silentSince.reset();
    _level = 0;
    notifyChanged();
    auto transcribing = _transcribe(written.value_or(_planned));
    co_await std::move(transcribing);
}

QCoro::Task<void> DictationState::_transcribe(QString file)
{
    if (_transcribing)
        co_return;
    const QPointer<DictationState> self(this);
    auto measuring = onWorker([file] { return files::kindOf(file) == files::Kind::File ? files::stampOf(file).size : qint64(-1); });
    const qint64 size = co_await std::move(measuring);
    if (!self || _transcribing)
        co_return;
    if (size < leastDictationBytes) {
        if (_onRecording)
            _onRecording(false);
        _error = QStringLiteral("Запись пустая — повторите");
        notifyChanged();
        co_return;
    }
    _transcribing = true;
    _error.clear();
    _progress = -1;
    _transcribeStartedAt = now();
    notifyChanged();
    // The host's callbacks are copied: the audio one still runs when the button is gone.
    const OnAudio onAudio = _onAudio;
    bool succeeded = false;
    try {
        auto choosing = SpeechTranscription::select();
        const SpeechTranscription route = co_await std::move(choosing);
        if (route == SpeechTranscription::server && onAudio) {
            auto handing = onAudio(file);
            co_await std::move(handing);
        } else {
            auto transcribing = route.transcribe(file, [self](double fraction) {
                if (self) {
                    self->_progress = fraction;
                    self->notifyChanged();
                }
            });
            const QString heard = co_await std::move(transcribing);
            const QString text = heard.trimmed();
            if (self && !text.isEmpty() && _onText)
                _onText(text);
        }
        succeeded = true;
    } catch (...) {
        if (self) {
            _kept = file;
            _error = QStringLiteral("Расшифровка не вышла: ") + failureText();
        }
    }
    if (succeeded || !self) {
        auto clearing = _discard(file);
        co_await std::move(clearing);
        if (self)
            _kept.reset();
    }
    if (!self)
        co_return;
    if (_onRecording)
        _onRecording(false);
    _transcribing = false;
    _transcribeStartedAt.reset();
    notifyChanged();
}

QCoro::Task<void> DictationState::_discard(std::optional<QString> file)
{
    if (!file)
        co_return;
    const QString path = *file;
    // A file-system error leaves the file; nothing else is expected of a removal.
    auto removing = onWorker([path] { (void)files::remove(path); });
    co_await std::move(removing);
}
