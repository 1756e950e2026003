/*
 * Ties the express builds to the coding chats, the git layer and program exit. At start-up the
 * step registered at the bottom installs the hooks, passes coding activity on to the project work
 * and books the exit check and stop. The hooks that take a project id look its build up on each
 * call instead of holding a pointer, and give a fallback answer when it has none.
 */
#include "services/coding_chats/coding_service.h"
#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"
#include "services/express/express_paths.h"
#include "services/projects/project_work.h"
#include "services/repo_sync/local_git.h"
#include "services/shell/exit_guard.h"
#include "services/shell/start_up.h"

#include "core/app_settings.h"
#include "core/detached.h"

void ExpressBuildRegistry::installHooks()
{
    ExpressBuildUsageLimits::installHooks();
    CodingService::Hooks &coding = CodingService::hooks();
    coding.developmentPaused.install([](const QString &projectId) {
        if (const ExpressBuild *build = find(projectId))
            return build->pause().paused();
        // Without a build the pause comes from the saved settings; with no settings object either,
        // the project counts as not paused.
        const AppSettings *settings = AppSettings::instance();
        return settings && settings->developmentPaused(projectId);
    });
    coding.expressTune.install([](const QString &projectId) -> std::optional<AgentTune> {
        if (const ExpressBuild *build = find(projectId))
            return build->receipt().agentTune();
        return std::nullopt;
    });
    coding.expressVersion.install([](const QString &projectId) {
        const ExpressBuild *build = find(projectId);
        // 0 says that the project has no build.
        return build ? int(build->version()) : 0;
    });
    coding.usesHelperTicks.install([](const QString &projectId) {
        const ExpressBuild *build = find(projectId);
        return build && build->tick().usesHelperTicks();
    });
    coding.permissionsGranted.install([](const QString &folder) { return ExpressPaths::permissionsGranted(folder); });
    coding.codexTurnDone.install([](const QString &projectId, const QString &chatId, const QString &lane) {
        if (ExpressBuild *build = find(projectId))
            build->tick().turnDone(chatId, lane);
    });
    // A version switch in the folder waits while the build's agent works there.
    LocalGit::hooks().expressRunning.install([](const QString &projectId) {
        const ExpressBuild *build = find(projectId);
        return build && build->running();
    });
    // Returns the build's own task, or a finished one when there is no build, so the caller can
    // await the result either way.
    coding.expressResume.install([](QString projectId, int version) -> QCoro::Task<void> {
        if (ExpressBuild *build = find(projectId))
            return build->launch().resume(version);
        return doneTask();
    });
}

namespace {

// The constant exists for its initialiser, which adds the step during static initialisation;
// nothing reads its value.
[[maybe_unused]] const bool expressBuildStep = StartUp::program().add(StartUpStep::ExpressBuild, [] {
    ExpressBuildRegistry::installHooks();
    QObject::connect(&ExpressBuildRegistry::activity(), &CodingActivity::changed, &ProjectWork::instance(),
                     [] { ProjectWork::changedSomewhere(); });
    // The build stops ticking before the coding chats stop their agents.
    ExitGuard::addWork(15, QStringLiteral("express build"), [] { return ExpressBuildRegistry::workingNow(); });
    ExitGuard::addStop(15, QStringLiteral("express build"), [] { return ExpressBuildRegistry::stopAll(); });
});

} // namespace
