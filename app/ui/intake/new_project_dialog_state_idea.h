#pragma once

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class AudioRecorder;
class NewProjectDialogState;
class Poller;

// The new project's idea, typed or spoken: recorded, transcribed into the text, and its last recording
// uploaded into the new project once it is made.
class NewProjectDialogIdea {
public:
    explicit NewProjectDialogIdea(NewProjectDialogState &owner);
    // Releasing the recorder ends a running recording; its file stays where it was written.
    ~NewProjectDialogIdea();

    QString idea() const { return _idea; }
    void setIdea(const QString &idea);

    void startRecord();
    void stopRecord();
    void retryTranscribe();
    bool recording() const { return _recording; }
    bool transcribing() const { return _transcribing; }
    bool transcribeFailed() const { return _transcribeFailed; }
    double level() const { return _level; }
    // The meter's fill, 0..1: a sixth of full scale already fills it.
    double meterFill() const;
    double progress() const { return _progress; }
    QString recordPath() const { return _recordPath; }
    QString audioPath() const { return _audioPath; }
    QString ideaError() const { return _ideaError; }
    std::chrono::milliseconds elapsed() const;
    bool micSilent() const;
    QString transcribeLabel() const;

    // The recording at `audio` into the project's interview folder, unless it is too short to hold
    // anything; a failed upload is logged and dropped.
    static QCoro::Task<void> uploadRecording(QString projectId, QString audio);

    // "trelk-helper-idea" in the system's temporary folder.
    static QString recordFolder();
    static constexpr std::chrono::seconds silenceLimit{8};
    static constexpr std::chrono::milliseconds levelEvery{500};
    static constexpr std::chrono::seconds tickEvery{1};
    static constexpr qint64 leastRecordingBytes = 1024;

private:
    QCoro::Task<void> _startRecord();
    QCoro::Task<void> _stopRecord();
    QCoro::Task<void> _transcribe();
    void _watchLevel();
    void _endWatch();

    NewProjectDialogState &_owner;
    QString _idea;
    std::unique_ptr<AudioRecorder> _recorder;
    bool _starting = false;
    bool _recording = false;
    double _level = 0;
    std::optional<QDateTime> _silentSince;
    std::optional<QDateTime> _recordStarted;
    Poller *_ticker = nullptr;
    QString _recordPath;
    QString _audioPath;
    bool _transcribing = false;
    bool _transcribeFailed = false;
    double _progress = -1;
    std::optional<QDateTime> _transcribeStarted;
    QString _ideaError;
    quint64 _watch = 0;
};
