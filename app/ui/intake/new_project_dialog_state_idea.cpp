#include "ui/intake/new_project_dialog_state_idea.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/poller.h"
#include "core/worker.h"
#include "services/meetings/audio_recorder.h"
#include "services/meetings/interview_recorder.h"
#include "services/meetings/speech_transcription.h"
#include "services/platform_client/trelk_api.h"
#include "ui/intake/new_project_dialog_state.h"
#include "ui/meetings/dictation_state.h"

#include <QDir>
#include <QPointer>

namespace {

constexpr double ideaSilentLevel = 0.004;

// The size of a regular file at `path`; -1 when there is none (a link or a pipe counts as none).
qint64 ideaFileSize(const QString &path)
{
    return files::kindOf(path) == files::Kind::File ? files::stampOf(path).size : qint64(-1);
}

} // namespace

NewProjectDialogIdea::NewProjectDialogIdea(NewProjectDialogState &owner) : _owner(owner)
{
}

NewProjectDialogIdea::~NewProjectDialogIdea()
{
    _endWatch();
}

void NewProjectDialogIdea::setIdea(const QString &idea)
{
    if (idea == _idea)
        return;
    _idea = idea;
    _owner.notifyChanged();
}

QString NewProjectDialogIdea::recordFolder()
{
    return QDir::tempPath() + QStringLiteral("/trelk-helper-idea");
}

double NewProjectDialogIdea::meterFill() const
{
    return std::clamp(_level * 6, 0.0, 1.0);
}

std::chrono::milliseconds NewProjectDialogIdea::elapsed() const
{
    return _recordStarted ? std::chrono::milliseconds(std::max<qint64>(0, _recordStarted->msecsTo(_owner.now()))) : std::chrono::milliseconds(0);
}

bool NewProjectDialogIdea::micSilent() const
{
    return _recording && _silentSince && _silentSince->secsTo(_owner.now()) >= silenceLimit.count();
}

QString NewProjectDialogIdea::transcribeLabel() const
{
    const qint64 since = _transcribeStarted ? std::max<qint64>(0, _transcribeStarted->msecsTo(_owner.now())) : 0;
    return DictationState::transcribeLabel(_progress, std::chrono::milliseconds(since));
}

void NewProjectDialogIdea::startRecord()
{
    if (_recording || _starting || _transcribing || _owner.creation().creating())
        return;
    runDetached(_startRecord(), "idea recording start");
}

void NewProjectDialogIdea::stopRecord()
{
    if (_recording)
        runDetached(_stopRecord(), "idea recording stop");
}

void NewProjectDialogIdea::retryTranscribe()
{
    if (_owner.creation().creating())
        return;
    runDetached(_transcribe(), "idea transcription");
}

QCoro::Task<void> NewProjectDialogIdea::_startRecord()
{
    const QPointer<NewProjectDialogState> self(&_owner);
    _starting = true;
    _ideaError.clear();
    _owner.notifyChanged();
    try {
        auto starting = startVoiceNote(&_owner, _recorder, recordFolder(), QStringLiteral("idea"), _owner.now());
        const VoiceNoteStart started = co_await std::move(starting);
        if (!self || started.outcome == VoiceNoteStart::Outcome::ownerGone)
            co_return;
        if (started.outcome == VoiceNoteStart::Outcome::refused) {
            _starting = false;
            _ideaError = QStringLiteral("Нет доступа к микрофону");
            _owner.notifyChanged();
            co_return;
        }
        _recordPath = started.path;
        _watchLevel();
        _recordStarted = _owner.now();
        delete _ticker;
        _ticker = new Poller(tickEvery, [this] { _owner.notifyChanged(); }, &_owner);
        _ticker->start();
        _starting = false;
        _recording = true;
        _transcribeFailed = false;
        _owner.notifyChanged();
    } catch (...) {
        if (!self)
            co_return;
        _starting = false;
        _recording = false;
        _ideaError = QStringLiteral("Запись не началась: ") + failureText();
        _owner.notifyChanged();
    }
}

