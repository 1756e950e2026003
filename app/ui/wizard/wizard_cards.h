#pragma once

#include "core/json.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class LinesLabel;
class QVBoxLayout;
class SmallSpinner;

// The wizard's small views, shared by its blocks.
namespace wizard {

// The state colours of the grid and the gate.
inline const QColor done{0x2A, 0x9D, 0x67};
inline const QColor current{0x1B, 0x56, 0xCA};
inline const QColor other{0x62, 0x6A, 0x75};
inline const QColor waiting{0xBE, 0x22, 0x2A};
inline const QColor warning{0xD7, 0x96, 0x28};

QColor stateColour(const QString &state);

// A text from the platform as a label shows it: at most a few thousand characters, so a huge one never
// holds up the screen.
QString shown(const QString &text);

// The wizard's panel: its children in a column, 14 px inside, 12 px corners, a 1 px border.
class Card : public QFrame {
public:
    explicit Card(QWidget *parent = nullptr);
    QVBoxLayout *column() const { return _column; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *_column;
};

// A block's title: bold, 16 px, 4 px above what follows.
QLabel *title(const QString &text, QWidget *parent);

// A pill-shaped label: the text at 12 px in the colour, on the colour at 12 %.
class Chip : public QLabel {
public:
    Chip(const QString &text, QColor colour, QWidget *parent = nullptr);
    void setColour(QColor colour);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    QColor _colour;
};

// A red pill with a count in white; its number is its accessible name.
class CountBadge : public QWidget {
public:
    explicit CountBadge(QWidget *parent = nullptr);
    void setCount(int count);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
};

// One stage in the grid; the whole card is tappable.
class PhaseCard : public QFrame {
public:
    PhaseCard(std::function<void()> tapped, QWidget *parent = nullptr);
    void setPhase(const Json &stage, bool team, const QStringList &working, int waitingChanges, bool selected);
    bool selected() const { return _selected; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    std::function<void()> _tapped;
    QString _state;
    bool _selected = false;
    bool _working = false;
    QLabel *_head;
    SmallSpinner *_spinner;
    CountBadge *_badge;
    LinesLabel *_second;
    QLabel *_actor;
};

// Equal columns of equal width with 8 px between them in both directions; the number of columns
// follows the width (wizardColumns).
class PhaseGridLayout : public QLayout {
public:
    explicit PhaseGridLayout(QWidget *parent = nullptr);
    ~PhaseGridLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem *itemAt(int index) const override { return _items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    // The columns of the last arrangement.
    int columns() const { return _columns; }

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> _items;
    mutable int _columns = 0;
};

} // namespace wizard
