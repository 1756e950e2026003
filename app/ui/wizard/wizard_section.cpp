/*
 * Registers a factory that builds the wizard tab for a project screen. The factory turns the
 * screen's navigation steps into callbacks, hands them to a new WizardScreen together with the
 * event revision and the wizard memory, then connects the project's signals to that screen's
 * state. Calls to the project go through a guarded pointer, and the signal connections end with
 * the wizard state. Without a project screen the tab is still built, but unconnected.
 */
#include "core/detached.h"
#include "ui/common/navigator.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"
#include "ui/wizard/wizard_screen.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QPointer>

namespace {

// The project screen's "ИИ-мастер" tab over the screen's wizard memory and event counter; the project's
// news reload it, and its documents or preparation are brought into view on request.
[[maybe_unused]] const bool wizardSectionInstalled = [] {
    ProjectSections::add(ProjectTab::wizard, [](const ProjectSectionContext &context) -> QWidget * {
        ProjectScreenState *project = context.screen;
        const QPointer<ProjectScreenState> owner(project);
        WizardLinks::Navigation navigation;
        // Wraps a navigation method as a callback. The owner is looked up at each call, so a
        // callback that outlives the project screen does nothing.
        const auto via = [owner](void (ProjectScreenNavigation::*step)()) {
            return [owner, step] {
                if (owner)
                    (owner->navigation().*step)();
            };
        };
        navigation.openInterview = via(&ProjectScreenNavigation::openInterview);
        navigation.openTasks = via(&ProjectScreenNavigation::openTasks);
        navigation.openFiles = via(&ProjectScreenNavigation::openFiles);
        navigation.openCoding = [owner](bool start) {
            if (owner)
                owner->navigation().openCoding(start);
        };
        // Decided once, while the tab is built: without a project or the permission, openLocal
        // stays unset.
        if (project && project->infraAllowed())
            navigation.openLocal = via(&ProjectScreenNavigation::openLocal);
        navigation.openMockup = [owner](QString componentId) {
            if (owner)
                owner->navigation().openMockup(componentId);
        };
        navigation.onStageChanged = [owner] {
            if (owner)
                runDetached(owner->card().loadCard(), "project card after the stage");
        };
        auto *screen = new WizardScreen(context.project, project ? project->events().wizardRevision() : 0,
                                        project ? &project->wizardMemory() : nullptr, std::move(navigation), appNavigator());
        WizardScreenState *state = screen->state();
        if (project) {
            // The state is the connection's context object, so Qt drops the connection when the
            // state is destroyed and the captured raw pointer is not used afterwards.
            QObject::connect(&project->events(), &ProjectScreenEvents::reloadRequested, state, [state](ProjectTab tab) {
                if (tab == ProjectTab::wizard)
                    state->scheduleLoad();
            });
            QObject::connect(&project->events(), &ProjectScreenEvents::criticReloadRequested, state,
                             [state] { runDetached(state->documents().reloadCritic(), "wizard critic"); });
            QObject::connect(&project->events(), &ProjectScreenEvents::prepProgress, state, [state](const Json &payload) { state->prep().onPrepProgress(payload); });
            QObject::connect(&project->navigation(), &ProjectScreenNavigation::wizardBlockRequested, state, [state](const QString &block) { state->stages().openBlock(block); });
        }
        return screen;
    });
    return true;
}();

} // namespace
