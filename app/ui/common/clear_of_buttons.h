#pragma once

#include <QRect>

#include <optional>

class QAbstractItemView;
class QObject;
class QWidget;

#include <QList>

// An item view's delegate that paints controls into its rows (a list's row buttons) tells where the
// shown ones lie, in the view's viewport, so what floats over the window keeps off them too.
class PaintedControls {
public:
    virtual ~PaintedControls() = default;
    virtual QList<QRect> shownControls(const QAbstractItemView *view) const = 0;
};

// The lowest top, from `wanted`'s own up, at which `wanted` (in `within`'s coordinates) covers no shown
// control of `within`'s tree, leaving out those inside `self`; `wanted`'s own top when no such place is
// left. For what floats over a window (a snack bar, the toasts) and would hide what the user presses.
int clearOfButtons(const QWidget *within, QRect wanted, const QWidget *self);

// A place for `size` near the bottom-right corner of `within`, `margin` from its edges, that covers
// no shown control and, with `besidePanels`, no open side panel (a widget with the property "sidePanel"
// true): the corner itself raised above the controls there, else further left, beside the controls that
// are in the way. None when the whole window is taken.
std::optional<QPoint> clearCorner(const QWidget *within, QSize size, int margin, const QWidget *self, bool besidePanels = true);

// Whether `object` is something the user presses, types in or drags (a button, a field, a list of choices).
bool isControl(const QObject *object);
