#pragma once

#include "core/mermaid_diagram.h"

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QTextLayout;
struct TrelkTheme;

// The colours of one diagram, from the theme's colour scheme.
struct DiagramPalette {
    QColor nodeFill;
    QColor nodeStroke;
    QColor text;
    QColor line;
    QColor noteFill;
    QColor surface;

    static DiagramPalette of(const TrelkTheme &theme);
};

// A text laid out once for the layout's measurements and kept for painting.
struct DiagramText {
    std::shared_ptr<QTextLayout> layout;
    QSizeF size;
};

struct DiagramBox {
    QRectF rect;
    DiagramText text;
    NodeShape shape = NodeShape::rect;
    QColor fill;
};

struct DiagramLink {
    QPointF from;
    QPointF to;
    bool dashed = false;
    bool thick = false;
    bool arrow = false;
    std::optional<DiagramText> label;
    std::optional<QRectF> loop;
};

// A complete layout: what the painter draws, in logical pixels.
struct DiagramPainting {
    QSizeF size;
    std::vector<DiagramBox> boxes;
    std::vector<DiagramLink> links;
    std::vector<QLineF> lifelines;
    DiagramPalette palette;
};

// Text styles of the diagrams over the given base font (its family is kept).
struct DiagramStyles {
    QFont box;
    QFont label;
    static DiagramStyles over(const QFont &base);
};

DiagramPainting layoutFlow(const MermaidDiagram &diagram, const DiagramStyles &styles, const DiagramPalette &palette);
DiagramPainting layoutSequence(const MermaidDiagram &diagram, const DiagramStyles &styles,
                               const DiagramPalette &palette);
// Where the ray from the rectangle's centre towards the point leaves the rectangle.
QPointF edgePoint(const QRectF &rect, const QPointF &towards);
void paintDiagram(QPainter &painter, const DiagramPainting &painting);

// One mermaid block: the diagram drawn once into a cached picture, or its source when it cannot be drawn.
class MermaidView : public QWidget {
    Q_OBJECT
public:
    explicit MermaidView(const QString &source, QWidget *parent = nullptr);

    // Null for the fallback view.
    const DiagramPainting *painting() const;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    QString _source;
    MermaidDiagram _diagram;
    std::shared_ptr<const DiagramPainting> _painting;
    QWidget *_content = nullptr;
};
