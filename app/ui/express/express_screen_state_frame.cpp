#include "ui/express/express_screen_state.h"

#include "ui/common/navigator.h"

// The tab state's frame members: the error line and the navigator.

void ExpressScreenState::setError(const QString &text)
{
    if (_disposed)
        return;
    _error = text;
    notifyChanged();
}

Navigator *ExpressScreenState::navigator() const { return _navigator.data(); }
