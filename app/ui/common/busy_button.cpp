/*
 * Swaps the label for a turning arc while busy. The timer runs just during that time, and the
 * label that returns is the constructor's text, not one set later.
 */
#include "ui/common/busy_button.h"

#include <QPainter>
#include <QTimer>

BusyButton::BusyButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
    , _label(text)
    , _spin(new QTimer(this))
{
    _spin->setInterval(16);
    connect(_spin, &QTimer::timeout, this, [this] {
        // 8 degrees every 16 ms make a full turn in 45 steps, about 0.7 seconds.
        _angle = (_angle + 8) % 360;
        update();
    });
}

void BusyButton::setBusy(bool busy)
{
    if (busy == _busy)
        return;
    _busy = busy;
    setEnabled(!busy);
    setText(busy ? QString() : _label);
    if (busy)
        _spin->start();
    else
        _spin->stop();
    update();
}

void BusyButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!_busy)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Disabled, QPalette::ButtonText), 2.2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const int side = 18;
    const QRectF circle(width() / 2.0 - side / 2.0, height() / 2.0 - side / 2.0, side, side);
    // Angles count in sixteenths of a degree, counter-clockwise, so the minus turns the arc
    // clockwise.
    painter.drawArc(circle, -_angle * 16, 270 * 16);
}
