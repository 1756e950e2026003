#include "ui/express/express_screen_state.h"

#include "core/trelk_tokens.h"
#include "ui/common/navigator.h"
#include "ui/local_run/run_panel_parts.h"

#include <QPushButton>

// The tab state's frame members: the busy ring, the error line and the navigator.

void ExpressScreenState::_spinnerOr(QPushButton *button, const QString &key, TrelkIcon icon) const
{
    const QColor colour = TrelkTokens::of(button->palette()).legible(runparts::blue);
    if (!key.isEmpty() && _busy == key) {
        runparts::spinIcon(button, colour);
        return;
    }
    button->setIcon(trelkIcon(icon, colour, 18));
    button->setIconSize(QSize(18, 18));
}

void ExpressScreenState::setError(const QString &text)
{
    if (_disposed)
        return;
    _error = text;
    notifyChanged();
}

Navigator *ExpressScreenState::navigator() const { return _navigator.data(); }
