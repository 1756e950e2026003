#pragma once

#include <QWidget>

// A one-pixel line in the theme's border colour, horizontal or vertical.
class Divider : public QWidget {
public:
    explicit Divider(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
