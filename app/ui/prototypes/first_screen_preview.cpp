/*
 * Shows a mockup screen as a scaled-down picture that acts as a button. Setting a screen picks the
 * frame by platform and lays the boxes out at full device width; painting only scales those stored
 * boxes, so a changed screen must come in through the setter to be seen.
 */
#include "ui/prototypes/first_screen_preview.h"

#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"

#include <QPainter>
#include <QPainterPath>

FirstScreenPreview::FirstScreenPreview(QWidget *parent) : QAbstractButton(parent)
{
    setFont(sizedFont(font(), 14));
    setCursor(Qt::PointingHandCursor);
    setPlainToolTip(this, QStringLiteral("Открыть прототип"));
    setFixedSize(_frame + QSize(8, 8));
}

void FirstScreenPreview::setScreen(const MockupScreen &screen)
{
    const Json json = screen.toJson();
    // Screens are compared by their JSON, so setting an equal one costs no layout or repaint.
    if (json == _shown)
        return;
    _shown = json;
    const bool web = screen.platform == QLatin1String("web");
    _layoutWidth = web ? 1100 : 390;
    _radius = web ? 8 : 18;
    _frame = web ? QSize(480, 300) : QSize(220, 420);
    setFixedSize(_frame + QSize(8, 8));
    _renderer = MockupRenderer{};
    _renderer.platform = screen.platform;
    _renderer.font = font();
    _boxes = _renderer.layout(screen.root, _layoutWidth);
    update();
}

void FirstScreenPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(QPointF(4, 3), QSizeF(_frame));
    MockupRenderer::paintShadow(painter, frame, _radius, QColor(0, 0, 0, 40), 4, 1);
    QPainterPath clip;
    clip.addRoundedRect(frame, _radius, _radius);
    painter.fillPath(clip, Qt::white);
    painter.save();
    painter.setClipPath(clip);
    painter.translate(frame.topLeft());
    // A web frame scales by 480 / 1100, about 0.44, so its 300 pixels of height show 687.5 layout
    // units; what lies lower is cut off.
    const qreal scale = frame.width() / _layoutWidth;
    painter.scale(scale, scale);
    _renderer.paint(painter, _boxes, 0, QRectF(0, 0, _layoutWidth, frame.height() / scale));
    painter.restore();
    painter.setPen(QPen(QColor(0xD9, 0xD9, 0xE3), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
}
