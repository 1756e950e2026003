#pragma once

#include <QGraphicsView>
#include <QImage>

class QGraphicsPixmapItem;

// One image, centred, fitted to the view at first; the wheel zooms (up to eight times its own size)
// and dragging pans.
class ImageView : public QGraphicsView {
    Q_OBJECT
public:
    explicit ImageView(const QImage &image, QWidget *parent = nullptr);

    double zoom() const;
    // Sets the zoom, kept between fitting the view and eight times the image's size.
    void setZoom(double factor);

    static constexpr double maxZoom = 8.0;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double fitZoom() const;

    QGraphicsPixmapItem *_item;
    bool _fitted = true;
};
