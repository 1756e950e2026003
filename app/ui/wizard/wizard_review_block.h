#pragma once

#include <QString>
#include <QWidget>

class QPushButton;
class QVBoxLayout;
class WizardChangesState;
class WizardConclusionState;
class WizardReviewState;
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
