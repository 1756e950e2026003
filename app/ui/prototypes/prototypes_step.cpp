/*
 * Connects the prototype build service to the rest of the program at start-up. A static
 * initialiser registers installHooks as a start-up step, and that function fills the hook slots of
 * project work, the express screens, the local runtime panel and the exit guard with callables
 * that ask MockupService. Questions about one build mostly go through buildIn and read its state
 * at the time of the call. Builds and semantic retries go through two coroutines that load the
 * project record first.
 */
#include "core/detached.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/project_record.h"
#include "services/projects/project_work.h"
#include "services/prototypes/mockup_service.h"
#include "services/shell/exit_guard.h"
#include "services/shell/start_up.h"
#include "ui/express/express_look_services.h"
#include "ui/express/express_screen_state.h"
#include "ui/local_run/local_runtime_panel_state.h"
#include "ui/prototypes/viewer_hooks.h"

namespace {

// The arguments are taken by value because the coroutine suspends while the project record loads,
// and references to the caller's strings could dangle by then. A failure of either await passes on
// to whoever awaits this task.
QCoro::Task<QString> buildFor(QString projectId, QString componentId, QString basedOn, int changes, QString note)
{
    auto loading = projectRecord(projectId, "the project of a prototype build");
    const Project project = co_await std::move(loading);
    MockupBuildOptions options;
    options.basedOn = basedOn;
    options.changes = changes;
    options.note = note;
    auto building = MockupService::of(projectId).build(project, componentId, options);
    const QString id = co_await std::move(building);
    co_return id;
}

// Takes the same path as buildFor, but hands an existing draft to retrySemantic instead of
// starting a build from options.
QCoro::Task<QString> retryFor(QString projectId, QString componentId, QString draftId)
{
    auto loading = projectRecord(projectId, "the project of a prototype build");
    const Project project = co_await std::move(loading);
    auto retrying = MockupService::of(projectId).retrySemantic(project, componentId, draftId);
    const QString id = co_await std::move(retrying);
    co_return id;
}

// The pointer is borrowed, and nullptr when the project has no service: callers test it and copy
// out what they need rather than keep it.
const MockupBuild *buildIn(const QString &projectId, const QString &componentId)
{
    const MockupService *service = MockupService::find(projectId);
    return service ? service->buildOf(componentId) : nullptr;
}

void installHooks()
{
    installViewerHooks();
    ProjectWork::hooks().prototypeBuilding.install(MockupService::buildingFor);
    ProjectWork::hooks().prototypeStage.install(MockupService::stageFor);
    // Announced once by hand, because the two answers installed above can differ from those given
    // before; later changes arrive through the connection below.
    ProjectWork::changedSomewhere();
    QObject::connect(&MockupService::activity(), &Notifier::changed, &ProjectWork::instance(), [] { ProjectWork::changedSomewhere(); });

    ExpressLookServices &look = ExpressLookServices::hooks();
    look.mockupBuilding.install([](QString projectId, QString componentId) {
        const MockupBuild *build = buildIn(projectId, componentId);
        return build && build->running();
    });
    look.mockupBuildOf.install([](QString projectId, QString componentId) -> std::optional<ExpressMockupBuild> {
        const MockupBuild *build = buildIn(projectId, componentId);
        // No build gives nullopt, which the caller can tell from a build whose error texts are
        // empty.
        if (!build)
            return std::nullopt;
        return ExpressMockupBuild{build->stage, build->error, build->semanticError};
    });
    look.mockupCanRetrySemantic.install([](QString projectId, QString componentId, QString draftId) {
        const MockupBuild *build = buildIn(projectId, componentId);
        return build && build->canRetrySemantic(draftId);
    });
    look.buildMockup.install(buildFor);
    look.retryMockupSemantic.install(retryFor);

    ExpressScreenState::hooks().retireSemanticReview.install(
        [](const QString &projectId, const QString &componentId, const QString &pendingId) {
            MockupService *service = MockupService::find(projectId);
            return service && service->retireSemanticReview(componentId, pendingId);
        });

    LocalRuntimePanelState::hooks().mockupBuilds.install([](QString projectId) {
        QList<LocalRuntimePanelState::AgentBuild> builds;
        const MockupService *service = MockupService::find(projectId);
        if (!service)
            return builds;
        for (const QString &component : service->components()) {
            const MockupBuild *build = service->buildOf(component);
            builds << LocalRuntimePanelState::AgentBuild{component, QString(), build->stage, build->runner->running()};
        }
        return builds;
    });

    ExitGuard::addWork(25, QStringLiteral("prototype builds"), [] { return MockupService::workingNow(); });
    ExitGuard::addStop(25, QStringLiteral("prototype builds"), [] { return MockupService::stopAll(); });
}

// Nothing reads the value; initialising it is what registers the step.
[[maybe_unused]] const bool prototypesStep = StartUp::program().add(StartUpStep::Prototypes, installHooks);

} // namespace
