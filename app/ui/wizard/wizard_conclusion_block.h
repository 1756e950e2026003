#pragma once

#include <QString>
#include <QWidget>

class QVBoxLayout;
class WizardConclusionState;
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
    void refresh();
    void fill(QVBoxLayout *column, QWidget *box);

    WizardScreenState *_wizard;
    WizardConclusionState *_conclusion;
    QWidget *_box = nullptr;
    QString _shown;
};
