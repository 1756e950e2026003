// The project screen's "Инфраструктура" tab: the server errors' news re-read its errors card, and a
// request for the local environment switches to it.
#include "core/detached.h"
#include "ui/common/navigator.h"
#include "ui/infra/infra_screen.h"
#include "ui/infra/infra_screen_state.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"

namespace {

// Registers the builder of the tab during static initialization; the constant exists only so that
// the lambda runs. The builder prepares the membership record, creates the screen and, when a
// project screen surrounds it, ties two of that screen's signals to the new state.
[[maybe_unused]] const bool infraSectionInstalled = [] {
    ProjectSections::add(ProjectTab::infra, [](const ProjectSectionContext &context) -> QWidget * {
        Json membership = context.screen ? context.screen->card().my() : Json::object();
        if (!membership.is_object())
            membership = Json::object();
        // Only a missing role is filled in from the project; one already in the membership wins.
        if (!json::field(membership, "wg_role"))
            membership["wg_role"] = json::str(context.project.wgRole);
        auto *screen = new InfraScreen(context.project, std::move(membership), appNavigator());
        InfraScreenState *state = screen->state();
        if (ProjectScreenState *project = context.screen) {
            // With `state` as the context object, Qt drops both connections when the state is
            // destroyed, so the captured pointer is not used after that.
            QObject::connect(&project->events(), &ProjectScreenEvents::infraErrorsReloadRequested, state,
                             [state] { runDetached(state->errors().reloadErrors(), "server errors on news"); });
            QObject::connect(&project->navigation(), &ProjectScreenNavigation::localRunRequested, state, [state] { state->showLocal(); });
        }
        return screen;
    });
    return true;
}();

} // namespace
