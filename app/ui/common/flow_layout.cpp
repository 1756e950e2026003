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
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem *item : _items) {
        if (item->widget() && item->widget()->isHidden())
            continue;
        // An item wider than the whole row gets the row, and the height it needs there.
        QSize hint = item->sizeHint();
        if (hint.width() > area.width()) {
            hint.setWidth(std::max(0, area.width()));
            if (item->hasHeightForWidth())
                hint.setHeight(item->heightForWidth(hint.width()));
        }
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + _gap;
            rowHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + _gap;
        rowHeight = qMax(rowHeight, hint.height());
    }
    return y + rowHeight - rect.y() + contentsMargins().bottom();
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
