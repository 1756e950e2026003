#pragma once

#include "core/notifier.h"
#include "services/shell/update_info.h"

#include <qcoro/qcorotask.h>

#include <QTimer>

#include <optional>

// Learns about newer versions of the program from the download site, at start and every 12 hours.
class UpdateChecker final : public Notifier {
    Q_OBJECT
public:
    static constexpr int kCheckIntervalMs = 43'200'000;

    static UpdateChecker &instance();

    const QString &current() const { return current_; }
    const std::optional<QString> &available() const { return available_; }
    const std::optional<UpdateInfo> &latest() const { return latest_; }
    bool checking() const { return checking_; }

    void start();
    // true: a newer version is offered; false: not; nullopt: the check failed.
    QCoro::Task<std::optional<bool>> check();
    QCoro::Task<std::optional<bool>> checkNow();

    static bool isNewer(const QString &offered, const QString &running);

private:
    using Notifier::Notifier;
    void checkInBackground();

    QString current_;
    std::optional<QString> available_;
    std::optional<UpdateInfo> latest_;
    bool checking_ = false;
    QTimer timer_;
};
