#pragma once

class ExpressScreenState;
class QLabel;
class QString;
class QVBoxLayout;
class QWidget;

// The blocks the tab's steps are made of. A block with nothing to show gives nothing, and the step
// leaves it out.
namespace expresssteps {

// A named column without margins (its layout in `column`), and a 13 px note.
QWidget *stepColumn(QWidget *parent, const char *name, QVBoxLayout *&column);
QLabel *stepNote(const QString &text, QWidget *parent);

// Steps 1 and 2 whole; nothing keeps the tab's own texts.
QWidget *interviewStep(ExpressScreenState *state, QWidget *parent);
QWidget *lookStep(ExpressScreenState *state, QWidget *parent);
// Steps 3 and 4: the build step in its plan stage (`planStage`) or its build stage.
QWidget *buildStep(ExpressScreenState *state, QWidget *parent, bool planStage);
// The top of step 5, above the versions list: the local launch of the built version and what to show next.
QWidget *launchPanel(ExpressScreenState *state, QWidget *parent);

// The build step's blocks: the plan checklist, the scope notice, the agent team, the line of what runs
// now, the status cards of the current turn and the agent's open question.
QWidget *planTile(ExpressScreenState *state, QWidget *parent);
QWidget *scopeNotice(ExpressScreenState *state, QWidget *parent);
QWidget *teamWork(ExpressScreenState *state, QWidget *parent);
QWidget *nowLine(ExpressScreenState *state, QWidget *parent);
QWidget *statusCards(ExpressScreenState *state, QWidget *parent);
QWidget *agentQuestion(ExpressScreenState *state, QWidget *parent);

// The interview step's blocks: the brief's critic, the change lists and the version's changes.
QWidget *criticBlock(ExpressScreenState *state, QWidget *parent);
QWidget *changesBlock(ExpressScreenState *state, QWidget *parent);
QWidget *iterationChanges(ExpressScreenState *state, QWidget *parent);

} // namespace expresssteps
