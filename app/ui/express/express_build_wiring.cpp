#include "services/coding_chats/coding_service.h"
#include "services/express/express_build.h"
#include "services/express/express_run.h"
#include "core/detached.h"
#include "ui/coding_chats/coding_screen_state.h"
#include "ui/projects/project_screen_state.h"

namespace {

// The express tab's work note on the project screen, the coding screen's pause of development and the
// local run's request to the build agent.
[[maybe_unused]] const bool expressBuildWired = [] {
    ProjectScreenState::hooks().expressStatus.install([](const QString &projectId) { return ExpressBuild::statusFor(projectId); });
    CodingScreenState::hooks().setPaused.install([](QString projectId, bool paused) -> QCoro::Task<void> {
        const CodingService *service = CodingRegistry::find(projectId);
        if (!service)
            return doneTask();
        return ExpressBuild::of(service->project()).setPaused(paused);
    });

    ExpressRun::hooks().askAgent.install([](ExpressBuild *build, QString label, QString message) {
        return build->changes().askAgent(std::move(message), std::move(label));
    });
    return true;
}();

} // namespace
