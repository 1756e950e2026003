/*
 * Finds a place for a floating widget where it covers no control in use. The visible rectangles of
 * the controls are gathered first, in the coordinates of `within`; the wanted rectangle is then
 * pushed upwards until it is free of them. One entry point keeps the horizontal position and falls
 * back to the wanted top, the other tries several columns along the bottom and may find none.
 */
#include "ui/common/clear_of_buttons.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

// The gap in pixels kept above and below a control, and the smallest top a result may have.
constexpr int controlRoom = 8;

// What is on show of every control and (with `panels`) open side panel, in `within`'s coordinates: a
// control scrolled out of its view is covered by nothing.
std::vector<QRect> shownControls(const QWidget *within, const QWidget *self, bool panels = true)
{
    std::vector<QRect> controls;
    for (const QWidget *widget : within->findChildren<QWidget *>()) {
        const bool panel = panels && widget->property("sidePanel").toBool();
        if ((!panel && !isControl(widget)) || !widget->isVisible() || widget->window() != within->window()
            || (self && (self == widget || self->isAncestorOf(widget))))
            continue;
        // The visible region is already clipped by the parents, so a half-scrolled button counts
        // with its visible half.
        const QRect shown = widget->visibleRegion().boundingRect();
        if (!shown.isEmpty())
            controls.push_back(shown.translated(widget->mapTo(within, QPoint())));
    }
    for (const QAbstractItemView *view : within->findChildren<QAbstractItemView *>()) {
        // Controls that a delegate paints are no widgets and findChildren misses them; the
        // delegate reports them, and they are clipped to the viewport here.
        const auto *painted = dynamic_cast<const PaintedControls *>(view->itemDelegate());
        if (!painted || !view->isVisible() || view->window() != within->window())
            continue;
        const QRect inside = view->viewport()->rect();
        for (const QRect &control : painted->shownControls(view))
            if (const QRect shown = control & inside; !shown.isEmpty())
                controls.push_back(shown.translated(view->viewport()->mapTo(within, QPoint())));
    }
    return controls;
}

// The lowest top at or above `wanted`'s own that covers none of `controls`; none when it would leave the top.
std::optional<int> risen(const std::vector<QRect> &controls, QRect wanted)
{
    QRect at = wanted;
    for (bool moved = true; moved && at.top() >= controlRoom;) {
        moved = false;
        for (const QRect &control : controls)
            if (at.intersects(control.adjusted(0, -controlRoom, 0, controlRoom))) {
                // For a control with top 500, a rectangle 60 high gets bottom 491 and top 432.
                // Each hit moves it further up, so the loop ends; it starts over after a move
                // because the new place may touch a control checked before.
                at.moveBottom(control.top() - controlRoom - 1);
                moved = true;
            }
    }
    if (at.top() < controlRoom)
        return std::nullopt;
    return at.top();
}

} // namespace

bool isControl(const QObject *object)
{
    if (qobject_cast<const QAbstractButton *>(object) || qobject_cast<const QLineEdit *>(object)
        || qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object)
        || qobject_cast<const QAbstractSlider *>(object))
        return true;
    // Text that can't be edited may be covered; a line edit counts even when read-only.
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(object))
        return !plain->isReadOnly();
    if (const auto *rich = qobject_cast<const QTextEdit *>(object))
        return !rich->isReadOnly();
    return false;
}

int clearOfButtons(const QWidget *within, QRect wanted, const QWidget *self)
{
    return risen(shownControls(within, self), wanted).value_or(wanted.top());
}

std::optional<QPoint> clearCorner(const QWidget *within, QSize size, int margin, const QWidget *self, bool besidePanels)
{
    const std::vector<QRect> controls = shownControls(within, self, besidePanels);
    // Right edges to try, from the window's own leftwards: just left of each control in the way.
    std::vector<int> rights{within->width() - margin};
    for (const QRect &control : controls)
        rights.push_back(control.left() - margin);
    // Sorted from right to left, so the first free column is the one nearest the right edge;
    // duplicates would just repeat the same search.
    std::sort(rights.begin(), rights.end(), std::greater<>());
    rights.erase(std::unique(rights.begin(), rights.end()), rights.end());
    for (const int right : rights) {
        // Skips columns where the widget would cross the left or right margin.
        if (right - size.width() < margin || right > within->width() - margin)
            continue;
        // QRect's right edge is inclusive, hence the plus one: right 784 and width 200 give left
        // 585.
        const QRect wanted(right - size.width() + 1, within->height() - margin - size.height(), size.width(), size.height());
        if (const std::optional<int> top = risen(controls, wanted))
            return QPoint(wanted.left(), *top);
    }
    return std::nullopt;
}
