#pragma once

#include "ui_kit/document.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QPolygonF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

// The screens of one prototype as boxes on a grid and the transitions between them as curved arrows.
// One painted widget with its own pan and zoom: the drawing keeps its size, so panning a map of many
// screens lays out nothing.
class ScreensMap : public QWidget {
    Q_OBJECT
public:
    struct Edge {
        QString from;
        QString to;
        QString label;
        bool operator==(const Edge &) const = default;
    };
    // The drawing in its own points: the grid, the box of every screen and the transitions by pair.
    struct Layout {
        int columns = 0;
        int rows = 0;
        QSizeF size;
        QHash<QString, QPointF> positions; // top-left point of each box, by screen id
        QList<QPair<QString, QStringList>> groups; // "from→to" and its labels, in the order found
    };
    // One drawn transition pair.
    struct Curve {
        QPointF start;
        QPointF control;
        QPointF end;
        QPolygonF arrow;
        QString label; // before eliding
    };

    static constexpr qreal boxWidth = 180;
    static constexpr qreal boxHeight = 66;
    static constexpr qreal minZoom = 0.3;
    static constexpr qreal maxZoom = 2.5;
    static constexpr qreal freeMargin = 200;

    explicit ScreensMap(QWidget *parent = nullptr);

    void setDocument(std::shared_ptr<const MockupDoc> document);
    // Called with the screen's id when its box is tapped.
    std::function<void(const QString &screenId)> onOpen;
    // The object name the host finds the drawing by, to capture it.
    void setCaptureKey(const QString &key) { setObjectName(key); }

    static QList<Edge> edgesOf(const MockupDoc &document);
    static QString _labelOf(const MockupNode &node);
    static Layout layoutOf(const MockupDoc &document);
    static QList<Curve> curvesOf(const Layout &layout);
    static QString groupLabel(const QStringList &labels);
    static QPointF _clipToNode(QPointF centre, QPointF direction);

    const Layout &layout() const { return _layout; }
    qreal zoom() const { return _zoom; }
    QPointF pan() const { return _pan; }
    // Zooms around a point of the widget, within the bounds.
    void zoomAt(qreal zoom, QPointF anchor);
    void panBy(QPointF delta);
    // The screen whose box is under a point of the widget, or empty.
    QString screenAt(QPointF point) const;
    QPointF toWidget(QPointF drawing) const { return drawing * _zoom + _pan; }
    // The whole drawing at its own size, whatever the view shows; empty when there are no screens.
    QImage drawing(qreal pixelRatio) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void paintDrawing(QPainter &painter) const;
    void clampPan();

    std::shared_ptr<const MockupDoc> _document;
    Layout _layout;
    QList<Curve> _curves;
    qreal _zoom = 1;
    QPointF _pan;
    QPointF _pressAt;
    QPointF _lastAt;
    bool _pressed = false;
    bool _dragged = false;
    QLabel *_empty = nullptr;
};
