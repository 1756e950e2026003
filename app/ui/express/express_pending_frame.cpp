#include "ui/express/express_step_parts.h"

// Blocks not built yet: each shows nothing, so its step keeps the tab's own texts.
namespace expresssteps {

QWidget *scopeNotice(ExpressScreenState *, QWidget *)
{
    return nullptr;
}

QWidget *teamWork(ExpressScreenState *, QWidget *)
{
    return nullptr;
}

QWidget *nowLine(ExpressScreenState *, QWidget *)
{
    return nullptr;
}

QWidget *statusCards(ExpressScreenState *, QWidget *)
{
    return nullptr;
}

QWidget *agentQuestion(ExpressScreenState *, QWidget *)
{
    return nullptr;
}

QWidget *launchPanel(ExpressScreenState *, QWidget *)
{
    return nullptr;
}

} // namespace expresssteps
