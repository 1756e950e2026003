#pragma once

#include "core/notifier.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AudioRecorder;
class Poller;

// A dictation: one press records the microphone into a temporary WAV, the next stops it, and the
// recording becomes text for the host (or, with the platform's speech-to-text and a host that takes
// audio, goes to the host as the file). A recording whose transcription failed is kept for a retry.
// Its recorder is its own, so it works beside a running interview.
class DictationState : public Notifier {
    Q_OBJECT
public:
    using OnText = std::function<void(QString)>;
    using OnAudio = std::function<QCoro::Task<void>(QString file)>;
    using OnRecording = std::function<void(bool)>;

    DictationState(OnText onText, OnAudio onAudio, OnRecording onRecording, QObject *parent = nullptr);
    ~DictationState() override;

    void start();
    void stop();
    void retry();

    bool recording() const { return _recording; }
    bool transcribing() const { return _transcribing; }
    double level() const { return _level; }
    std::chrono::milliseconds elapsed() const;
    const std::optional<QString> &kept() const { return _kept; }
    double progress() const { return _progress; }
    QString error() const { return _error; }
    bool _micSilent() const;
    QString _transcribeLabel() const;

    // "Расшифровываю…" for an unknown progress (below 0), else the percentage and the time left.
    static QString transcribeLabel(double progress, std::chrono::milliseconds since);
    // "trelk-helper-dictation" in the system's temporary folder.
    static QString folder();
    static constexpr std::chrono::seconds silenceLimit{8};
    static constexpr std::chrono::milliseconds levelEvery{500};
    static constexpr std::chrono::seconds tickEvery{1};
    // Tests read time from their own clock (nullptr: the system's).
    static void setClock(std::function<QDateTime()> now);

private:
    QCoro::Task<void> _start();
    QCoro::Task<void> _stop();
    QCoro::Task<void> _transcribe(QString file);
    static QCoro::Task<void> _discard(std::optional<QString> file);
    void _watchLevel(AudioRecorder *recorder);
    void _endWatch();
    QDateTime now() const;

    OnText _onText;
    OnAudio _onAudio;
    OnRecording _onRecording;
    std::unique_ptr<AudioRecorder> _recorder;
    bool _recording = false;
    bool _starting = false;
    bool _transcribing = false;
    double _level = 0;
    std::optional<QDateTime> _silentSince;
    std::optional<QDateTime> _startedAt;
    Poller *_ticker = nullptr;
    QString _planned;
    std::optional<QString> _kept;
    double _progress = -1;
    std::optional<QDateTime> _transcribeStartedAt;
    QString _error;
    quint64 _watch = 0;
};
