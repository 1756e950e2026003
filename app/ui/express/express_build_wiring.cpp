#include "services/coding_chats/coding_service.h"
#include "services/express/express_build.h"
#include "services/express/express_run.h"
#include "core/app_error.h"
#include "core/detached.h"
#include "ui/coding_chats/coding_screen_state.h"
#include "ui/express/express_screen_state.h"
#include "ui/projects/project_screen_state.h"

namespace {

// The express tab's work note on the project screen, the coding screen's pause of development, the
// express tab's plan stage and the local run's request to the build agent.
[[maybe_unused]] const bool expressBuildWired = [] {
    ProjectScreenState::hooks().expressStatus.install([](const QString &projectId) { return ExpressBuild::statusFor(projectId); });
    CodingScreenState::hooks().setPaused.install([](QString projectId, bool paused) -> QCoro::Task<void> {
        const CodingService *service = CodingService::find(projectId);
        if (!service)
            return doneTask();
        return ExpressBuild::of(service->project()).setPaused(paused);
    });

    ExpressScreenState::Hooks &screen = ExpressScreenState::hooks();
    screen.setBuildVersion.install([](ExpressBuild *build, qint64 version) { build->setIdleVersion(version); });
    screen.setBuildStatus.install([](ExpressBuild *build, const Json &status) { build->setIdleStatus(status); });
    screen.reviewPlan.install([](ExpressBuild *build) { return build->reviewPlan(); });
    screen.recordPlanResult.install([](ExpressBuild *build, std::optional<qint64> attempt, int version) {
        build->recordPlanResult(attempt, version);
    });
    screen.hasPlanningTask.install([](const ExpressBuild *build) { return build->hasPlanningTask(); });
    screen.acceptedPlan.install([](const ExpressBuild *build, const Json &version) { return build->acceptedPlan(version); });
    screen.approvePlan.install([](ExpressScreenState *state) -> QCoro::Task<void> {
        ExpressBuild *build = &state->_build();
        const QPointer<ExpressBuild> alive(build);
        return state->_act(QStringLiteral("plan"), [alive]() -> QCoro::Task<void> {
            if (!alive)
                co_return;
            const bool started = co_await alive->approvePlan();
            // A refused approval leaves its reason on the build; the attempt ends as failed with it.
            if (!started && alive)
                throw AppError(alive->error().isEmpty() ? QStringLiteral("Сборка не запущена.") : alive->error());
        });
    });

    ExpressRun::hooks().askAgent.install([](ExpressBuild *build, QString label, QString message) {
        return build->askAgent(std::move(message), std::move(label));
    });
    return true;
}();

} // namespace
