/*
 * Adds a start-up step that fills the hooks of the document viewer, the express screen and its
 * actions panel with critic functions. The hooks get the summary as raw Json and parse it on each
 * call, so an unreadable one must be handled each time.
 */
#include "services/critic/critic_summary.h"
#include "services/shell/start_up.h"
#include "ui/critic/code_review_hooks.h"
#include "ui/critic/critic_card.h"
#include "ui/critic/critic_dialog.h"
#include "ui/express/express_actions_state.h"
#include "ui/express/express_screen_state.h"
#include "ui/files/document_viewer.h"

// The critic serves the screens that were built before it and wait for it through their hooks.

namespace {

// The constant exists for its initialiser, which adds the step during static initialisation.
[[maybe_unused]] const bool criticStep = StartUp::program().add(StartUpStep::Critic, [] {
    DocumentViewerDialog::Hooks &viewer = DocumentViewerDialog::hooks();
    viewer.criticChip.install([](const Json &summary, std::function<void()> tap, QWidget *parent) -> QWidget * {
        return new CriticChip(CriticSummary::parse(summary), std::move(tap), parent);
    });
    viewer.showCritic.install([](Navigator *navigator, QString projectId, QString documentId, bool mayEdit) {
        return showCritic(navigator, std::move(projectId), std::move(documentId), mayEdit);
    });
    ExpressScreenState::Hooks &express = ExpressScreenState::hooks();
    express.criticWorking.install([](const Json &summary) {
        // A summary that does not parse counts as not working.
        const std::optional<CriticSummary> critic = CriticSummary::parse(summary);
        return critic && critic->working();
    });
    express.showCritic.install([](Navigator *navigator, QString projectId, Json summary, QString focus) -> QCoro::Task<bool> {
        // Without a document there is nothing to open, so a task yielding false is returned. A
        // missing canEdit counts as true.
        const std::optional<CriticSummary> critic = CriticSummary::parse(summary);
        if (!critic || critic->documentId.isEmpty())
            return []() -> QCoro::Task<bool> { co_return false; }();
        return showCritic(navigator, std::move(projectId), critic->documentId, critic->canEdit.value_or(true), std::move(focus));
    });
    ExpressActionsPanelState::hooks().criticNeedsAction.install([](const Json &summary) {
        // Two pending findings give true, and so does a failure without a review.
        const std::optional<CriticSummary> critic = CriticSummary::parse(summary);
        return critic && ((critic->review && critic->review->pending > 0) || critic->failed);
    });
    installCodeReviewHooks();
});

} // namespace
