#pragma once

#include "ui_kit/document.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QPainter;

// One laid-out piece of a prototype screen: a node's box, or a piece inside it (a menu entry, a text,
// a comment bubble). Pieces are kept in paint order; a piece paints after its node.
struct MockupBox {
    enum class Kind { node, entry, shape, text, bubble };
    Kind kind = Kind::node;
    QRectF rect;
    QString nodeId;
    QString type; // the node's type; for a piece, its node's
    QString link; // a menu entry's screen
    int parent = -1; // the box of the enclosing node; -1 for the root
    // What it paints.
    QColor fill = Qt::transparent;
    QColor border = Qt::transparent;
    qreal borderWidth = 0;
    qreal radius = 0;
    bool ellipse = false;
    QString text;
    QColor color;
    int pixelSize = 14;
    int weight = 400;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    QPolygonF path; // a drawn glyph (chevron, house, circle), filled with `color`
    bool stroke = false; // `path` is an open line, `borderWidth` wide in `color`
    bool roundTop = false; // only the top corners take `radius`
    bool pie = false; // the chart's disc: a sweep from 3 o'clock, clockwise
    qreal arc = 0; // a progress circle's filled share of the turn, in degrees from 12 o'clock
    QColor shadow = Qt::transparent;
    qreal shadowBlur = 0;
    qreal shadowOffset = 0; // downwards
    qreal opacity = 1;
    bool wrap = false;
    // A Material icon: `text` is its name, drawn in the filled or the outlined face.
    enum class Face { none, filled, outlined };
    Face face = Face::none;
};

// Draws the node tree of one prototype screen: lays it out once into boxes for a width, paints them
// with QPainter and hit-tests them, innermost and topmost first. Taps follow the rules of the view,
// pin and edit modes through the callbacks given.
class MockupRenderer {
public:
    QString platform = QStringLiteral("web");
    std::function<void(const QString &screenId)> onNavigate;
    std::function<void(const QString &nodeId)> onSelect; // edit mode
    QString selectedId;
    std::function<void(const QString &nodeId)> onPlacePin;
    std::function<void(const QString &nodeId)> onCommentTap;
    std::function<void(const QString &nodeId)> onNodeDoubleTap;
    QString highlightId;
    QHash<QString, QStringList> comments;
    QFont font; // the ambient text style

    bool isIOS() const { return platform == QStringLiteral("ios"); }
    bool isAndroid() const { return platform == QStringLiteral("android"); }
    bool isMobile() const { return isIOS() || isAndroid(); }
    bool editing() const { return bool(onSelect); }
    bool pinning() const { return !onSelect && bool(onPlacePin); }

    // The boxes of the tree at this width, in paint order; the root's first.
    std::vector<MockupBox> layout(const MockupNode &root, qreal width) const;
    // `highlight` is the opacity of the highlight's frame now; only boxes meeting `exposed` are painted.
    void paint(QPainter &painter, const std::vector<MockupBox> &boxes, qreal highlight = 1, QRectF exposed = {}) const;

    // The box a tap or double tap at `at` goes to, or -1; and the gesture carried out.
    int tapTarget(const std::vector<MockupBox> &boxes, QPointF at) const;
    int doubleTapTarget(const std::vector<MockupBox> &boxes, QPointF at) const;
    bool tap(const std::vector<MockupBox> &boxes, QPointF at) const;
    bool doubleTap(const std::vector<MockupBox> &boxes, QPointF at) const;
    // Whether the hand cursor shows over `at`.
    bool handAt(const std::vector<MockupBox> &boxes, QPointF at) const;

    static QString warningText(const QString &type);
    // A soft shadow under a rounded box: a few widening layers that together reach the colour's strength.
    static void paintShadow(QPainter &painter, QRectF rect, qreal radius, QColor colour, qreal blur, qreal offset, bool ellipse = false);
    // The opacity of the highlight's frame `ms` after it appeared: full for 4 s, gone after 5 s.
    static qreal highlightOpacity(int ms);
    static constexpr int highlightMs = 5000;

    // The drawings' own palette; `ink` is the default text colour.
    static const QColor accent, muted, line, placeholder, imageFill, danger, success, warning, iosBar, iosBackground, ink;

private:
    struct Builder;
    static qreal _gap(const QString &name);
    bool tappable(const MockupBox &box) const;
    bool doubleTappable(const MockupBox &box) const;
};

// The Material Icons faces of the drawings, loaded from the module's resources once: their family
// names, empty where a face could not be loaded.
struct MockupIconFonts {
    QString filled;
    QString outlined;
    static const MockupIconFonts &get();
};
