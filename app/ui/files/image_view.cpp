/*
 * Shows one image in a graphics scene and keeps the zoom in the view's transform alone. While
 * _fitted holds, each resize refits the picture. setZoom, which the wheel goes through as well,
 * clears it, so later resizes keep the scale.
 */
#include "ui/files/image_view.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QWheelEvent>

ImageView::ImageView(const QImage &image, QWidget *parent) : QGraphicsView(parent)
{
    setObjectName(QStringLiteral("previewImage"));
    auto *scene = new QGraphicsScene(this);
    _item = scene->addPixmap(QPixmap::fromImage(image));
    _item->setTransformationMode(Qt::SmoothTransformation);
    setScene(scene);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::SmoothPixmapTransform);
}

double ImageView::zoom() const { return transform().m11(); }

double ImageView::fitZoom() const
{
    const QRectF bounds = _item->boundingRect();
    if (bounds.isEmpty() || viewport()->width() < 1 || viewport()->height() < 1)
        return 1.0;
    // The 1.0 keeps a small image at its own size. A 2000 x 1000 image in an 800 x 600 viewport
    // gives the least of 1, 0.4 and 0.6, so 0.4.
    return std::min({1.0, viewport()->width() / bounds.width(), viewport()->height() / bounds.height()});
}

void ImageView::setZoom(double factor)
{
    const double limited = std::clamp(factor, std::min(fitZoom(), 1.0), maxZoom);
    setTransform(QTransform::fromScale(limited, limited));
    _fitted = false;
}

void ImageView::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return QGraphicsView::wheelEvent(event);
    // A power makes equal turns up and down cancel out, short of the limits: a delta of 120
    // multiplies the zoom by about 1.2 and -120 divides it by the same.
    setZoom(zoom() * std::pow(1.0015, delta));
    event->accept();
}

void ImageView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    if (_fitted) {
        const double fit = fitZoom();
        setTransform(QTransform::fromScale(fit, fit));
    }
}
