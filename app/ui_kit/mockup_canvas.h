#pragma once

#include "ui_kit/renderer.h"

#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <vector>

// Shows one screen of a prototype through `MockupRenderer`: lays the tree out when the document, the
// renderer or the width changes (never while painting), paints the cached boxes and turns clicks into
// the renderer's taps. The highlighted node's frame fades with one animation that stops when it is out.
class MockupCanvas : public QWidget {
    Q_OBJECT
public:
    explicit MockupCanvas(QWidget *parent = nullptr);
    ~MockupCanvas() override;

    // The tree is copied; the canvas keeps no reference into a document.
    void setRoot(MockupNode root);
    void setRenderer(MockupRenderer renderer);
    // Both at once, laid out once.
    void setScreen(MockupNode root, MockupRenderer renderer);
    // Clips the drawing to rounded corners, anti-aliased: the bottom ones, and the top ones when `top`.
    void setCorners(qreal radius, bool top);
    const MockupRenderer &renderer() const { return _renderer; }
    const std::vector<MockupBox> &boxes() const { return _boxes; }
    // The fading highlight's animation while one runs; none otherwise.
    QVariantAnimation *highlight() const { return _fade; }
    qreal highlightOpacity() const;

    // Lays the tree out for `width` unless it already is; the drawing's height.
    int layOutFor(int width);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void relayout();
    void restartHighlight();
    void cornerPaths();

    MockupNode _root{QString(), QStringLiteral("page")};
    MockupRenderer _renderer;
    std::vector<MockupBox> _boxes;
    qreal _laidOutWidth = -1;
    QPointer<QVariantAnimation> _fade;
    bool _faded = false; // the highlight ran to its end and stays transparent
    qreal _cornerRadius = 0;
    bool _topCorners = false;
    QPainterPath _shape; // what shows of the drawing, in the canvas's coordinates
};
