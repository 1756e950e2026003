#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

// A rounded box painted in a colour read at every paint, so it follows a theme switch with no sheet of
// its own (a sheet would stop the theme's palette reaching the markdown inside).
class YulviPanel : public QWidget {
public:
    YulviPanel(std::function<QColor()> colour, int radius, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QColor()> _colour;
    int _radius;
};
