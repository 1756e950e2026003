#pragma once

#include "core/notifier.h"

#include <qcoro/qcorotask.h>

#include <QNetworkAccessManager>

#include <functional>
#include <optional>

enum class UpdatePhase { Idle, Downloading, Unpacking, Ready, Failed };

// What the version file says the archive must be; -1 and empty when it says nothing.
struct ArchiveCheck {
    qint64 size = -1;
    QString sha256;
};

// Replaces the installed program by a newer version without an installer: download, unpack, verify,
// then a swap script that puts it in the program folder's place (whole folders change places by
// rename) after the program has exited.
class SelfUpdate final : public Notifier {
    Q_OBJECT
public:
    static constexpr qint64 progressStep = 102'400;
    // Its waits: the download's headers, the swap script's word that it is ready, and the silence
    // after which a download that sends nothing has stalled; tests shorten them.
    struct Limits {
        std::chrono::milliseconds connect{30'000};
        std::chrono::milliseconds swapReady{20'000};
        std::chrono::milliseconds stall{60'000};
    };
    Limits &limits() { return _limits; }

    static SelfUpdate &instance();
    using Notifier::Notifier;

    UpdatePhase phase() const { return _phase; }
    double progress() const { return _progress; }
    const QString &error() const { return _error; }
    const QString &stagedDir() const { return _stagedDir; }
    const QString &stagedVersion() const { return _stagedVersion; }
    const QString &target() const { return _target; }

    QString bundleDir() const;
    QString exeName() const;
    bool supported() const;
    bool isReadyFor(const QString &version) const;

    void startDownload(const QString &url, const QString &version, const ArchiveCheck &check = {});
    QCoro::Task<bool> download(QString url, QString version, ArchiveCheck check = {});
    // A failure text when the swap could not be started; on success the program exits.
    QCoro::Task<QString> applyAndRestart();
    void failWith(const QString &text);
    QCoro::Task<void> cleanLeftovers();
    // Starts the swap script and waits for its ready line; throws with the reason.
    QCoro::Task<void> startWindowsSwap(QString script, QStringList arguments);

    static QString workFolderPath();
    static QString swapFailure(const QString &workFolder);

    // Asked before the swap starts, so running work is listed and stopped; false keeps the program open.
    void setBeforeRestart(std::function<QCoro::Task<bool>()> hook) { _beforeRestart = std::move(hook); }
    // Ends the program once the swap waits for it (default: exit code 0 after 200 ms).
    void setExit(std::function<void()> exit) { _exitProgram = std::move(exit); }
    // Replaces the telemetry commands of starts and failures (command name and properties), for tests.
    void setReporter(std::function<void(const QString &, const QVariantMap &)> reporter) { _report = std::move(reporter); }
    void setProgramPathForTesting(const QString &executable) { _programPath = executable; }

Q_SIGNALS:
    void applyFinished(const QString &failure);

private:
    void set(UpdatePhase phase, double progress = 0, const QString &error = {});
    void fail(const QString &reason, const QString &text);
    void report(const QString &to, const QString &reason);
    void reportCommand(const QString &name, const QVariantMap &properties);
    QCoro::Task<bool> stage(QString archive, QString version, ArchiveCheck check);
    QCoro::Task<QString> applyOnce();
    QString programPath() const;

    UpdatePhase _phase = UpdatePhase::Idle;
    double _progress = 0;
    QString _error;
    QString _stagedDir;
    QString _stagedVersion;
    QString _target;
    bool _applying = false;
    // What the last apply ended with, for a caller that waited on the one already running.
    QString _applyFailure;
    QString _programPath;
    Limits _limits;
    std::function<QCoro::Task<bool>()> _beforeRestart;
    std::function<void()> _exitProgram;
    std::function<void(const QString &, const QVariantMap &)> _report;
};
