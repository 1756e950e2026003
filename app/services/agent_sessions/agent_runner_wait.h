#pragma once

#include "core/wake.h"
#include "services/agent_sessions/agent_runner.h"

#include <QTimer>

#include <memory>
#include <optional>

// The state of one wait for an agent process's end, shared by the waiting run, the stream handlers
// and the timers, which may outlive it.
struct AgentRunner::Wait : std::enable_shared_from_this<AgentRunner::Wait> {
    Wake wake;
    std::optional<int> exitCode;
    std::optional<bool> final;
    bool streamsDone = false;
    bool timedOut = false;
    bool ended = false;

    // Completes the final signal unless it has completed already.
    void complete(bool value)
    {
        if (final)
            return;
        final = value;
        wakeSoon();
    }
    // From the event loop: a waiter resumed inside a stream's handler could delete the stream's reader.
    void wakeSoon()
    {
        QTimer::singleShot(0, [wait = shared_from_this()] { wait->wake.fire(); });
    }
};

