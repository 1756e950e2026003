#pragma once

class ExpressScreenState;
class QWidget;

// The bodies of the five steps, put together from the blocks of express_step_parts.h.
namespace expresssteps {

// The initial-idea block, or nothing without an idea.
QWidget *originalIdea(ExpressScreenState *state, QWidget *parent);
// Nothing when the step has no body here.
QWidget *body(ExpressScreenState *state, int step, QWidget *parent);

} // namespace expresssteps
