#pragma once

#include "services/agent_sessions/agent_run_process.h"
#include "core/wake.h"

#include <QTimer>

#include <memory>
#include <optional>

// One wait for an agent process's end, shared by the waiting run, the stream handlers and the timers,
// which may outlive it.
struct AgentRunProcess::Wait : std::enable_shared_from_this<AgentRunProcess::Wait> {
    Wake wake;
    std::optional<int> exitCode;
    std::optional<bool> final;
    bool streamsDone = false;
    bool timedOut = false;
    bool ended = false;

    // Completes the final signal unless it has completed already (a forced final from outside).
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
