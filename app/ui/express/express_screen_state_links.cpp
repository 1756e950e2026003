#include "ui/express/express_tab_links.h"

#include "ui/common/navigator.h"

// Out of line: the guard needs the navigator's full type.

void ExpressTabLinks::setNavigator(Navigator *navigator) { _navigator = navigator; }

Navigator *ExpressTabLinks::navigator() const { return _navigator.data(); }
