#pragma once

#include <QColor>
#include <QFrame>
#include <QTimer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

// A block across the width on a tint of one meaning; the dark theme takes a darker tint of it.
class TintBox : public QFrame {
    Q_OBJECT
public:
    enum class Tone { info, warning, danger, success, neutral, panel };
    explicit TintBox(Tone tone, QWidget *parent = nullptr);
    void setTone(Tone tone);
    Tone tone() const { return _tone; }
    // The text colour that goes with the tone in the theme in effect.
    QColor ink() const;
    static QColor inkOf(Tone tone, bool dark);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tone _tone;
};

// A small turning circle; it turns only while shown.
class SmallSpinner : public QWidget {
    Q_OBJECT
public:
    explicit SmallSpinner(QWidget *parent = nullptr, int size = 14);
    QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer _timer;
    int _angle = 0;
    int _size;
};

// A word-wrapped label that takes its height for the width it gets.
QLabel *wrappedLabel(const QString &text, QWidget *parent);
// A button with its look ("filled", "tonal", "text" or "" for outlined) and object name.
QPushButton *styledButton(const QString &text, const QString &variant, const QString &name, QWidget *parent);
// The row of a block: the margin at its sides, half of it above and below.
QHBoxLayout *blockRow(QWidget *block, int margin = 0);
// Colours a label's text by its own sheet.
void setLabelInk(QLabel *label, const QColor &colour);
