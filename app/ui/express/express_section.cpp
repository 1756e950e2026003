/*
 * Registers the express section with the project screen and ties the two together. When the tab is
 * opened, the factory builds the screen, gives its state a set of navigation callbacks that lead
 * back to the project screen, and subscribes to that screen's reload and design step requests.
 */
#include "ui/common/navigator.h"
#include "ui/express/express_screen.h"
#include "ui/express/express_screen_state.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"

namespace {

// The project screen's "Экспресс" tab: the project's news reload it, gathered, and the design step is
// brought into view on request.
[[maybe_unused]] const bool expressSectionInstalled = [] {
    // Runs during static initialization, before main() in an ordinary program; the constant exists
    // just to trigger it.
    ProjectSections::add(ProjectTab::express, [](const ProjectSectionContext &context) -> QWidget * {
        auto *screen = new ExpressScreen(context.project, appNavigator());
        ExpressScreenState *state = screen->state();
        // Without a project screen the callbacks stay empty, which is why the actions test them
        // before calling.
        if (ProjectScreenState *project = context.screen) {
            // The callbacks are stored in the tab's state and may outlive the project screen;
            // through this pointer they then do nothing.
            const QPointer<ProjectScreenState> owner(project);
            ExpressTabLinks::Navigation navigation;
            navigation.openInterview = [owner] {
                if (owner)
                    owner->navigation().openInterview();
            };
            navigation.openMockup = [owner](QString componentId) {
                if (owner)
                    owner->navigation().openMockup(componentId);
            };
            navigation.openDesigns = [owner] {
                if (owner)
                    owner->navigation().openDesigns();
            };
            navigation.openDesign = [owner](QString componentId) {
                if (owner)
                    owner->navigation().openDesign(componentId);
            };
            navigation.openFiles = [owner] {
                if (owner)
                    owner->navigation().openFiles();
            };
            navigation.openCoding = [owner](bool start) {
                if (owner)
                    owner->navigation().openCoding(start);
            };
            navigation.setFlow = [owner](QString flow) {
                if (owner)
                    owner->selection().setFlow(flow);
            };
            state->links().setNavigation(std::move(navigation));
            // The state is the context object, so the connection ends with it. Requests for other
            // tabs are ignored, and several in a row merge in the timer behind scheduleLoad().
            QObject::connect(&project->events(), &ProjectScreenEvents::reloadRequested, state, [state](ProjectTab tab) {
                if (tab == ProjectTab::express)
                    state->loads().scheduleLoad();
            });
            QObject::connect(&project->navigation(), &ProjectScreenNavigation::expressDesignStepRequested, state, [state] { state->marks().showDesignStep(); });
        }
        return screen;
    });
    return true;
}();

} // namespace
