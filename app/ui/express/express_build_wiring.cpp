#include "services/coding_chats/coding_service.h"
#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"
#include "core/detached.h"
#include "ui/coding_chats/coding_screen_state.h"
#include "ui/projects/project_screen_state.h"

namespace {

// The express tab's work note on the project screen and the coding screen's pause of development.
[[maybe_unused]] const bool expressBuildWired = [] {
    ProjectScreenState::hooks().expressStatus.install([](const QString &projectId) { return ExpressBuildRegistry::statusFor(projectId); });
    CodingScreenState::hooks().setPaused.install([](QString projectId, bool paused) -> QCoro::Task<void> {
        const CodingService *service = CodingRegistry::find(projectId);
        if (!service)
            return doneTask();
        return ExpressBuildRegistry::of(service->project()).pause().setPaused(paused);
    });
    return true;
}();

} // namespace
