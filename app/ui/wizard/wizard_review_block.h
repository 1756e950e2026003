#pragma once

#include "ui/wizard/wizard_review_state.h"

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class WizardChangesState;
class WizardConclusionState;
class WizardScreenState;

// The wizard's review block: the development track, the changes block when the stage lists both, the
// full code review with its live notes, the requirements matrix, the conclusion box, the latest reviews
// and the way to the tasks. Each part is drawn again from its own inputs; the changes block, with the
// field the user types into, is built once.
class WizardReviewBlock : public QWidget {
    Q_OBJECT
public:
    WizardReviewBlock(WizardScreenState *wizard, WizardReviewState *review, WizardChangesState *changes, WizardConclusionState *conclusion,
                      bool withChanges, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshTrack();
    // One step of the track: its mark, title, subtitle and, on the current step, its buttons.
    QHBoxLayout *trackRow(QWidget *box, const WizardReviewState::TrackRow &row, int index);
    QPushButton *trackButton(const QString &name, QWidget *parent);
    // Under the second step: the open questions, and the answers still to be put into the documents.
    QWidget *trackQuestions(QWidget *box, const WizardReviewState::Track &track);
    QWidget *trackPending(QWidget *box, const WizardReviewState::Track &track);
    void refreshFull();
    void refreshReviews();

    WizardScreenState *_wizard;
    WizardReviewState *_review;
    QWidget *_track = nullptr;
    QString _trackShown;
    QWidget *_changesPart = nullptr;
    QWidget *_full = nullptr;
    QString _fullShown;
    QWidget *_conclusionBlock = nullptr;
    QWidget *_reviews = nullptr;
    QString _reviewsShown;
    QVBoxLayout *_column = nullptr;
    bool _builtDark = false;
};

// The left-aligned "Эпики и задачи →" link, disabled while the wizard has no way to the tasks.
QPushButton *wizardTasksLink(WizardScreenState *wizard, QWidget *parent);
