#pragma once

#include <QRect>

class QWidget;

// The lowest top, from `wanted`'s own up, at which `wanted` (in `within`'s coordinates) covers no shown
// button of `within`'s tree, leaving out those inside `self`; `wanted`'s own top when no such place is
// left. For what floats over a window (a snack bar, the toasts) and would hide what the user presses.
int clearOfButtons(const QWidget *within, QRect wanted, const QWidget *self);
