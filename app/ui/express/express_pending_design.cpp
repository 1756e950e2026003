#include "ui/express/express_step_parts.h"

// Blocks not built yet: each shows nothing, so its step keeps the tab's own texts.
namespace expresssteps {

QWidget *interviewStep(ExpressScreenState *, QWidget *)
{
    return nullptr;
}

QWidget *lookStep(ExpressScreenState *, QWidget *)
{
    return nullptr;
}

} // namespace expresssteps
