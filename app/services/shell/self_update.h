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
    static constexpr qint64 kProgressStep = 102'400;
    static constexpr int kConnectLimitMs = 30'000;
    static constexpr int kSwapReadyLimitMs = 20'000;
    // A download that sends nothing for this long after its headers has stalled.
    static constexpr int kStallLimitMs = 60'000;

    static SelfUpdate &instance();
    using Notifier::Notifier;

    UpdatePhase phase() const { return phase_; }
    double progress() const { return progress_; }
    const QString &error() const { return error_; }
    const QString &stagedDir() const { return stagedDir_; }
    const QString &stagedVersion() const { return stagedVersion_; }
    const QString &target() const { return target_; }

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
    void setBeforeRestart(std::function<QCoro::Task<bool>()> hook) { beforeRestart_ = std::move(hook); }
    // Ends the program once the swap waits for it (default: exit code 0 after 200 ms).
    void setExit(std::function<void()> exit) { exit_ = std::move(exit); }
    // Replaces the telemetry commands of starts and failures (command name and properties), for tests.
    void setReporter(std::function<void(const QString &, const QVariantMap &)> reporter) { report_ = std::move(reporter); }
    void setProgramPathForTesting(const QString &executable) { programPath_ = executable; }
    void setStallLimitForTesting(int ms) { stallLimitMs_ = ms; }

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

    UpdatePhase phase_ = UpdatePhase::Idle;
    double progress_ = 0;
    QString error_;
    QString stagedDir_;
    QString stagedVersion_;
    QString target_;
    bool applying_ = false;
    QString programPath_;
    int stallLimitMs_ = kStallLimitMs;
    std::function<QCoro::Task<bool>()> beforeRestart_;
    std::function<void()> exit_;
    std::function<void(const QString &, const QVariantMap &)> report_;
};
