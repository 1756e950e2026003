#pragma once

#include "core/notifier.h"
#include "core/poller.h"
#include "services/shell/update_info.h"

#include <qcoro/qcorotask.h>

#include <optional>

// Learns about newer versions of the program from the download site, at start and every 12 hours.
class UpdateChecker final : public Notifier {
    Q_OBJECT
public:
    static constexpr int checkIntervalMs = 43'200'000;

    static UpdateChecker &instance();

    const QString &current() const { return _current; }
    const std::optional<QString> &available() const { return _available; }
    const std::optional<UpdateInfo> &latest() const { return _latest; }
    bool checking() const { return _checking; }

    void start();
    // true: a newer version is offered; false: not; nullopt: the check failed.
    QCoro::Task<std::optional<bool>> check();
    QCoro::Task<std::optional<bool>> checkNow();

    static bool isNewer(const QString &offered, const QString &running);

private:
    using Notifier::Notifier;
    void checkInBackground();

    QString _current;
    std::optional<QString> _available;
    std::optional<UpdateInfo> _latest;
    bool _checking = false;
    Poller _timer{std::chrono::milliseconds(checkIntervalMs), [this] { checkInBackground(); }};
};
