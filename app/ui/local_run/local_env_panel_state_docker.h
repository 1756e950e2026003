#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

class LocalEnvPanelState;
class Poller;

// Docker's state on this computer, and the watch that probes it while it is not running, so the panel
// notices a Docker started by hand.
class LocalEnvDocker {
public:
    static constexpr std::chrono::seconds watchInterval{5};
    static constexpr int watchTicks = 120;
    // The watch's interval; tests shorten it and put it back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds dockerWatch = watchInterval;
    };
    static Limits &limits();

    explicit LocalEnvDocker(LocalEnvPanelState &state) : _state(state) {}

    // "running", "stopped", "missing" ... as the probe said, with its detail.
    const QString &state() const { return _docker; }
    const QString &detail() const { return _detail; }
    bool watching() const;

private:
    friend class LocalEnvPanelState;

    QCoro::Task<void> _probe();
    // Starts the watch unless Docker runs already.
    void _watch();
    void _stopWatch();
    QCoro::Task<void> _tick();

    LocalEnvPanelState &_state;
    QString _docker;
    QString _detail;
    Poller *_poller = nullptr;
    int _ticks = 0;
};
