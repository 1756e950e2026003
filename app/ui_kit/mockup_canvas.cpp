#include "ui_kit/mockup_canvas.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

MockupCanvas::MockupCanvas(QWidget *parent)
    : QWidget(parent)
{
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
    const QString previous = _renderer.highlightId;
    _renderer = std::move(renderer);
    _renderer.font = font();
    _laidOutWidth = -1;
    relayout();
    if (_renderer.highlightId != previous)
        restartHighlight(previous);
    updateGeometry();
    update();
}

void MockupCanvas::restartHighlight(const QString &)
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

void MockupCanvas::relayout()
{
    if (qFuzzyCompare(_laidOutWidth, qreal(width())) && !_boxes.empty())
        return;
    _laidOutWidth = width();
    _boxes = _renderer.layout(_root, width());
    // A scroll area sizes its widget by the minimum: the whole tree's height at this width.
    setMinimumHeight(_boxes.empty() ? 0 : int(std::ceil(_boxes.front().rect.height())));
}

QSize MockupCanvas::sizeHint() const { return {360, heightForWidth(360)}; }

int MockupCanvas::heightForWidth(int width) const
{
    if (qFuzzyCompare(_laidOutWidth, qreal(width)) && !_boxes.empty())
        return int(std::ceil(_boxes.front().rect.height()));
    const std::vector<MockupBox> boxes = _renderer.layout(_root, width);
    return boxes.empty() ? 0 : int(std::ceil(boxes.front().rect.height()));
}

void MockupCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void MockupCanvas::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    _renderer.paint(painter, _boxes, highlightOpacity(), QRectF(event->rect()));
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