void NewProjectDialogIdea::_watchLevel()
{
    _recorder->cancelAmplitude();
    _level = 0;
    _silentSince = _owner.now();
    const quint64 watch = ++_watch;
    const QPointer<NewProjectDialogState> self(&_owner);
    try {
        _recorder->onAmplitude(
            levelEvery,
            [self, watch](double dbfs) {
                if (!self || self->idea()._watch != watch)
                    return;
                NewProjectDialogIdea &idea = self->idea();
                idea._level = levelFromDbfs(dbfs);
                if (idea._level >= ideaSilentLevel)
                    idea._silentSince.reset();
                else if (!idea._silentSince)
                    idea._silentSince = self->now();
                self->notifyChanged();
            },
            [self, watch](const QString &) {
                // The meter and the silence stay where they were.
                if (self && self->idea()._watch == watch) {
                    NewProjectDialogIdea &idea = self->idea();
                    ++idea._watch;
                    if (idea._recorder)
                        idea._recorder->cancelAmplitude();
                }
            });
    } catch (...) {
        logSwallowed("idea recording level");
    }
}

void NewProjectDialogIdea::_endWatch()
{
    ++_watch;
    delete _ticker;
    _ticker = nullptr;
    if (_recorder)
        _recorder->cancelAmplitude();
}

QCoro::Task<void> NewProjectDialogIdea::_stopRecord()
{
    const QPointer<NewProjectDialogState> self(&_owner);
    _endWatch();
    _level = 0;
    _silentSince.reset();
    std::optional<QString> written;
    try {
        auto stopping = _recorder->stop();
        written = co_await std::move(stopping);
    } catch (...) {
        if (self)
            _ideaError = failureText();
    }
    if (!self)
        co_return;
    _recordStarted.reset();
    _recording = false;
    _audioPath = written.value_or(_recordPath);
    _owner.notifyChanged();
    auto transcribing = _transcribe();
    co_await std::move(transcribing);
}

QCoro::Task<void> NewProjectDialogIdea::_transcribe()
{
    if (_transcribing || _audioPath.isEmpty())
        co_return;
    const QPointer<NewProjectDialogState> self(&_owner);
    const QString file = _audioPath;
    _transcribing = true;
    auto measuring = onWorker([file] { return ideaFileSize(file); });
    const qint64 size = co_await std::move(measuring);
    if (!self)
        co_return;
    if (size < leastRecordingBytes) {
        _transcribing = false;
        _ideaError = QStringLiteral("Запись пустая — повторите");
        _owner.notifyChanged();
        co_return;
    }
    _transcribeFailed = false;
    _ideaError.clear();
    _progress = -1;
    _transcribeStarted = _owner.now();
    _owner.notifyChanged();
    try {
        auto choosing = SpeechTranscription::select();
        const SpeechTranscription route = co_await std::move(choosing);
        auto transcribing = route.transcribe(file, [self](double fraction) {
            if (self) {
                self->idea()._progress = fraction;
                self->notifyChanged();
            }
        });
        const QString heard = co_await std::move(transcribing);
        if (self) {
            const QString kept = _idea.trimmed();
            _idea = kept.isEmpty() ? heard : kept + QStringLiteral("\n\n") + heard;
        }
    } catch (...) {
        if (self) {
            _transcribeFailed = true;
            _ideaError = QStringLiteral("Расшифровка не вышла: ") + failureText();
        }
    }
    if (!self)
        co_return;
    _transcribing = false;
    _progress = -1;
    _transcribeStarted.reset();
    _owner.notifyChanged();
}

QCoro::Task<void> NewProjectDialogIdea::uploadRecording(QString projectId, QString audio)
{
    const QString file = audio;
    auto measuring = onWorker([file] { return ideaFileSize(file); });
    const qint64 size = co_await std::move(measuring);
    if (size < leastRecordingBytes)
        co_return;
    try {
        DocumentUploadOptions options;
        options.folder = QStringLiteral("Интервью");
        auto uploading = TrelkApi::uploadDocument(projectId, file, QStringLiteral("Идея проекта — запись разговора"), options);
        co_await std::move(uploading);
    } catch (...) {
        logSwallowed("idea recording upload");
    }
}
