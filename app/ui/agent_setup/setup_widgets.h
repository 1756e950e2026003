#pragma once

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QLabel;
class QTimer;
class QVBoxLayout;

// The accent colours of the agent setup's screens: each carries a state.
namespace setupColours {
inline const QColor green = QColor(0x2A, 0x9D, 0x67); // done, ready
inline const QColor blue = QColor(0x1B, 0x56, 0xCA);  // current step, sign-in box, recommended Git
inline const QColor amber = QColor(0xD7, 0x96, 0x28); // advice and warnings, required Git, not found
inline const QColor red = QColor(0xBE, 0x22, 0x2A);   // errors
} // namespace setupColours

// A turning progress circle of a fixed size in the accent colour; it turns only while shown.
class SetupSpinner : public QWidget {
    Q_OBJECT
public:
    explicit SetupSpinner(int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *_turn;
    int _angle = 0;
};

// A full-width box in one accent colour (8 % fill, a thin border at 40 %, radius 8) with a gap
// above it and 10 pixels inside; its content goes into `column()`.
class SetupBox : public QFrame {
    Q_OBJECT
public:
    explicit SetupBox(const QColor &accent, QWidget *parent = nullptr, int gapAbove = 8, int gapBelow = 0);

    void setAccent(const QColor &accent);
    QColor accent() const { return _accent; }
    QVBoxLayout *column() const { return _column; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _accent;
    QVBoxLayout *_column;
    int _gapAbove;
    int _gapBelow;
};

// A word-wrapped plain-text label of that pixel size.
QLabel *setupLabel(const QString &text, int pixels, QWidget *parent);
// Its text colour, made legible on the widget's surface in the theme in effect.
void setLabelColour(QLabel *label, const QColor &colour);
// A small turning circle as a button's icon while `on`, else the given icon.
class SpinningIcon : public QObject {
    Q_OBJECT
public:
    explicit SpinningIcon(QAbstractButton *button);
    void set(bool spinning, const QIcon &still, const QColor &colour);

private:
    void paint();

    QPointer<QAbstractButton> _button;
    QTimer *_turn;
    QColor _colour;
    int _angle = 0;
};
