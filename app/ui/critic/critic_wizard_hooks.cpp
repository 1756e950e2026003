#include "services/critic/full_review.h"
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

// The wizard's review block follows the full code review: the project it runs for, the part under way.
[[maybe_unused]] const bool wizardFullReviewInstalled = [] {
    WizardScreenState::hooks().fullReviewProject.install([]() -> std::optional<QString> {
        const FullReview &review = FullReview::instance();
        return review.running() ? std::optional<QString>(review.projectId()) : std::nullopt;
    });
    WizardScreenState::hooks().fullReviewNotes.install([] {
        const QString part = FullReview::instance().partLabel();
        return part.isEmpty() ? QStringList() : QStringList{part};
    });
    QObject::connect(&FullReview::instance(), &Notifier::changed, &WizardScreenState::fullReviewNews(), &Notifier::changed);
    return true;
}();

} // namespace
