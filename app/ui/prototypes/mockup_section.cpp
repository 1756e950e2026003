// The project screen's "Прототип" tab: the screen's entry points and the project's prototype events
// reach the tab's state.
#include "core/detached.h"

#include <QPointer>
#include "ui/common/navigator.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"
#include "ui/prototypes/mockup_screen.h"

namespace {

// The initialiser runs once, during static initialisation, and its only lasting effect is the
// registered factory; the bool just gives that call a place to run from.
[[maybe_unused]] const bool mockupSectionInstalled = [] {
    ProjectSections::add(ProjectTab::mockups, [](const ProjectSectionContext &context) -> QWidget * {
        auto *screen = new prototypes::MockupScreen(context.project, context.userId, appNavigator());
        MockupScreenState *state = screen->state();
        // With no project screen in the context the tab is still returned, but nothing outside can
        // drive it: the hand-over and the three connections below are skipped.
        if (ProjectScreenState *project = context.screen) {
            if (!context.project.isClient()) {
                // The review keeps this callback for later, so it holds a QPointer: once the
                // project screen is destroyed the guard turns null and the hand-over does nothing.
                const QPointer<ProjectScreenState> guard(project);
                state->review().setOnMakeDesign([guard](QString componentId, QString mockupId) {
                    if (guard)
                        guard->navigation().makeDesign(componentId, mockupId);
                });
            }
            // `state` is the context object here and in the two connections below, so Qt drops
            // them with it and no lambda runs on a dead pointer.
            QObject::connect(&project->events(), &ProjectScreenEvents::mockupsEvent, state, [state](const QString &type, const Json &payload) {
                runDetached(state->onProjectEvent(type, payload), "a prototype event");
            });
            QObject::connect(&project->navigation(), &ProjectScreenNavigation::mockupComponentRequested, state,
                             [state](const QString &id) { runDetached(state->components().select(id), "a component's prototypes"); });
            QObject::connect(&project->navigation(), &ProjectScreenNavigation::mockupRequested, state,
                             [state](const QString &id) { runDetached(state->showMockup(id), "a prototype version"); });
        }
        return screen;
    });
    return true;
}();

} // namespace
