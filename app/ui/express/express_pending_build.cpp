#include "ui/express/express_step_parts.h"

// Blocks not built yet: each shows nothing, so its step keeps the tab's own texts.
namespace expresssteps {

QWidget *criticBlock(ExpressScreenState *, QWidget *)
{
    return nullptr;
}

QWidget *changesBlock(ExpressScreenState *, QWidget *)
{
    return nullptr;
}

QWidget *iterationChanges(ExpressScreenState *, QWidget *)
{
    return nullptr;
}

} // namespace expresssteps
