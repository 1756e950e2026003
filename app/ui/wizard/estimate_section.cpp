/*
 * Registers a factory for the estimate tab while static objects are initialised, so no other code
 * has to call it by name. When run, the factory builds the view, wraps it in a scroll area and
 * ties its loading to the screen's reload signal; without a screen it takes the name and role from
 * the context's project.
 */
#include "core/detached.h"
#include "ui/common/navigator.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"
#include "ui/wizard/estimate_view.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The project screen's "Смета" tab: the estimate view in a scroll area; the customer gets the
// customer's view, and the missing preparation leads to the wizard's preparation block.
[[maybe_unused]] const bool estimateSectionInstalled = [] {
    ProjectSections::add(ProjectTab::estimate, [](const ProjectSectionContext &context) -> QWidget * {
        ProjectScreenState *project = context.screen;
        const QPointer<ProjectScreenState> owner(project);
        std::function<void()> toPrep;
        // The callback may outlive the screen, so it holds a weak pointer; with no screen it stays
        // empty.
        if (project)
            toPrep = [owner] {
                if (owner)
                    owner->navigation().openPrep();
            };
        const bool client = project ? project->client() : context.project.isClient();
        auto *view = new EstimateView(context.project.id, project ? project->card().name() : context.project.name, client, std::move(toPrep),
                                      appNavigator());
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(16, 16, 16, 16);
        column->addWidget(view);
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("estimateTab"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(content);
        if (project) {
            EstimateViewState *state = view->state();
            // The state is the context object, so Qt drops the connection when it is destroyed and
            // the captured pointer is not used afterwards.
            QObject::connect(&project->events(), &ProjectScreenEvents::reloadRequested, state, [state](ProjectTab tab) {
                if (tab == ProjectTab::estimate)
                    runDetached(state->load(), "estimate reload");
            });
        }
        return scroll;
    });
    return true;
}();

} // namespace
