#include "services/agents/agent_processes.h"
#include "core/detached.h"
#include "services/shell/start_up.h"

#include <QDebug>

// The process layer sits below the start-up program, so the agent platform adds its journal's step.
namespace {

[[maybe_unused]] const bool reapStep = StartUp::program().add(StartUpStep::AgentProcessJournal, [] {
    runDetached([]() -> QCoro::Task<void> {
        auto reaping = AgentProcesses::reapOrphans();
        const int killed = co_await std::move(reaping);
        if (killed > 0)
            qInfo().noquote() << "agent processes left from the last run ended:" << killed;
    }(), "agent-process journal");
});

} // namespace
