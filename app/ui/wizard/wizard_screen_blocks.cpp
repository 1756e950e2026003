/*
 * Creates, removes and orders the blocks of the wizard's stage panel. refreshStage() drives it:
 * placeDocBlocks() replaces the document blocks when the order changes, the refresh functions keep
 * the estimate, changes and review blocks for as long as the order lists them, and arrangeBlocks()
 * finally moves everything into place. New widgets are simply appended to the shared layout, so
 * their position is right only after that last step. Removed ones are hidden at once and deleted
 * later, since a refresh can be started by a click inside the very block that goes away.
 */
#include "ui/wizard/wizard_screen.h"

#include "core/detached.h"
#include "ui/wizard/estimate_view.h"
#include "ui/wizard/wizard_block_view.h"
#include "ui/wizard/wizard_changes_block.h"
#include "ui/wizard/wizard_review_block.h"

#include <QPointer>
#include <QVBoxLayout>

// The stage panel's blocks: each made when its stage first lists it, and all of them kept in the
// stage's order.

namespace {

// The embedded estimate asks its questions through the wizard's own.
QCoro::Task<bool> askedThrough(QPointer<WizardScreenState> state, QString title, QString text, QString confirmLabel)
{
    // The estimate may ask after the wizard's state is gone; that counts as a refusal, so nothing
    // goes ahead unconfirmed.
    if (!state)
        co_return false;
    auto asking = state->links()._confirm(std::move(title), std::move(text), std::move(confirmLabel));
    co_return co_await std::move(asking);
}

} // namespace

// The review block is told at construction whether the stage also has changes, so a switch between
// a stage with "review" alone and one with "review" and "changes" replaces it, although both want
// a review block.
void WizardScreen::refreshReview()
{
    const bool withChanges = WizardStages::blocksOf(_state->stages().selectedStage()).contains(QStringLiteral("changes"));
    const bool wanted = _order.contains(WizardBlock::review);
    if (_reviewBlock && (!wanted || withChanges != _reviewWithChanges)) {
        _reviewBlock->hide();
        _blocks->removeWidget(_reviewBlock);
        _reviewBlock->deleteLater();
        _reviewBlock = nullptr;
    }
    if (!wanted || _reviewBlock)
        return;
    _reviewWithChanges = withChanges;
    _reviewBlock = new WizardReviewBlock(_state, _review, _changes, _conclusion, withChanges, this);
    _blocks->addWidget(_reviewBlock);
}

// Two stages in a row that both list the block share one widget; it is made only when none exists.
void WizardScreen::refreshChanges()
{
    const bool wanted = _order.contains(WizardBlock::changes);
    if (!wanted && _changesBlock) {
        _changesBlock->hide();
        _blocks->removeWidget(_changesBlock);
        _changesBlock->deleteLater();
        _changesBlock = nullptr;
    }
    if (!wanted || _changesBlock)
        return;
    _changesBlock = new WizardChangesBlock(_state, _changes, this);
    _blocks->addWidget(_changesBlock);
}

void WizardScreen::refreshEstimate()
{
    const bool wanted = _order.contains(WizardBlock::estimate);
    if (!wanted && _estimate) {
        // The hook goes first, so a wizard reload that finishes from now on no longer reaches for
        // the estimate being removed.
        _state->links().setEstimateReload(nullptr);
        _estimate->hide();
        _blocks->removeWidget(_estimate);
        _estimate->deleteLater();
        _estimate = nullptr;
    }
    if (!wanted || _estimate)
        return;
    // The customer's view for whoever is not of the team; each wizard reload reloads it too.
    auto *estimate = new EstimateViewState(_state->project().id, _state->project().name, !_state->team(),
                                           [state = QPointer<WizardScreenState>(_state)] {
                                               if (state)
                                                   state->stages().openBlock(QStringLiteral("prep"));
                                           });
    estimate->setConfirm([state = QPointer<WizardScreenState>(_state)](QString title, QString text, QString confirmLabel) {
        return askedThrough(state, std::move(title), std::move(text), std::move(confirmLabel));
    });
    _estimate = new EstimateView(estimate, this);
    _estimate->setObjectName(QStringLiteral("wizardEstimate"));
    _blocks->addWidget(_estimate);
    const QPointer<EstimateViewState> reloading(estimate);
    // load() calls this hook at its end. The weak pointer covers an estimate state that was
    // destroyed while the hook was still installed.
    _state->links().setEstimateReload([reloading] {
        if (reloading)
            runDetached(reloading->load(), "wizard estimate");
    });
}

// Keeps _placed parallel to _order, with null for blocks made elsewhere, so that arrangeBlocks()
// can look both up by the same index. The order estimate, tasks, gate gives null, the link, null.
void WizardScreen::placeDocBlocks()
{
    for (QWidget *widget : std::as_const(_placed))
        if (widget) {
            widget->hide();
            _blocks->removeWidget(widget);
            widget->deleteLater();
        }
    _docBlocks.clear();
    _placed.clear();
    for (const WizardBlock block : std::as_const(_order)) {
        QWidget *widget = nullptr;
        if (block == WizardBlock::tasks) {
            widget = wizardTasksLink(_state, this);
        } else if (WizardBlockView *view = makeWizardDocBlock(block, _state, this)) {
            _docBlocks << view;
            widget = view;
        }
        _placed << widget;
        // Left alignment keeps the tasks link at its natural width; the other blocks fill the row.
        if (widget)
            _blocks->addWidget(widget, 0, block == WizardBlock::tasks ? Qt::AlignLeft : Qt::Alignment());
    }
}

void WizardScreen::arrangeBlocks()
{
    // Blocks are made at different times (a stage switch keeps the estimate, the gate follows its
    // inputs), so their places are put right once all of them exist.
    int at = 0;
    // Everything before "at" is already in place, so a widget can only move forward. For the order
    // tasks, estimate, gate and a layout that holds estimate, tasks, gate, the link moves from 1
    // to 0 and the other two then match.
    for (qsizetype i = 0; i < _order.size(); ++i) {
        QWidget *widget = _placed.value(i);
        switch (_order[i]) {
        case WizardBlock::estimate: widget = _estimate; break;
        case WizardBlock::review: widget = _reviewBlock; break;
        case WizardBlock::changes: widget = _changesBlock; break;
        case WizardBlock::gate: widget = _gate; break;
        default: break;
        }
        if (!widget)
            continue;
        const int index = _blocks->indexOf(widget);
        if (index != at) {
            // Read before the removal, because the alignment is stored in the layout item that
            // removeWidget() deletes.
            const Qt::Alignment alignment = _blocks->itemAt(index)->alignment();
            _blocks->removeWidget(widget);
            _blocks->insertWidget(at, widget, 0, alignment);
        }
        ++at;
    }
}

void WizardScreen::dropGate()
{
    // Later: a theme change may be walking the widgets now.
    if (_gate) {
        _gate->hide();
        _blocks->removeWidget(_gate);
        _gate->deleteLater();
    }
    _gate = nullptr;
    _gateKey.clear();
}
