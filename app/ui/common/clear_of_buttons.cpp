#include "ui/common/clear_of_buttons.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

int clearOfButtons(const QWidget *within, QRect wanted, const QWidget *self)
{
    std::vector<QRect> buttons;
    for (const QAbstractButton *button : within->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || button->window() != within->window() || (self && (self == button || self->isAncestorOf(button))))
            continue;
        // Only what is on show: a button scrolled out of its view is covered by nothing.
        const QRect shown = button->visibleRegion().boundingRect();
        if (!shown.isEmpty())
            buttons.push_back(shown.translated(button->mapTo(within, QPoint())));
    }
    QRect at = wanted;
    for (bool moved = true; moved && at.top() >= 8;) {
        moved = false;
        for (const QRect &button : buttons)
            if (at.intersects(button.adjusted(0, -8, 0, 8))) {
                at.moveBottom(button.top() - 9);
                moved = true;
            }
    }
    return at.top() >= 8 ? at.top() : wanted.top();
}
