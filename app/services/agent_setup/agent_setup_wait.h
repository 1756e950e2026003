#pragma once

#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class AgentSetup;

// The setup's one wait: every poll period it asks its check until the check says yes or the limit
// passes; a new wait or a stop makes the running one stale, and a tick still asking is not asked again.
class AgentSetupWait {
public:
    using Check = std::function<QCoro::Task<bool>()>;

    static constexpr std::chrono::seconds pollPeriod{3};
    static constexpr std::chrono::seconds limit{900};

    explicit AgentSetupWait(AgentSetup &setup);

    // Past the limit `onTimeout` runs and the setup stops with `timeoutText` as its error.
    void until(Check check, QString timeoutText, std::function<void()> onTimeout = {});
    void stop();
    // Which wait is current; a check compares it with the one it was started for.
    int current() const { return _current; }

private:
    AgentSetup &_setup;
    QTimer _timer;
    int _current = 0;
    bool _ticking = false;
};
