/*
 * Collects the idea text from typing and from speech. Stopping a recording leads straight into its
 * transcription, whose text is appended to what is already there; a retry runs the transcription
 * step again on the last recording. The public methods check whether the step is allowed and start
 * a detached coroutine, which guards itself against the owner going away.
 */
#include "ui/intake/new_project_dialog_state_idea.h"

#include "core/detached.h"
#include "services/platform_client/trelk_api.h"
#include "ui/intake/new_project_dialog_state.h"

#include <QDir>
#include <QPointer>

// The clock lambda keeps a reference to the owner, which outlives this member, so the note follows
// the same clock as the dialog's state.
NewProjectDialogIdea::NewProjectDialogIdea(NewProjectDialogState &owner) : _owner(owner), _voice([&owner] { return owner.now(); })
{
    // Signal to signal: a change in the note reaches listeners of the dialog's state without a
    // slot in between.
    QObject::connect(&_voice, &Notifier::changed, &owner, &Notifier::changed);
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

void NewProjectDialogIdea::startRecord()
{
    if (_voice.busy() || _owner.creation().creating())
        return;
    runDetached(_startRecord(), "idea recording start");
}

QCoro::Task<void> NewProjectDialogIdea::_startRecord()
{
    // The note keeps what came of it; nothing here is touched after the wait.
    auto starting = _voice.start(recordFolder(), QStringLiteral("idea"));
    co_await std::move(starting);
}

void NewProjectDialogIdea::stopRecord()
{
    // A recording that is still starting can be stopped too, so an early press is not lost.
    if (_voice.recording() || _voice.starting())
        runDetached(_stopRecord(), "idea recording stop");
}

void NewProjectDialogIdea::retryTranscribe()
{
    if (_owner.creation().creating())
        return;
    runDetached(_transcribe(), "idea transcription");
}

QCoro::Task<void> NewProjectDialogIdea::_stopRecord()
{
    const QPointer<NewProjectDialogState> self(&_owner);
    auto stopping = _voice.stop();
    const std::optional<QString> written = co_await std::move(stopping);
    // No value means no file was written, and there is nothing to transcribe.
    if (!self || !written)
        co_return;
    auto transcribing = _transcribe();
    co_await std::move(transcribing);
}

QCoro::Task<void> NewProjectDialogIdea::_transcribe()
{
    if (_voice.recorded().isEmpty())
        co_return;
    const QPointer<NewProjectDialogState> self(&_owner);
    auto transcribing = _voice.transcribe(_voice.recorded());
    const VoiceNote::Transcript heard = co_await std::move(transcribing);
    if (!self || heard.outcome != VoiceNote::Transcript::Outcome::heard)
        co_return;
    // Read after the wait, so words typed during the transcription are kept. "Bike shop " and a
    // heard "with repairs" become "Bike shop", an empty line, "with repairs"; with no typed text
    // the heard text stands alone.
    const QString kept = _idea.trimmed();
    _idea = kept.isEmpty() ? heard.text : kept + QStringLiteral("\n\n") + heard.text;
    _owner.notifyChanged();
}

// Static, with its arguments by value: the coroutine owns its copies and goes on even if the
// dialog closes meanwhile.
QCoro::Task<void> NewProjectDialogIdea::uploadRecording(QString projectId, QString audio)
{
    auto measuring = VoiceNote::holdsSpeech(audio);
    const bool speech = co_await std::move(measuring);
    if (!speech)
        co_return;
    try {
        DocumentUploadOptions options;
        options.folder = QStringLiteral("Интервью");
        auto uploading = TrelkApi::uploadDocument(projectId, audio, QStringLiteral("Идея проекта — запись разговора"), options);
        co_await std::move(uploading);
    } catch (...) {
        logSwallowed("idea recording upload");
    }
}
