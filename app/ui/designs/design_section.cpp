// The design half of the project screen's "Прототип и дизайн": the screen's entry points and the
// project's design events reach the tab's state.
#include "core/detached.h"
#include "services/designs/design_server.h"
#include "services/designs/design_service.h"
#include "ui/common/navigator.h"
#include "ui/designs/design_screen.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"

namespace {

// Registers, during static initialisation, a factory that builds the designs part of a project
// screen. When the factory runs it creates the screen and connects the project's events and
// navigation requests to the tab's state, each signal starting a detached coroutine there.
[[maybe_unused]] const bool designSectionInstalled = [] {
    ProjectSections::add(ProjectPart::designs, [](const ProjectSectionContext &context) -> QWidget * {
        // A static local, so the local copy lookup is given to the server once, when the first
        // designs screen is built, and not at program start.
        static const bool viewerReady = [] {
            DesignServer::instance().setLocalCopy(&DesignService::localCopy);
            return true;
        }();
        (void)viewerReady;
        auto *screen = new DesignScreen(context.project, appNavigator());
        DesignScreenState *state = screen->state();
        // Without a project screen the widget is still returned, just with no outside signals.
        // Passing state as the connection's context makes Qt drop the connection when state is
        // destroyed, so the captured raw pointer isn't used after that.
        if (ProjectScreenState *project = context.screen) {
            QObject::connect(&project->events(), &ProjectScreenEvents::designsEvent, state,
                             [state](const QString &type) { runDetached(state->onProjectEvent(type), "a design event"); });
            QObject::connect(&project->navigation(), &ProjectScreenNavigation::designComponentRequested, state,
                             [state](const QString &id) { runDetached(state->selectComponent(id), "a component's designs"); });
            QObject::connect(&project->navigation(), &ProjectScreenNavigation::designFromPrototypeRequested, state,
                             [state](const QString &componentId, const QString &mockupId) {
                                 runDetached(state->makeFromPrototype(componentId, mockupId), "designs from a prototype");
                             });
        }
        return screen;
    });
    return true;
}();

} // namespace
