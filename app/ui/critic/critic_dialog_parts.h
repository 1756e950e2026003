#pragma once

#include <QColor>
#include <QFrame>
#include <QStringList>

#include <functional>

class QLabel;
class QWidget;

// Small pieces of the critic dialog's blocks.
namespace criticparts {

// Muted text that follows the theme.
QLabel *mutedText(const QString &text, QWidget *parent, int pixels, bool wrap = true);
QLabel *boldText(const QString &text, QWidget *parent, int pixels);
// A red-tinted box with the text in red, selectable.
QWidget *redNote(const QString &text, QWidget *parent);
// Nothing for an empty list; else the bold title and "• " and each item, selectable.
QWidget *listBlock(const QString &title, const QStringList &items, QWidget *parent);

// A rounded panel tinted with a colour of the theme at `alpha`, optionally bordered with it.
class TintedPanel : public QFrame {
public:
    using Colour = std::function<QColor(const QWidget *)>;
    TintedPanel(Colour colour, double alpha, QWidget *parent, double borderAlpha = 0);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Colour _colour;
    double _alpha;
    double _borderAlpha;
};

} // namespace criticparts
