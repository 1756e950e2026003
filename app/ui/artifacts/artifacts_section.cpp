/*
 * Registers the widget factory for the artifacts tab as a side effect of initializing a static
 * constant. Each screen it creates can also listen to the project screen's reload events and pass
 * those for its own tab on as a delayed load.
 */
#include "ui/artifacts/artifacts_section.h"

#include "ui/artifacts/artifacts_screen.h"
#include "ui/artifacts/artifacts_screen_state.h"
#include "ui/common/navigator.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"

namespace {

[[maybe_unused]] const bool artifactsInstalled = (ArtifactsSection::install(), true);

} // namespace

void ArtifactsSection::install()
{
    ProjectSections::add(ProjectTab::artifacts, [](const ProjectSectionContext &context) -> QWidget * {
        auto *screen = new ArtifactsScreen(context.project, appNavigator());
        // The project's news about versions, express builds and releases reload the list, gathered.
        if (context.screen)
            QObject::connect(&context.screen->events(), &ProjectScreenEvents::reloadRequested, screen->state(), [state = screen->state()](ProjectTab tab) {
                // The event carries the tab it concerns; reloads for other tabs are ignored.
                if (tab == ProjectTab::artifacts)
                    state->scheduleLoad();
            });
        return screen;
    });
}
