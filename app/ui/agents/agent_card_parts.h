#pragma once

#include "ui/common/icons.h"

#include <QFrame>
#include <QWidget>

// The rounded panel of the cards above a coding chat, drawn from the theme in effect.
class AgentCardFrame : public QFrame {
    Q_OBJECT
public:
    enum class Tone { plain, warning, accent };
    explicit AgentCardFrame(Tone tone = Tone::plain, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tone _tone;
};

// A line icon in a colour of the theme in effect, repainted when the theme changes.
class CardIcon : public QWidget {
    Q_OBJECT
public:
    enum class Colour { muted, accent, warning, danger, success };
    CardIcon(TrelkIcon icon, Colour colour, int size = 20, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {_size, _size}; }
    void set(TrelkIcon icon, Colour colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TrelkIcon _icon;
    Colour _colour;
    int _size;
};
