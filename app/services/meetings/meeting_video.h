#pragma once

#include "services/meetings/screen_capture.h"
#include "core/json.h"
#include "core/notifier.h"
#include "core/serial_queue.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Poller;
class QProcess;

// What ffmpeg records from: the screen source and the first sound source (empty: none was found).
struct CaptureInputs {
    QString video = QStringLiteral("desktop");
    QString audio;
};

// One finished local recording on disk, as its sidecar describes it.
struct ConfRecording {
    QString file;
    // Where it was listed: the folder it lies below and its path from there, which a removal walks again.
    QString root;
    QString relative;
    QString title;
    QDateTime startedAt;
    int durationS = 0;
    qint64 size = 0;
    int part = 1;
    bool wholeScreen = true;

    QString partLabel() const;
    QString sizeLabel() const;
    QString durationLabel() const;
    QString whenLabel() const;
};

// What the sidecar beside a video says, in its keys' order.
struct ConfSidecar {
    QString conferenceId;
    QString title;
    QDateTime startedAt;
    int durationS = 0;
    int part = 1;
    bool wholeScreen = true;
};

// Records a meeting on this computer: ffmpeg grabs the screen and the first sound source into a
// fragmented MP4 in the project's ".trelk/conf", with a JSON sidecar beside each part. A change of
// source closes the part and starts the next. Nothing goes to the platform. One for the program.
class ConfVideo : public Notifier {
    Q_OBJECT
public:
    static ConfVideo &instance();

    // True at once when a recording runs; false with the error text when it could not start.
    QCoro::Task<bool> start(QString conferenceId, QString projectId, QString title, bool wholeScreen);
    // The finished part's file, or none when nothing ran.
    QCoro::Task<std::optional<QString>> stop();
    // While recording, closes the part and starts the next from the new source.
    QCoro::Task<void> switchSource(bool wholeScreen);

    bool recording() const { return bool(_process); }
    std::chrono::milliseconds elapsed() const;
    QString error() const { return _error; }
    bool wholeScreen() const { return _wholeScreen; }
    int part() const { return _part; }
    QString currentFile() const { return _file; }

    // The project's recordings, newest first.
    static QCoro::Task<QList<ConfRecording>> list(QString projectId);
    // The video and its sidecar; failures are ignored.
    static QCoro::Task<void> remove(ConfRecording recording);

    // ffmpeg on the merged PATH; empty when it is not there. Looked up again at each call, so an
    // ffmpeg installed while the program runs is found.
    static QCoro::Task<QString> ffmpegPath();
    // The capture inputs, probed by the first call once ffmpeg is found, then kept.
    static QCoro::Task<CaptureInputs> inputs(QString ffmpeg);
    static QStringList captureArgs(const QString &output, const CaptureInputs &inputs, std::optional<quint64> windowId);
    // "conf-YYYYMMDD-HHMMSS.mp4" of the local time.
    static QString recordingName(const QDateTime &time);
    // The recordings folder, made when missing.
    static QCoro::Task<QString> confDir(QString projectId);
    // Off the UI thread. Writing never fails the recording: false when it did not land.
    static bool writeSidecar(const QString &video, const ConfSidecar &sidecar);
    // The sidecar's object; empty when missing or unreadable.
    static Json readSidecar(const QString &video);
    static QString sidecarPath(const QString &video) { return video + QStringLiteral(".json"); }

    // The exit guard's line while a recording runs.
    static QStringList workingNow();
    // The recording's end at exit.
    static QCoro::Task<void> stopAtExit();

    static constexpr int keptLines = 40;
    static constexpr qsizetype reasonLength = 160;
    struct Limits {
        std::chrono::milliseconds quitWait = std::chrono::seconds(10);
        std::chrono::milliseconds interruptWait = std::chrono::seconds(5);
        std::chrono::milliseconds probeWait = std::chrono::seconds(15);
    };
    static Limits &limits();
    // Forgets the probed inputs (tests change the sound server).
    static void forgetInputs();
    // Tests read time from their own clock (nullptr: the system's).
    static void setClock(std::function<QDateTime()> now);

    // The reason of an unexpected end: the last real line of what ffmpeg wrote, cut at 160 characters.
    static QString _reason(const QStringList &lines);

private:
    struct Run;
    ConfVideo();
    QDateTime now() const;
    QCoro::Task<bool> _start(QString conferenceId, QString projectId, QString title, bool wholeScreen);
    QCoro::Task<bool> _launch(QDateTime startedAt);
    QCoro::Task<std::optional<QString>> _closeCurrent();
    void _finishState();
    void _ended(const std::shared_ptr<Run> &run);

    SerialQueue _turns;
    std::shared_ptr<Run> _process;
    QString _file;
    std::optional<QDateTime> _startedAt;
    Poller *_ticker = nullptr;
    QString _error;
    QString _projectId;
    QString _conferenceId;
    QString _title;
    bool _wholeScreen = true;
    int _part = 1;
};
