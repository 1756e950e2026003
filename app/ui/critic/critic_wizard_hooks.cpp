#include "ui/critic/critic_dialog.h"
#include "ui/wizard/wizard_screen_state.h"

namespace {

// The wizard's documents block opens the critic dialog of a document.
[[maybe_unused]] const bool wizardCriticInstalled = [] {
    WizardScreenState::hooks().showCritic.install([](Navigator *navigator, QString projectId, QString documentId, bool canEdit, QString focus) {
        return showCritic(navigator, std::move(projectId), std::move(documentId), canEdit, std::move(focus));
    });
    return true;
}();

} // namespace
