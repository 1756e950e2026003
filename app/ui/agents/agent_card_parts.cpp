/*
 * Paints the frame and the icon of the cards. Both widgets store just a role (a tone or a colour
 * name) and look the real colour up from the palette in paintEvent, so a repaint is enough to
 * follow a new theme.
 */
#include "ui/agents/agent_card_parts.h"

#include "core/trelk_tokens.h"

#include <QPainter>

AgentCardFrame::AgentCardFrame(Tone tone, QWidget *parent)
    : QFrame(parent)
    , _tone(tone)
{
}

void AgentCardFrame::paintEvent(QPaintEvent *)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QColor fill = tokens.raised();
    QColor edge = tokens.border();
    if (_tone == Tone::warning) {
        edge = TrelkTokens::warning();
        fill = tokens.surface();
        QColor tint = TrelkTokens::warning();
        tint.setAlphaF(tokens.isDark ? 0.12 : 0.08);
        // The tint is mostly transparent, so the surface colour goes down first and the shared
        // code below lays the tint and edge over it. This painter ends with the block, before the
        // second one opens on the same widget.
        QPainter base(this);
        base.setRenderHint(QPainter::Antialiasing);
        base.setPen(Qt::NoPen);
        base.setBrush(fill);
        base.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        fill = tint;
    } else if (_tone == Tone::accent) {
        fill = tokens.accentSoft();
        edge = tokens.accentSoft();
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    // The half-pixel inset keeps the 1 px edge inside the widget: at width 100 the path runs from
    // 0.5 to 99.5 and its stroke covers 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

CardIcon::CardIcon(TrelkIcon icon, Colour colour, int size, QWidget *parent)
    : QWidget(parent)
    , _icon(icon)
    , _colour(colour)
    , _size(size)
{
    setFixedSize(size, size);
}

void CardIcon::set(TrelkIcon icon, Colour colour)
{
    _icon = icon;
    _colour = colour;
    update();
}

void CardIcon::paintEvent(QPaintEvent *)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QColor colour = tokens.muted();
    switch (_colour) {
    case Colour::muted: break;
    case Colour::accent: colour = tokens.accent(); break;
    case Colour::warning: colour = tokens.legible(TrelkTokens::warning()); break;
    case Colour::danger: colour = tokens.dangerText(); break;
    case Colour::success: colour = tokens.legible(TrelkTokens::success()); break;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, trelkPixmap(_icon, _size, colour, devicePixelRatioF()));
}
