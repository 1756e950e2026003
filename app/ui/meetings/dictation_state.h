#pragma once

#include "core/notifier.h"
#include "services/meetings/voice_note.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// A dictation: one press records the microphone into a temporary WAV, the next stops it, and the
// recording becomes text for the host (or, with the platform's speech-to-text and a host that takes
// audio, goes to the host as the file). A recording whose transcription failed is kept for a retry.
class DictationState : public Notifier {
    Q_OBJECT
public:
    using OnText = std::function<void(QString)>;
    using OnAudio = VoiceNote::OnAudio;
    using OnRecording = std::function<void(bool)>;

    DictationState(OnText onText, OnAudio onAudio, OnRecording onRecording, QObject *parent = nullptr);
    ~DictationState() override;

    void start();
    void stop();
    void retry();

    // The recording, its meter and silence, the transcription's progress and error.
    const VoiceNote &voice() const { return _voice; }
    const std::optional<QString> &kept() const { return _kept; }

    // "trelk-helper-dictation" in the system's temporary folder.
    static QString folder();
    // Tests read time from their own clock (nullptr: the system's).
    static void setClock(std::function<QDateTime()> now);

private:
    QCoro::Task<void> _start();
    QCoro::Task<void> _stop();
    QCoro::Task<void> _transcribe(QString file);

    OnText _onText;
    OnAudio _onAudio;
    OnRecording _onRecording;
    VoiceNote _voice;
    std::optional<QString> _kept;
};
