/*
 * Paints a borderless, antialiased rounded rectangle over the widget's full area; the colour
 * function must be non-empty, since calling an empty one throws.
 */
#include "ui/interviews/yulvi_panel.h"

#include <QPainter>

YulviPanel::YulviPanel(std::function<QColor()> colour, int radius, QWidget *parent) : QWidget(parent), _colour(std::move(colour)), _radius(radius) {}

void YulviPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_colour());
    painter.drawRoundedRect(rect(), _radius, _radius);
}
