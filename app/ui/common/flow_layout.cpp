/*
 * Arranges items in two passes within arrange(): the first gives each shown item a size and a row
 * number, the second turns rows into coordinates. setGeometry() applies the result while
 * heightForWidth() only measures it, so the height promised to the parent matches the rows laid
 * out. Changes to the wrapping belong in arrange(), where both get them.
 */
#include "ui/common/flow_layout.h"

#include <algorithm>

#include <QPushButton>
#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int spacing)
    : QLayout(parent)
    , _gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items, though not their widgets; takeAt() returns null once the list is
    // empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

QSize FlowLayout::minimumSize() const
{
    // The largest single item decides, since each item can have a row to itself.
    QSize size;
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Placed {
        QLayoutItem *item;
        QSize size;
        int line;
    };
    QList<Placed> placed;
    int x = area.x();
    int line = 0;
    for (QLayoutItem *item : _items) {
        // isHidden() is true only for a widget hidden itself, so items still count when measured
        // before their window is shown.
        if (item->widget() && item->widget()->isHidden())
            continue;
        // An item wider than the whole row gets the row, and the height it needs there.
        QSize hint = item->sizeHint();
        if (hint.width() > area.width()) {
            hint.setWidth(std::max(0, area.width()));
            if (item->hasHeightForWidth())
                hint.setHeight(item->heightForWidth(hint.width()));
        }
        // QRect::right() is one less than the true edge, hence the + 1. The first item of a row
        // does not wrap, so no row is empty. With width 200, gap 6 and four items of 60, the third
        // ends at 192 and the fourth, starting at 198, wraps.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            ++line;
        }
        placed.append({item, hint, line});
        x += hint.width() + _gap;
    }
    // A last row of one item under a row of three or more takes that row's last item along, when
    // both fit: no button stands alone under the others.
    const int count = int(placed.size());
    // In that example the rows of three and one become two and two, as 60 + 6 + 60 fits in 200.
    if (count >= 4 && placed[count - 2].line == placed[count - 1].line - 1 && placed[count - 4].line == placed[count - 2].line
        && placed[count - 2].size.width() + _gap + placed[count - 1].size.width() <= area.width())
        placed[count - 2].line = placed[count - 1].line;
    // Counted after the move above, so the heights belong to the final rows.
    QList<int> rowHeights(placed.isEmpty() ? 0 : placed.last().line + 1, 0);
    for (const Placed &each : placed)
        rowHeights[each.line] = qMax(rowHeights[each.line], each.size.height());
    int y = area.y();
    x = area.x();
    line = 0;
    for (const Placed &each : placed) {
        if (each.line != line) {
            x = area.x();
            y += rowHeights[line] + _gap;
            line = each.line;
        }
        if (apply)
            each.item->setGeometry(QRect(QPoint(x, y + (_centred ? (rowHeights[line] - each.size.height()) / 2 : 0)), each.size));
        x += each.size.width() + _gap;
    }
    // Measured from the top of `rect`, so both vertical margins are included; with no items shown
    // they are all that is left.
    return y + (rowHeights.isEmpty() ? 0 : rowHeights[line]) - rect.y() + contentsMargins().bottom();
}

QWidget *flowRow(const QList<QPushButton *> &buttons, QWidget *parent, int top)
{
    auto *holder = new QWidget(parent);
    auto *flow = new FlowLayout(holder, 8);
    flow->setContentsMargins(0, top, 0, 0);
    for (QPushButton *pushed : buttons) {
        pushed->setParent(holder);
        flow->addWidget(pushed);
    }
    return holder;
}
