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
        const auto via = [owner](void (ProjectScreenState::*step)()) {
            return [owner, step] {
                if (owner)
                    (owner.data()->*step)();
            };
        };
        navigation.openInterview = via(&ProjectScreenState::openInterview);
        navigation.openTasks = via(&ProjectScreenState::openTasks);
        navigation.openFiles = via(&ProjectScreenState::openFiles);
        navigation.openCoding = [owner](bool start) {
            if (owner)
                owner->openCoding(start);
        };
        if (project && project->infraAllowed())
            navigation.openLocal = via(&ProjectScreenState::openLocal);
        navigation.openMockup = [owner](QString componentId) {
            if (owner)
                owner->openMockup(componentId);
        };
        navigation.onStageChanged = [owner] {
            if (owner)
                runDetached(owner->loadCard(), "project card after the stage");
        };
        auto *screen = new WizardScreen(context.project, project ? project->wizardRevision() : 0,
                                        project ? &project->wizardMemory() : nullptr, std::move(navigation), appNavigator());
        WizardScreenState *state = screen->state();
        if (project) {
            QObject::connect(project, &ProjectScreenState::reloadRequested, state, [state](ProjectTab tab) {
                if (tab == ProjectTab::wizard)
                    state->scheduleLoad();
            });
            QObject::connect(project, &ProjectScreenState::criticReloadRequested, state,
                             [state] { runDetached(state->documents().reloadCritic(), "wizard critic"); });
            QObject::connect(project, &ProjectScreenState::prepProgress, state, [state](const Json &payload) { state->prep().onPrepProgress(payload); });
            QObject::connect(project, &ProjectScreenState::wizardBlockRequested, state, [state](const QString &block) { state->stages().openBlock(block); });
        }
        return screen;
    });
    return true;
}();

} // namespace
