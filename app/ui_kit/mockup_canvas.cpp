/*
 * Holds one laid-out screen as a list of boxes and passes painting and mouse events to the
 * renderer with that list. `_boxes` belongs to the width in `_laidOutWidth`; whatever changes the
 * tree or the renderer must set that width to -1 before `relayout`, or the old boxes stay. Setters
 * then tell Qt that the size hint changed and ask for a repaint. The rounded shape depends on the
 * widget's size and is rebuilt apart from the boxes.
 */
#include "ui_kit/mockup_canvas.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QImage>
#include <QRegion>

#include <algorithm>
#include <cmath>

MockupCanvas::MockupCanvas(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and the hand cursor
    // would not follow the pointer.
    setMouseTracking(true);
    _renderer.font = font();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

MockupCanvas::~MockupCanvas() = default;

void MockupCanvas::setRoot(MockupNode root)
{
    _root = std::move(root);
    _laidOutWidth = -1;
    relayout();
    updateGeometry();
    update();
}

void MockupCanvas::setRenderer(MockupRenderer renderer)
{
    // Read before the renderer is replaced: the fade restarts only for another highlighted id, not
    // each time a renderer is set.
    const QString previous = _renderer.highlightId;
    _renderer = std::move(renderer);
    // The widget's font replaces the incoming one before the layout, since the boxes are measured
    // with it.
    _renderer.font = font();
    _laidOutWidth = -1;
    relayout();
    if (_renderer.highlightId != previous)
        restartHighlight();
    updateGeometry();
    update();
}

void MockupCanvas::setScreen(MockupNode root, MockupRenderer renderer)
{
    _root = std::move(root);
    setRenderer(std::move(renderer));
}

void MockupCanvas::setCorners(qreal radius, bool top)
{
    _cornerRadius = radius;
    _topCorners = top;
    cornerPaths();
    update();
}

void MockupCanvas::cornerPaths()
{
    // An empty path means no rounding, and `paintEvent` tests for exactly that.
    _shape = QPainterPath();
    if (_cornerRadius <= 0)
        return;
    const QRectF area = rect();
    const qreal r = std::min({_cornerRadius, area.width() / 2, area.height() / 2});
    if (_topCorners) {
        _shape.addRoundedRect(area, r, r);
        return;
    }
    _shape.moveTo(area.topLeft());
    _shape.lineTo(area.topRight());
    _shape.lineTo(area.right(), area.bottom() - r);
    // Qt counts angles counter-clockwise from 3 o'clock, so 0 with a sweep of -90 runs from the
    // right edge down to the bottom one, and 270 with -90 from the bottom up to the left edge.
    _shape.arcTo(QRectF(area.right() - 2 * r, area.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
    _shape.lineTo(area.left() + r, area.bottom());
    _shape.arcTo(QRectF(area.left(), area.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);
    _shape.closeSubpath();
}

void MockupCanvas::restartHighlight()
{
    if (_fade)
        _fade->deleteLater();
    _fade = nullptr;
    _faded = false;
    if (_renderer.highlightId.isEmpty() || _renderer.editing())
        return;
    // One run per highlighted node: 4 s full, faded out in the fifth, then nothing runs.
    auto *fade = new QVariantAnimation(this);
    fade->setDuration(MockupRenderer::highlightMs);
    fade->setStartValue(0);
    fade->setEndValue(MockupRenderer::highlightMs);
    connect(fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(fade, &QVariantAnimation::finished, this, [this, fade] {
        // `_fade` turns null by itself once the animation is deleted. This flag is what then keeps
        // the opacity at 0 instead of the 1 used when no fade has run.
        _faded = true;
        fade->deleteLater();
        update();
    });
    _fade = fade;
    fade->start();
}

qreal MockupCanvas::highlightOpacity() const
{
    if (_faded || !_fade)
        return _faded ? 0 : 1;
    return MockupRenderer::highlightOpacity(_fade->currentTime());
}

void MockupCanvas::relayout() { layOutFor(width()); }

int MockupCanvas::layOutFor(int width)
{
    if (!qFuzzyCompare(_laidOutWidth, qreal(width)) || _boxes.empty()) {
        _laidOutWidth = width;
        _boxes = _renderer.layout(_root, width);
    }
    // The first box is the root's. Its height is rounded up, so 100.2 becomes 101 and the last
    // pixel row is not cut.
    const int height = _boxes.empty() ? 0 : int(std::ceil(_boxes.front().rect.height()));
    // A scroll area sizes its widget by the minimum: the whole tree's height at this width.
    setMinimumHeight(height);
    return height;
}

QSize MockupCanvas::sizeHint() const { return {360, heightForWidth(360)}; }

int MockupCanvas::heightForWidth(int width) const
{
    if (qFuzzyCompare(_laidOutWidth, qreal(width)) && !_boxes.empty())
        return int(std::ceil(_boxes.front().rect.height()));
    // A layout may ask about widths it never applies, so this result is not stored; `_boxes` must
    // go on matching what is on screen.
    const std::vector<MockupBox> boxes = _renderer.layout(_root, width);
    return boxes.empty() ? 0 : int(std::ceil(boxes.front().rect.height()));
}

void MockupCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
    // A change of height alone reuses the boxes, but the bottom corners move with it.
    cornerPaths();
}

void MockupCanvas::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const qreal opacity = highlightOpacity();
    if (_shape.isEmpty()) {
        _renderer.paint(painter, _boxes, opacity, QRectF(event->rect()));
        return;
    }
    // A clip is never anti-aliased: the corners are drawn apart and cut with a soft-edged mask, the
    // rest straight through a clip that leaves them out.
    const int r = int(std::ceil(_cornerRadius));
    QList<QRect> corners{QRect(0, height() - r, r, r), QRect(width() - r, height() - r, r, r)};
    if (_topCorners)
        corners << QRect(0, 0, r, r) << QRect(width() - r, 0, r, r);
    QRegion straight = event->region();
    for (const QRect &corner : corners)
        straight -= corner;
    painter.setClipRegion(straight);
    _renderer.paint(painter, _boxes, opacity, QRectF(event->rect()));
    painter.setClipping(false);
    const qreal ratio = devicePixelRatioF();
    for (const QRect &corner : corners) {
        if (!event->rect().intersects(corner))
            continue;
        // The image is sized in device pixels: a corner of 12 at ratio 2 gets 24 by 24. Setting
        // the ratio on it keeps the drawing in logical units.
        QImage piece(corner.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        piece.setDevicePixelRatio(ratio);
        piece.fill(Qt::transparent);
        QPainter into(&piece);
        // Moves the corner's canvas position to the image's origin, so the boxes can be painted
        // with their usual coordinates.
        into.translate(-corner.topLeft());
        into.setFont(painter.font());
        _renderer.paint(into, _boxes, opacity, QRectF(corner));
        // A composition touches only what it fills: what lies outside the shape is cut away.
        QPainterPath outside;
        outside.addRect(QRectF(corner));
        into.setRenderHint(QPainter::Antialiasing);
        into.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // DestinationOut erases by the alpha of what is painted. The anti-aliased edge of this
        // fill is partly transparent and so leaves the soft rim.
        into.fillPath(outside.subtracted(_shape), Qt::black);
        into.end();
        painter.drawImage(corner.topLeft(), piece);
    }
}

void MockupCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        _renderer.tap(_boxes, event->position());
    QWidget::mouseReleaseEvent(event);
}

void MockupCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        _renderer.doubleTap(_boxes, event->position());
    QWidget::mouseDoubleClickEvent(event);
}

void MockupCanvas::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(_renderer.handAt(_boxes, event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}
