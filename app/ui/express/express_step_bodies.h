#pragma once

class ExpressScreenState;
class QWidget;

// The bodies of the interview, look, plan, build and show steps as far as this tab has them: the
// initial idea of a later version, the plan tile, the build's progress note, and the texts shown
// until the plan is accepted. The steps' own screens replace them through ExpressScreen::hooks().
namespace expresssteps {

// The initial-idea block, or nothing without an idea.
QWidget *originalIdea(ExpressScreenState *state, QWidget *parent);
// Nothing when the step has no body here.
QWidget *body(ExpressScreenState *state, int step, QWidget *parent);

} // namespace expresssteps
