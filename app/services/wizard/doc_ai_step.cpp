#include "services/agents/agent_jobs.h"
#include "services/shell/start_up.h"
#include "services/wizard/doc_ai.h"

namespace {

// A claimed platform job is a task of the local document generation, answered in "answer.md".
[[maybe_unused]] const bool wizardStep = StartUp::program().add(StartUpStep::Wizard, [] {
    AgentJobs::hooks().complete.install([](AgentJobRun run) -> QCoro::Task<QString> {
        return DocAi::complete(run.system, run.user, QStringLiteral("answer.md"), run.projectId, run.job);
    });
    AgentJobs::hooks().stopRun.install([](QString job) { return DocAi::stopRun(std::move(job)); });
});

} // namespace
