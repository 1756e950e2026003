#pragma once

#include "ui_kit/document.h"
#include "ui_kit/renderer.h"

#include <QAbstractButton>

#include <vector>

// The picture of a prototype's first screen in the details: laid out at its device's width once,
// drawn scaled into a small phone or web frame; the whole picture is one button.
class FirstScreenPreview : public QAbstractButton {
    Q_OBJECT
public:
    explicit FirstScreenPreview(QWidget *parent = nullptr);

    // Lays the screen out again only when it changed.
    void setScreen(const MockupScreen &screen);
    QSize sizeHint() const override { return _frame; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Json _shown;
    MockupRenderer _renderer;
    std::vector<MockupBox> _boxes;
    qreal _layoutWidth = 390;
    qreal _radius = 18;
    QSize _frame{220, 420};
};
