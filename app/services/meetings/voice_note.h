#pragma once

#include "core/notifier.h"
#include "core/start_gate.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AudioRecorder;
class Poller;

// A short voice note from the main microphone (a dictation, a spoken idea): its recording with the
// time since the start, the input level and the silence, then its transcription with the progress.
// The recorder is its own, so a note works beside a running interview. The error shown is the last
// step's. Dropping the note ends a running (or starting) recording and deletes its file: the user's
// voice is never left in the temporary folder.
class VoiceNote : public Notifier {
    Q_OBJECT
public:
    // The host's hand-over of the file, where the platform would transcribe it.
    using OnAudio = std::function<QCoro::Task<void>(QString file)>;
    // What a transcription came to.
    struct Transcript {
        enum class Outcome {
            dropped,    // another one runs, or the note is gone
            empty,      // too short to hold speech (error says so)
            heard,      // `text` holds what was heard
            handedOver, // the host's OnAudio took the file
            failed,     // error says why
        };
        Outcome outcome = Outcome::dropped;
        QString text;
    };
    // Once heard or handed over, or when the note is gone meanwhile, the file is removed; a failed
    // one is kept for a retry.
    enum class Afterwards { keep, removeUnlessFailed };

    // `now` is the clock (empty: the system's).
    explicit VoiceNote(std::function<QDateTime()> now = {}, QObject *parent = nullptr);
    ~VoiceNote() override;

    // Records into a new file of `folder` named for `prefix` and the time: the file once it records;
    // nothing when the microphone is refused or the start fails (error says so) or the note is gone.
    QCoro::Task<std::optional<QString>> start(QString folder, QString prefix);
    // The file written (the planned one when the recorder names none); nothing when no recording ran
    // or the note is gone. A start still waiting stops short: it closes and deletes what it opened.
    QCoro::Task<std::optional<QString>> stop();
    // `file` as text through the speech-to-text the settings choose, or handed to `onAudio` when the
    // platform would transcribe it and a host takes audio.
    QCoro::Task<Transcript> transcribe(QString file, OnAudio onAudio = {}, Afterwards afterwards = Afterwards::keep);

    // Starting, recording or transcribing: no new recording now.
    bool busy() const { return _starts.starting() || _recording || _transcribing; }
    bool starting() const { return _starts.starting(); }
    bool recording() const { return _recording; }
    bool transcribing() const { return _transcribing; }
    // The last transcription failed; cleared by the next recording or transcription.
    bool failed() const { return _failed; }
    QString error() const { return _error; }
    // The file of the last recording stopped; empty before.
    QString recorded() const { return _recorded; }
    double level() const { return _level; }
    // The meter's fill, 0..1: a sixth of full scale already fills it.
    double meterFill() const;
    std::chrono::milliseconds elapsed() const;
    bool micSilent() const;
    double progress() const { return _progress; }
    QString transcribeLabel() const;

    // "Расшифровываю…" for an unknown progress (below 0), else the percentage and the time left.
    static QString transcribeLabel(double progress, std::chrono::milliseconds since);
    // Whether the file at `file` is long enough to hold speech; reads the file on a worker.
    static QCoro::Task<bool> holdsSpeech(QString file);
    // A leftover recording removed on a worker; a file-system error leaves it.
    static QCoro::Task<void> remove(QString file);

    static constexpr std::chrono::seconds silenceLimit{8};
    static constexpr std::chrono::milliseconds levelEvery{500};
    static constexpr std::chrono::seconds tickEvery{1};
    static constexpr qint64 leastBytes = 1024;
    static constexpr double silentLevel = 0.004;

private:
    QDateTime now() const;
    void _watchLevel();
    void _endWatch();

    std::function<QDateTime()> _now;
    std::unique_ptr<AudioRecorder> _recorder;
    StartGate _starts;
    bool _recording = false;
    bool _transcribing = false;
    bool _failed = false;
    QString _error;
    QString _planned;
    QString _recorded;
    double _level = 0;
    std::optional<QDateTime> _silentSince;
    std::optional<QDateTime> _startedAt;
    Poller *_ticker = nullptr;
    double _progress = -1;
    std::optional<QDateTime> _transcribeStartedAt;
    quint64 _watch = 0;
};
