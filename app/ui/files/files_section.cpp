/*
 * Registers a factory that builds the files screen for a project and wires it to the project
 * screen around it. Links in the files state lead out to the project's navigation, and the
 * project's events lead back in as detached loads and syncs. Without a project screen in the
 * context none of that wiring is made, yet the folder sync still starts.
 */
#include "ui/files/files_section.h"

#include "core/detached.h"
#include "ui/common/navigator.h"
#include "ui/files/files_screen.h"
#include "ui/files/files_screen_state.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"

#include <QPointer>

namespace {

// The comma expression gives the void call a value, so `install` runs as part of initialising this
// constant.
[[maybe_unused]] const bool filesInstalled = (FilesSection::install(), true);

} // namespace

void FilesSection::install()
{
    ProjectSections::add(ProjectTab::files, [](const ProjectSectionContext &context) -> QWidget * {
        auto *screen = new FilesScreen(context.project, appNavigator());
        FilesScreenState *state = screen->state();
        if (ProjectScreenState *project = context.screen) {
            // Within this block `screen` is the project's state and hides the FilesScreen outside.
            // The link callbacks hold it weakly and do nothing once it is gone.
            QPointer<ProjectScreenState> screen = project;
            state->links().setOnOpenInterview([screen] {
                if (screen)
                    screen->navigation().openInterview();
            });
            state->links().setOnOpenPrototype([screen](QString mockupId) {
                if (screen)
                    screen->navigation().openMockupVersion(mockupId);
            });
            state->links().setOnOpenPrototypes([screen] {
                if (screen)
                    screen->navigation().openMockup();
            });
            // The permission is read once, while the section is built; without it the link gets no
            // callback.
            if (project->infraAllowed())
                state->links().setOnOpenInfrastructure([screen] {
                    if (screen)
                        screen->navigation().openInfra();
                });
            // `state` is also the context object, so the connection ends with it and the bare
            // pointer in the lambda is not used afterwards.
            QObject::connect(&project->events(), &ProjectScreenEvents::reloadRequested, state, [state](ProjectTab tab) {
                if (tab == ProjectTab::files)
                    runDetached(state->loads().load(), "project documents on news");
            });
            QObject::connect(&project->events(), &ProjectScreenEvents::materialsReloadRequested, state,
                             [state] { runDetached(state->loads().loadMaterials(), "project materials on news"); });
            QObject::connect(&project->events(), &ProjectScreenEvents::docsRefreshRequested, state,
                             [state] { runDetached(state->folderSync().refreshDocs(), "documents mirror on news"); });
            QObject::connect(&project->navigation(), &ProjectScreenNavigation::folderSyncRequested, state,
                             [state] { runDetached(state->folderSync().startSync(), "folder sync on opening"); });
        }
        // The section is built each time the user switches to it: the folder is synchronised then.
        runDetached(state->folderSync().startSync(), "folder sync on opening");
        return screen;
    });
}
