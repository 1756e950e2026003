#pragma once

#include "ui/wizard/wizard_blocks.h"

#include <QString>
#include <QWidget>

class QVBoxLayout;
class WizardScreenState;

// One block of the selected stage. It is laid out again from the state only when what it shows
// changed, so a reload that brings the same data leaves it, and what the user typed in it, alone.
class WizardBlockView : public QWidget {
public:
    WizardBlockView(WizardScreenState *state, QWidget *parent);
    void refresh();

protected:
    // What the block shows, as one text: the block is laid out again when it differs.
    virtual QString key() const = 0;
    // Fills the emptied column.
    virtual void build(QVBoxLayout *column) = 0;
    // Called before the column is emptied: a block takes out what it keeps.
    virtual void keep(QVBoxLayout *) {}
    // Called on every refresh, laid out again or not: what changes in place (which controls are enabled).
    virtual void update() {}
    bool dark() const;

    WizardScreenState *_state;

private:
    QVBoxLayout *_column;
    QString _shown;
    bool _built = false;
};

// The block views of the documents, interview, preparation, components and prototypes; null for any
// other block.
WizardBlockView *makeWizardDocBlock(WizardBlock block, WizardScreenState *state, QWidget *parent);

class Navigator;
// The dialogs those blocks open, over the navigator.
void installWizardDocDialogs(WizardScreenState *state, Navigator *navigator);
