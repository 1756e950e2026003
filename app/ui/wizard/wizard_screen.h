#pragma once

#include "ui/wizard/wizard_screen_state.h"
#include "models.h"
#include "ui/wizard/wizard_blocks.h"

#include <QList>
#include <QString>
#include <QWidget>

class ErrorNotice;
class WizardBlockView;
class EstimateView;
class WizardChangesBlock;
class WizardChangesState;
class WizardConclusionState;
class WizardReviewBlock;
class WizardReviewState;
class Navigator;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
struct WizardMemory;

namespace wizard {
class Card;
class Chip;
class PhaseCard;
class PhaseGridLayout;
} // namespace wizard

// The project's "ИИ-мастер" tab: the loading and error views, the head panel with the stage grid and
// the platform's hint, and the selected stage's panel with its blocks and, last, its gate.
class WizardScreen : public QWidget {
    Q_OBJECT
public:
    WizardScreen(Project project, int eventCount, WizardMemory *memory, WizardLinks::Navigation navigation,
                 Navigator *navigator, QWidget *parent = nullptr);
    // Tests hand in their own state (its dialogs and navigation already set).
    WizardScreen(WizardScreenState *state, QWidget *parent = nullptr);

    WizardScreenState *state() const { return _state; }
    WizardChangesState *changes() const { return _changes; }
    WizardReviewState *review() const { return _review; }
    WizardConclusionState *conclusion() const { return _conclusion; }
    // The blocks shown under the selected stage, in order, for tests and the blocks still to come.
    const QList<WizardBlock> &shownBlocks() const { return _order; }
    wizard::PhaseGridLayout *grid() const { return _gridLayout; }
    QScrollArea *scroll() const { return _scroll; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void build();
    void refresh();
    void refreshHead();
    void refreshGrid();
    void refreshStage();
    void refreshGate(const Json &stage);
    void restyle();
    void dropGate();
    // The documents, interview, preparation, components and prototypes blocks and the links to the tasks.
    void placeDocBlocks();
    // Puts every block that exists at its place in the stage's order.
    void arrangeBlocks();
    QWidget *gateBox(const Json &stage, const Json &snapshot);
    QWidget *earlyRepo();
    void refreshEstimate();
    void refreshChanges();
    void refreshReview();

    WizardScreenState *_state;
    QStackedLayout *_pages = nullptr;
    ErrorNotice *_errorNotice = nullptr;
    QScrollArea *_scroll = nullptr;
    QLabel *_stageChip = nullptr;
    wizard::Chip *_chip = nullptr;
    QLabel *_next = nullptr;
    QWidget *_grid = nullptr;
    wizard::PhaseGridLayout *_gridLayout = nullptr;
    QList<wizard::PhaseCard *> _cards;
    QPushButton *_hint = nullptr;
    QLabel *_hintText = nullptr;
    QLabel *_hintGo = nullptr;
    QLabel *_stageTitle = nullptr;
    QLabel *_summary = nullptr;
    QWidget *_strip = nullptr;
    QLabel *_stripText = nullptr;
    QVBoxLayout *_blocks = nullptr;
    QList<WizardBlock> _order;
    QList<WizardBlockView *> _docBlocks;
    // What placeDocBlocks made, one entry per block of the order (null for the blocks made elsewhere).
    QList<QWidget *> _placed;
    QWidget *_gate = nullptr;
    EstimateView *_estimate = nullptr;
    WizardChangesState *_changes = nullptr;
    WizardChangesBlock *_changesBlock = nullptr;
    WizardReviewState *_review = nullptr;
    WizardConclusionState *_conclusion = nullptr;
    WizardReviewBlock *_reviewBlock = nullptr;
    bool _reviewWithChanges = false;
    QString _gateKey;
    QString _reported;
    bool _builtDark = false;
};
