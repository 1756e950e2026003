/*
 * Turns the state's raw critic Json into the critic card, or into nothing when there is no critic
 * to show. Which callbacks are set decides what the card can do: they depend on the tab being idle
 * and on the critic's dialog being installed. Each callback holds a guarded state pointer and its
 * own copy of the Json, then starts a detached task.
 */
#include "ui/express/express_step_parts.h"

#include "core/detached.h"
#include "services/critic/critic_summary.h"
#include "ui/critic/critic_card.h"
#include "ui/express/express_screen_state.h"

#include <QPointer>

// The brief's critic card in the interview step.

namespace expresssteps {

QWidget *criticBlock(ExpressScreenState *state, QWidget *parent)
{
    const std::optional<Json> critic = state->_critic();
    if (!critic)
        return nullptr;
    const std::optional<CriticSummary> summary = CriticSummary::parse(*critic);
    // Unparsable Json and an empty document id are both treated as no critic, so a caller has to
    // accept a null widget.
    if (!summary || summary->documentId.isEmpty())
        return nullptr;
    const QPointer<ExpressScreenState> guard(state);
    const Json raw = *critic;
    const bool idle = state->operations().busy().isEmpty();
    CriticCard::Calls calls;
    calls.action = QStringLiteral("express.critic");
    // The critic's dialog is its own subsystem's; until it is there the card opens nothing.
    if (ExpressScreenState::hooks().showCritic.installed())
        calls.open = [guard, raw] {
            if (guard)
                runDetached(guard->_openCritic(raw), "express critic");
        };
    // The steps "proposal" and "decide" need the critic's dialog, so `next` stays unset for them
    // until showCritic is installed; other steps only need an idle tab.
    const QString step = summary->next().action;
    const bool dialogStep = step == QLatin1String("proposal") || step == QLatin1String("decide");
    if (idle && (!dialogStep || ExpressScreenState::hooks().showCritic.installed()))
        calls.next = [guard, raw](QString action) {
            if (guard)
                runDetached(guard->versions().criticNext(raw, std::move(action)), "express critic step");
        };
    if (idle) {
        calls.fullReview = [guard, raw] {
            if (guard)
                runDetached(guard->versions().criticFullReview(raw), "express critic full review");
        };
    }
    auto *card = new CriticCard(*summary, QStringLiteral("бриф"), state->operations().busy() == QLatin1String("critic"), state->criticError(), std::move(calls),
                                parent);
    card->setObjectName(QStringLiteral("express.critic"));
    return card;
}

} // namespace expresssteps
