#pragma once

#include "core/notifier.h"
#include "core/start_gate.h"
#include "services/meetings/audio_recorder.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Poller;

enum class AnswerPhase { none, recording, paused };

// The question an answer track was opened for.
struct AnswerQuestion {
    QString id;
    QString text;
};

// Records a customer interview: the whole conversation and, beside it, the current answer, which can
// be paused, resumed and ended while the whole recording goes on. Watches the input level and tells
// of a microphone that gives only silence. One for the program.
class InterviewRecorder : public Notifier {
    Q_OBJECT
public:
    static InterviewRecorder &instance();

    QCoro::Task<bool> start(QString directory, std::optional<InputDevice> device, QString projectId = {});
    // Ends an open answer (its file stays), then the whole recording: its file when it holds audio. A
    // start or an answer still opening stops short and leaves nothing open nor written. After a
    // recording broke off, hands over what it captured (once); a file that missed a write never.
    QCoro::Task<std::optional<QString>> stop();
    // The track keeps its question, so the answer goes to it whichever screen (or none) is left to end it.
    QCoro::Task<bool> beginAnswer(std::optional<InputDevice> device, std::optional<AnswerQuestion> question = std::nullopt);
    QCoro::Task<void> pauseAnswer();
    QCoro::Task<void> resumeAnswer();
    QCoro::Task<std::optional<QString>> endAnswer();

    bool recording() const { return _recording; }
    AnswerPhase phase() const { return _phase; }
    // The open track's question; none while no track is open.
    const std::optional<AnswerQuestion> &answerQuestion() const { return _answerQuestion; }
    QString projectId() const { return _projectId; }
    QString error() const { return _error; }
    // The recording broke off (its device went, a write failed) and what it captured waits for a stop.
    bool brokeOff() const { return _kept.has_value(); }
    std::chrono::milliseconds fullElapsed() const;
    std::chrono::milliseconds answerElapsed() const;
    std::chrono::milliseconds silentFor() const;
    bool micSilent() const { return silentFor() >= silenceLimit; }

    static QCoro::Task<QList<InputDevice>> inputDevices();
    static QCoro::Task<std::optional<InputDevice>> deviceById(QString id);
    static QCoro::Task<std::optional<InputDevice>> mainDevice();
    static RecordConfig configFor(std::optional<InputDevice> device);

    // The exit guard's line while a recording runs.
    static QStringList workingNow();

    static constexpr std::chrono::seconds silenceLimit{20};
    static constexpr std::chrono::seconds tickEvery{1};
    static constexpr std::chrono::milliseconds levelEvery{500};
    static constexpr double silenceThreshold = 0.004;

    // Tests read time from their own clock (nullptr: the system's).
    static void setClock(std::function<QDateTime()> now);

private:
    InterviewRecorder();
    QDateTime now() const;
    void watchLevels();
    void startTick();
    void level(double dbfs);
    // Ends a recording whose capture broke, telling why; what reached the file stays for the stop.
    QCoro::Task<void> breakOff(QString reason);
    // The planned recording's file, checked and given back, or deleted when too short to hold audio.
    static QCoro::Task<std::optional<QString>> takeFile(QString path);

    std::unique_ptr<AudioRecorder> _mainRecorder;
    std::unique_ptr<AudioRecorder> _answerRecorder;
    bool _recording = false;
    bool _stopping = false;
    // A stop advances both: a start or an answer still opening then closes what it opened.
    StartGate _starts;
    StartGate _answers;
    AnswerPhase _phase = AnswerPhase::none;
    std::optional<AnswerQuestion> _answerQuestion;
    QString _projectId;
    QString _error;
    QString _interviewPath;
    QString _answerPath;
    std::optional<QDateTime> _startedAt;
    std::optional<QString> _kept;
    std::chrono::milliseconds _keptLength{0};
    std::chrono::milliseconds _answerSoFar{0};
    std::optional<QDateTime> _answerResumedAt;
    std::optional<QDateTime> _silentSince;
    Poller *_ticker = nullptr;
    bool _watching = false;
    quint64 _watch = 0;
};

// "<prefix>-YYYYMMDD-HHMMSS.wav" of the local time.
QString recordingFileName(const QString &prefix, const QDateTime &time);
// A path for a new recording in `folder`: the file name of the time, with "-2", "-3" ... when a file of
// that second is already there. Looks at the folder: off the UI thread.
QString freshRecordingPath(const QString &folder, const QString &prefix, const QDateTime &time);
// A dBFS reading as a level 0..1.
double levelFromDbfs(double db);
// "m:ss", minutes not wrapped at an hour.
QString formatElapsed(std::chrono::milliseconds elapsed);
