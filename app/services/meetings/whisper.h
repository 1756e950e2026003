#pragma once

#include "core/notifier.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class ChildStop;

enum class WhisperPhase { idle, installing, downloadingModel, ready, failed };

// A failure of the local recogniser, with its text for the user.
class WhisperException : public std::runtime_error {
public:
    explicit WhisperException(const QString &message) : std::runtime_error(message.toStdString()), _message(message) {}
    QString message() const { return _message; }

private:
    QString _message;
};

// Turns a WAV recording into text on this computer with whisper.cpp's command-line recogniser and a
// ggml model file. One for the program. The searches for the program and the model look at the disk,
// so they run on a worker and are awaited; `installed` tells what the last searches found.
class Whisper : public Notifier {
    Q_OBJECT
public:
    static Whisper &instance();

    QCoro::Task<QString> binaryPath();
    QCoro::Task<QString> modelPath();
    bool installed() const { return !_binary.isEmpty() && !_model.isEmpty(); }
    // Waits for the warm-up, then looks for both.
    QCoro::Task<bool> isAvailable();
    // The cleaned transcript; `onProgress` hears fractions 0..1. Throws WhisperException, also when the
    // recogniser passes its time limit (fitted to the recording's length) or `stop` is asked: its tree
    // is ended either way.
    QCoro::Task<QString> transcribe(QString file, QString language, std::function<void(double)> onProgress,
                                    std::shared_ptr<ChildStop> stop = {});

    // The recogniser's time: `base` plus `perAudio` times the recording's playing time.
    struct Limits {
        std::chrono::milliseconds base{std::chrono::minutes(2)};
        double perAudio = 4.0;
    };
    static Limits &limits();
    static std::chrono::milliseconds limitFor(std::chrono::milliseconds audio);

    WhisperPhase phase() const { return _phase; }
    // 0..1, or -1 while it cannot be measured.
    double progress() const { return _progress; }
    // Empty, or the failure of the last installation.
    QString message() const { return _message; }
    // The last 40 lines the installation noted.
    QString log() const { return _log; }
    QString home() const { return _home; }

    // Puts the recogniser program and the default model in place and stores both paths; false when it
    // failed (phase `failed`, `message` set) or an installation is under way already.
    QCoro::Task<bool> install();

    // Where the installation fetches from, and what it accepts. Tests point it at a loopback server.
    struct Sources {
        QString releasesUrl;
        QString tag;
        QString modelUrl;
        QString archiveSha256;
        QString modelSha256;
        qint64 modelSize = 0;
        // Whether the pinned release holds a build for this system (its Windows build only).
        bool prebuiltHere = false;
    };
    static Sources defaultSources();
    static Sources &sources();

Q_SIGNALS:
    // Once, when the warm-up has ended. Waiters use it, not `changed`, which an installation raises
    // meanwhile.
    void warmedUp();

public:
    static inline const QString defaultModelName = QStringLiteral("ggml-large-v3-turbo-q5_0.bin");

private:
    Whisper() = default;
    // Once per run: the program's own recogniser folder and the merged PATH, then a notification.
    QCoro::Task<void> warmUp();
    void discover();
    QCoro::Task<QString> run(QString program, QString model, QString file, QString language,
                             std::function<void(double)> onProgress, QString shownPath, std::chrono::milliseconds limit,
                             std::shared_ptr<ChildStop> stop);
    QCoro::Task<bool> runInstall();
    void _set(WhisperPhase phase, double progress);
    bool _fail(const QString &text);
    void _note(const QString &text);
    QCoro::Task<bool> _download(QString url, QString target, qint64 sizeHint, QString sha256);
    QCoro::Task<QString> _probe(QString program);
    QCoro::Task<bool> _prebuilt(QString folder);
    QCoro::Task<bool> _unpack(QString archive, QString folder);
    QCoro::Task<QString> _assetUrl();

    WhisperPhase _phase = WhisperPhase::idle;
    double _progress = 0;
    QString _message;
    QString _log;
    QString _home;
    QString _remembered;
    QString _binary;
    QString _model;
    bool _discovering = false;
    bool _discovered = false;
};

// What the search for the program found, from the setting, the remembered path, the recogniser
// folder (`home`, searched without following links) and the PATH; `storeSetting` when an older name in
// the setting is to give way to the found program. Looks at the disk: off the UI thread.
struct WhisperBinarySearch {
    QString path;
    bool storeSetting = false;
};
WhisperBinarySearch searchWhisperBinary(const QString &setting, const QString &remembered, const QString &home,
                                        const QString &pathList);
// The model file: the setting, the default name in `home`, or the first "ggml-*.bin" there. Off the UI thread.
QString searchWhisperModel(const QString &setting, const QString &home);

// The recogniser's names, best first: "whisper-cli", "whisper-cpp" and, last, the older "main" (each
// also with ".exe" on Windows).
QStringList whisperBinaryNames();
// Of these paths, the one whose file name comes earliest among `whisperBinaryNames`; the first listed
// of equal names; empty when none matches.
QString pickWhisperBinary(const QStringList &paths);
bool isDeprecatedWhisperName(const QString &path);
QStringList whisperArgs(const QString &language, const QString &model, int threads, const QString &wavPath);
int whisperThreads(int processors = QThread::idealThreadCount());
std::optional<double> parseWhisperProgress(const QString &line);
QString cleanTranscript(const QString &output);
QString stripHallucinations(const QString &text);
QString lastOutputLines(const QString &text);
// The asset "whisper-bin-x64.zip" of the first release in the list that is no draft and carries `tag`
// (pre-releases count); empty when none.
QString whisperAssetUrl(const QJsonArray &releases, const QString &tag);
// The last non-blank line of the standard error, else of the output, else "exit " and the code.
QString whisperTail(const QString &out, const QString &err, int exitCode);
QString transcribeEta(std::chrono::milliseconds elapsed, double fraction);
