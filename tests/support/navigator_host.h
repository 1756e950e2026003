#pragma once

#include "ui/common/navigator.h"

#include <QStackedWidget>

namespace testui {

// A stack with the window-wide navigator over it, as the root view sets it up; the navigator is taken
// down again however the test ends, so a failed check leaves no dangling one for the next test.
struct NavigatorHost {
    QStackedWidget stack;
    Navigator navigator{&stack};
    NavigatorHost() { setAppNavigator(&navigator); }
    ~NavigatorHost() { setAppNavigator(nullptr); }
    NavigatorHost(const NavigatorHost &) = delete;
    NavigatorHost &operator=(const NavigatorHost &) = delete;
};

} // namespace testui
