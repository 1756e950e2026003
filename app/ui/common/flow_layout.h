#pragma once

#include <QLayout>
#include <QList>

class QPushButton;

// Lays its items out left to right and wraps to a new row when the width runs out; a last item
// that would stand alone under a row of three or more takes the one before it along.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem *itemAt(int index) const override { return _items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    // Each item in the middle of its row's height (a label beside a taller button), not at its top.
    void setCentred(bool centred) { _centred = centred; }

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> _items;
    int _gap;
    bool _centred = false;
};

// The buttons in a wrapping row 8 px apart, `top` px below what is above it.
QWidget *flowRow(const QList<QPushButton *> &buttons, QWidget *parent, int top = 0);
