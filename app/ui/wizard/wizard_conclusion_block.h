#pragma once

#include "ui/wizard/wizard_conclusion_state.h"
#include "core/json.h"

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class WizardScreenState;

// The review conclusion's box: the round, the summary, the board update, the gaps by cause, the stuck
// gaps with their decisions, the proposed epics and what was put into the plan. Drawn again only when
// the conclusion, the busy key or the theme changed; nothing in it is typed into.
class WizardConclusionBlock : public QWidget {
    Q_OBJECT
public:
    WizardConclusionBlock(WizardScreenState *wizard, WizardConclusionState *conclusion, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Reply;

    void refresh();
    void fill(QVBoxLayout *column, QWidget *box);
    QHBoxLayout *header(QWidget *box, const Reply &read);
    // What the review changed on the epics board.
    void addBoardUpdate(QVBoxLayout *column, QWidget *box, const Json &conclusion);
    void addGaps(QVBoxLayout *column, QWidget *box, const Reply &read, const WizardConclusionState::Shown &shown);
    // The gaps still open after a second pass, each with its decision or the buttons to make one.
    void addStuck(QVBoxLayout *column, QWidget *box, const Reply &read, const WizardConclusionState::Shown &shown);
    QWidget *decisionButtons(QWidget *box, const Reply &read, const Json &gap);
    // The proposed epics and the ways on, or only the way to finish when there are none.
    void addEpics(QVBoxLayout *column, QWidget *box, const Reply &read, const WizardConclusionState::Shown &shown);
    QWidget *epicButtons(QWidget *box, const Reply &read, const QString &blocked);
    QPushButton *finishButton(QWidget *parent, const Reply &read);
    void addApplied(QVBoxLayout *column, QWidget *box, const Json &conclusion);

    WizardScreenState *_wizard;
    WizardConclusionState *_conclusion;
    QWidget *_box = nullptr;
    QString _shown;
};
