/*
 * Carries one dictation from the microphone to text through coroutines that share a single
 * VoiceNote. start() records into the temporary folder, stop() passes the written file to
 * _transcribe(), and retry() sends a kept file down the same path. Changes of the voice note are
 * passed on as changes of this object. The object may be destroyed while a coroutine waits, so
 * each one checks a QPointer before it touches a member again.
 */
#include "ui/meetings/dictation_state.h"

#include "core/detached.h"

#include <QDir>
#include <QPointer>

namespace {

std::function<QDateTime()> &dictationClock()
{
    // Created on first use, so no other static has to be initialized before it. An empty function
    // means the system clock.
    static std::function<QDateTime()> clock;
    return clock;
}

QDateTime dictationNow()
{
    return dictationClock() ? dictationClock()() : QDateTime::currentDateTime();
}

} // namespace

void DictationState::setClock(std::function<QDateTime()> now)
{
    dictationClock() = std::move(now);
}

QString DictationState::folder()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("trelk-helper-dictation"));
}

DictationState::DictationState(OnText onText, OnAudio onAudio, OnRecording onRecording, QObject *parent)
    : Notifier(parent), _onText(std::move(onText)), _onAudio(std::move(onAudio)), _onRecording(std::move(onRecording)), _voice(dictationNow)
{
    connect(&_voice, &Notifier::changed, this, &Notifier::changed);
}

DictationState::~DictationState()
{
    // A running transcription deletes its own file when it ends.
    if (!_voice.transcribing() && _kept)
        runDetached(VoiceNote::remove(*_kept), "dictation leftover");
}

void DictationState::start()
{
    if (_voice.busy())
        return;
    runDetached(_start(), "dictation start");
}

void DictationState::stop()
{
    // A stop while the microphone still opens holds too: the start then closes what it opened.
    if (_voice.recording() || _voice.starting())
        runDetached(_stop(), "dictation stop");
}

void DictationState::retry()
{
    if (!_kept || _voice.busy())
        return;
    if (_onRecording)
        _onRecording(true);
    runDetached(_transcribe(*_kept), "dictation retry");
}

QCoro::Task<void> DictationState::_start()
{
    const QPointer<DictationState> self(this);
    auto starting = _voice.start(folder(), QStringLiteral("dictation"));
    const std::optional<QString> path = co_await std::move(starting);
    if (!self || !path)
        co_return;
    // A new recording gives up the older one kept for a retry. With equal paths the file is
    // spared, because it is the one now being recorded.
    if (_kept && *_kept != *path)
        runDetached(VoiceNote::remove(*_kept), "dictation kept recording");
    _kept.reset();
    notifyChanged();
    if (_onRecording)
        _onRecording(true);
}

QCoro::Task<void> DictationState::_stop()
{
    const QPointer<DictationState> self(this);
    auto stopping = _voice.stop();
    const std::optional<QString> written = co_await std::move(stopping);
    if (!self || !written)
        co_return;
    auto transcribing = _transcribe(*written);
    co_await std::move(transcribing);
}

// The path is taken by value: retry() passes *_kept, which may be reset or destroyed while this
// coroutine waits.
QCoro::Task<void> DictationState::_transcribe(QString file)
{
    using Outcome = VoiceNote::Transcript::Outcome;
    const QPointer<DictationState> self(this);
    // The audio callback is passed by value: it still runs when the button is gone.
    auto transcribing = _voice.transcribe(file, _onAudio, VoiceNote::Afterwards::removeUnlessFailed);
    const VoiceNote::Transcript heard = co_await std::move(transcribing);
    if (!self || heard.outcome == Outcome::dropped)
        co_return;
    if (heard.outcome == Outcome::failed) {
        _kept = file;
    } else if (heard.outcome != Outcome::empty) {
        _kept.reset();
        // Speech that comes back as blanks only trims to an empty string, and the host gets no
        // text.
        const QString text = heard.text.trimmed();
        if (!text.isEmpty() && _onText)
            _onText(text);
    }
    if (_onRecording)
        _onRecording(false);
    notifyChanged();
}
