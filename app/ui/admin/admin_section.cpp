/*
 * Plugs the administration, tasks, journal and promotion screens into the project's tabs, and
 * related services into hooks of the shell and the project screens. Registration happens during
 * static initialisation; the factories and handlers it stores run later, when a section is built
 * or a hook is called.
 */
#include "ui/admin/admin_section.h"

#include "core/detached.h"
#include "services/admin/developer_skills.h"
#include "services/admin/promo_service.h"
#include "services/projects/project_work.h"
#include "services/shell/exit_guard.h"
#include "ui/admin/developer_skills_dialog.h"
#include "ui/admin/journal_screen.h"
#include "ui/admin/project_admin_screen.h"
#include "ui/admin/promo_screen.h"
#include "ui/admin/promo_screen_state.h"
#include "ui/admin/stage_info_dialog.h"
#include "ui/admin/tasks_screen.h"
#include "ui/admin/tasks_screen_state.h"
#include "ui/common/navigator.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"
#include "ui/projects/project_tabs_view.h"
#include "ui/shell/settings_screen.h"

#include <QPointer>

namespace {

// The comma expression runs install() while this constant is initialised, normally before main.
// The registries it calls must therefore work that early, and appNavigator() is called only inside
// the lambdas, not during registration.
[[maybe_unused]] const bool adminInstalled = (AdminSection::install(), true);

} // namespace

void AdminSection::install()
{
    ProjectSections::add(ProjectTab::admin, [](const ProjectSectionContext &context) -> QWidget * {
        // The screen's state may be gone when a callback runs; the QPointer is null then and
        // onFlow does nothing.
        const QPointer<ProjectScreenState> screen = context.screen;
        ProjectAdminScreen::Callbacks callbacks;
        // The callback is copied out of the context, which is only a reference passed to this
        // call, and is checked because it may be empty.
        callbacks.onRenamed = [renamed = context.renamed](QString name) {
            if (renamed)
                renamed(name);
        };
        callbacks.onDeleted = context.deleted;
        callbacks.onFlow = [screen](QString flow) {
            if (screen)
                screen->selection().setFlow(flow);
        };
        // Read once, when the section is built; without a screen state the membership is an empty
        // object.
        const Json membership = screen ? screen->card().my() : Json::object();
        return new ProjectAdminScreen(context.project, membership, std::move(callbacks), appNavigator());
    });
    ProjectSections::add(ProjectTab::tasks, [](const ProjectSectionContext &context) -> QWidget * {
        const QString permission = context.screen ? json::string(context.screen->card().my(), "permission") : QString();
        auto *tasks = new TasksScreen(context.project, tasksCanBuild(context.project, permission), appNavigator());
        // The signal carries the tab it is meant for, so requests for other tabs are ignored. With
        // tasks as the context object the connection ends together with it, and the captured
        // pointer is not used afterwards.
        if (context.screen)
            QObject::connect(&context.screen->events(), &ProjectScreenEvents::reloadRequested, tasks, [tasks](ProjectTab tab) {
                if (tab == ProjectTab::tasks)
                    runDetached(tasks->state()->load(), "tasks");
            });
        return tasks;
    });
    ProjectSections::add(ProjectTab::journal, [](const ProjectSectionContext &context) -> QWidget * {
        return new JournalScreen(context.project, appNavigator());
    });
    ProjectSections::add(ProjectTab::promo, [](const ProjectSectionContext &context) -> QWidget * {
        auto *promo = new PromoScreen(context.project, appNavigator());
        if (context.screen)
            QObject::connect(&context.screen->events(), &ProjectScreenEvents::reloadRequested, promo, [promo](ProjectTab tab) {
                if (tab == ProjectTab::promo)
                    promo->state()->scheduleLoad();
            });
        return promo;
    });
    ProjectWork::hooks().promoStatus.install([](const QString &projectId) { return PromoService::statusFor(projectId); });
    // Two sides of the same work for the exit guard: the first reports the builds in progress, the
    // second stops them.
    ExitGuard::addWork(27, QStringLiteral("promotion builds"), [] { return PromoService::workingNow(); });
    ExitGuard::addStop(27, QStringLiteral("promotion builds"), [] { return PromoService::stopAll(); });
    // The hook's handler does not wait for the dialog, so its coroutine is run detached.
    ProjectScreenState::hooks().stageInfo.install([](QWidget *parent, const Project &project) {
        runDetached(showStageInfo(parent, project, appNavigator()), "stage information");
    });
    SettingsScreen::hooks().showDeveloperSkills.install([] { runDetached(showDeveloperSkills(nullptr), "developer skills"); });
    ProjectTabsView::hooks().hydrateDeveloperSkills.install([] { runDetached(DeveloperSkills::hydrateNewMachine(), "developer skills restore"); });
}
