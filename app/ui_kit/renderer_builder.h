#pragma once

// The renderer's layout pass, shared by its files: the frame and the layout and navigation types in
// renderer.cpp, the input and button types in renderer_inputs.cpp, the data, feedback and content types
// in renderer_content.cpp.

#include "ui_kit/renderer.h"

#include <QSizeF>

#include <optional>
#include <vector>

struct MockupRenderer::Builder {
    const MockupRenderer &r;
    std::vector<MockupBox> &out;
    std::vector<MockupBox> bubbles;
    qreal limit = 0; // the right edge of the node being laid out: no text runs past it

    // Pieces, each owned by the box `owner`.
    QFont fontOf(int px, int weight) const;
    QSizeF textSize(const QString &text, int px, int weight) const;
    qreal lineHeight(int px, int weight = 400) const { return textSize(QStringLiteral("Ag"), px, weight).height(); }
    int add(MockupBox box);
    MockupBox piece(int owner, MockupBox::Kind kind) const;
    // A one-line text at (x, y), `width` wide or as wide as it is, cut short with "…" where it would pass
    // `limit`; its height.
    qreal text(int owner, const QString &value, qreal x, qreal y, int px, int weight, QColor color, qreal width = -1,
               Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
    // A text that wraps within `width`; its height.
    qreal wrapped(int owner, const QString &value, qreal x, qreal y, int px, int weight, QColor color, qreal width);
    int shape(int owner, QRectF rect, QColor fill, QColor border = Qt::transparent, qreal radius = 0, bool ellipse = false);
    void icon(int owner, const QString &name, bool outlined, QRectF rect, int px, QColor color);
    void glyph(int owner, QPolygonF path, QColor color);
    void shadow(int box, QColor colour, qreal blur, qreal offset = 0);
    // The iOS glyphs, as paths in a square of `size` at `at`.
    static QPolygonF chevron(QPointF at, qreal size, bool left);
    static QPolygonF house(QPointF at, qreal size);

    // The frame (renderer.cpp).
    qreal build(const MockupNode &node, qreal x, qreal y, qreal width, int parent);
    void _commentBubble(int owner, const QStringList &notes);
    qreal _children(const MockupNode &node, int at, qreal x, qreal y, qreal width, qreal after, qreal between = 0);
    qreal _menuItem(int owner, const MockupNode &node, int i, const QString &label, qreal x, qreal y, int px, int weight, QColor linked,
                    QColor plain, qreal width = -1);
    static QString _linkAt(const MockupNode &node, int index);
    // The width a node takes where its container lets it keep its own, at most `available`.
    qreal natural(const MockupNode &node, qreal available) const;
    qreal _body(const MockupNode &node, int at, qreal x, qreal y, qreal width);
    qreal row(const MockupNode &node, int at, qreal x, qreal y, qreal width);
    // Each group lays out its own types and gives nothing for any other.
    std::optional<qreal> layoutTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width);
    std::optional<qreal> _frameTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width);
    std::optional<qreal> _containerTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width);
    std::optional<qreal> _navigationTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width);

    // The input and button types (renderer_inputs.cpp).
    std::optional<qreal> inputTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width);
    std::optional<qreal> _fieldTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width);
    std::optional<qreal> _choiceTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width);
    std::optional<qreal> _switchTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width);
    std::optional<qreal> _buttonTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width);
    qreal fieldLabel(int at, const MockupNode &node, qreal x, qreal y, bool required = false);
    // A button's colours without a handler: the seed's, so "danger" stays red and the rest accent.
    struct ButtonLook {
        QColor fill, content, edge;
    };
    static ButtonLook _enabledLook(const QString &variant);
    // A button of the variant at (x, y), as wide as its label or `width` when that is given; its size.
    QSizeF button(int at, const QString &label, bool plus, const QString &variant, bool enabled, qreal x, qreal y, qreal width = -1);
    qreal buttonWidth(const QString &label, bool plus, const QString &variant) const;

    // The data, feedback and content types (renderer_content.cpp).
    std::optional<qreal> contentTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width);
    std::optional<qreal> _collectionTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width);
    std::optional<qreal> _feedbackTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width);
    std::optional<qreal> _displayTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width);
    void _chartBody(int at, const QString &kind, QRectF body);
    static int headingSize(const QString &level);
};
