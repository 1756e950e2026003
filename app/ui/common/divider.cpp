/*
 * Fixes the widget's thickness at one pixel and fills it, reading the colour from the palette at
 * each paint.
 */
#include "ui/common/divider.h"

#include "core/trelk_tokens.h"

#include <QPainter>

Divider::Divider(Qt::Orientation orientation, QWidget *parent) : QWidget(parent)
{
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), TrelkTokens::of(palette()).border());
}
