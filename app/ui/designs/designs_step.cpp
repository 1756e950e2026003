/*
 * Connects the design service to parts of the program that reach it through hooks: skill writing,
 * project activity, the express tab, the local run panel and the exit guard. A static initialiser
 * hands the installer to the start-up sequence under the Designs step. Most hooks take plain ids,
 * so the build helpers first load the project record and then call that project's service.
 */
#include "core/detached.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/coding_chats/coding_service.h"
#include "services/designs/design_kit.h"
#include "services/designs/design_service.h"
#include "services/platform_client/trelk_api.h"
#include "services/prototypes/mockup_service.h"
#include "services/projects/project_record.h"
#include "services/projects/project_work.h"
#include "services/repo_sync/git_sync.h"
#include "services/shell/exit_guard.h"
#include "services/shell/start_up.h"
#include "ui/express/express_look_services.h"
#include "ui/express/express_screen_state.h"
#include "ui/local_run/local_runtime_panel_state.h"

namespace {

// The arguments are taken by value because the coroutine suspends while the record loads, and
// references to a caller's temporaries could be dead by the time it resumes.
QCoro::Task<QStringList> buildVariantsFor(QString projectId, QString componentId, QString mockupId, QStringList variants)
{
    auto loading = projectRecord(projectId, "the project of a design build");
    const Project project = co_await std::move(loading);
    auto building = DesignService::of(projectId).buildVariants(project, componentId, mockupId, variants);
    const QStringList ids = co_await std::move(building);
    co_return ids;
}

QCoro::Task<QString> reviseFor(QString projectId, Json chosen, QString mockupId)
{
    auto loading = projectRecord(projectId, "the project of a design build");
    const Project project = co_await std::move(loading);
    auto revising = DesignService::of(projectId).revise(project, chosen, mockupId);
    const QString id = co_await std::move(revising);
    co_return id;
}

// A project without a service gives an empty list, so callers can loop without a null check. The
// pointers are borrowed from the service; read them at once and don't store them.
QList<const DesignBuild *> designBuildsIn(const QString &projectId, const QString &componentId)
{
    const DesignService *service = DesignService::find(projectId);
    return service ? service->buildsOf(componentId) : QList<const DesignBuild *>{};
}

void installDesignHooks()
{
    CodingService::hooks().writeDesignSkills.install(writeDesignSkills);
    GitSync::hooks().writeDesignSkills.install(writeDesignSkills);

    ProjectWork::hooks().designBuilding.install([](const QString &projectId) { return DesignService::buildingFor(projectId); });
    ProjectWork::hooks().designStage.install([](const QString &projectId) { return DesignService::stageFor(projectId); });
    // Announced once by hand, because the two hooks above have just changed what the project work
    // can report; later changes are forwarded from the design service's own notifier below.
    ProjectWork::changedSomewhere();
    QObject::connect(&DesignService::activity(), &Notifier::changed, &ProjectWork::instance(), [] { ProjectWork::changedSomewhere(); });

    ExpressLookServices &look = ExpressLookServices::hooks();
    look.designBuilding.install([](QString projectId, QString componentId) {
        const DesignService *service = DesignService::find(projectId);
        return service && service->buildingComponent(componentId);
    });
    look.buildDesignVariants.install(buildVariantsFor);
    look.reviseDesign.install(reviseFor);
    // Adds one entry per build, in the order of the builds, without filtering out empty texts.
    look.designBuildErrors.install([](QString projectId, QString componentId) {
        QStringList errors;
        for (const DesignBuild *build : designBuildsIn(projectId, componentId))
            errors << build->error;
        return errors;
    });
    look.designStage.install([](QString projectId, QString componentId) { return DesignService::stageFor(projectId, componentId); });
    // The express tab renders anew when a prototype or a design build moves.
    ExpressScreenState::hooks().moreSignals.install(
        [](const QString &) { return QList<const Notifier *>{&MockupService::activity(), &DesignService::activity()}; });

    // Copies the fields out of each build, so the panel gets a snapshot and holds no pointers into
    // the service; the running flag is the value at the time of the call.
    LocalRuntimePanelState::hooks().designBuilds.install([](QString projectId) {
        QList<LocalRuntimePanelState::AgentBuild> builds;
        const DesignService *service = DesignService::find(projectId);
        if (!service)
            return builds;
        for (const DesignBuild *build : service->allBuilds())
            builds << LocalRuntimePanelState::AgentBuild{build->componentId, build->variant, build->stage, build->runner->running()};
        return builds;
    });

    // The two registrations share the same number and name: one tells whether builds are working,
    // the other stops them.
    ExitGuard::addWork(26, QStringLiteral("design builds"), [] { return DesignService::workingNow(); });
    ExitGuard::addStop(26, QStringLiteral("design builds"), [] { return DesignService::stopAll(); });
}

[[maybe_unused]] const bool designsStep = StartUp::program().add(StartUpStep::Designs, installDesignHooks);

} // namespace
