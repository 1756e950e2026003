/*
 * Draws the tinted card that other interview widgets build on, and makes the icon and section
 * title used beside it. Callers put their content into the card's column, while the background is
 * painted underneath from the current palette and tint.
 */
#include "ui/interviews/interview_widgets.h"

#include "core/trelk_tokens.h"
#include "ui/common/app_style.h"
#include "ui/common/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

// Constructed on `this`, the column becomes the card's own layout, so Qt deletes it along with the
// card.
InterviewCard::InterviewCard(Tint tint, QWidget *parent) : QFrame(parent), _tint(tint), _column(new QVBoxLayout(this))
{
    _column->setContentsMargins(14, 12, 14, 12);
    _column->setSpacing(8);
}

void InterviewCard::setTint(Tint tint)
{
    if (_tint == tint)
        return;
    _tint = tint;
    update();
}

// Colours are worked out on each paint and not stored, so a new palette or tint needs only a
// repaint.
void InterviewCard::paintEvent(QPaintEvent *)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QColor fill = tokens.raised();
    QColor edge = tokens.border();
    switch (_tint) {
    case Tint::plain:
        break;
    case Tint::soft:
        fill = tokens.isDark ? tokens.fill().darker(115) : tokens.fill();
        edge = fill;
        break;
    case Tint::accent:
        fill = tokens.accentSoft();
        edge = tokens.accent();
        break;
    case Tint::danger: {
        QColor red = TrelkTokens::danger();
        // Nearly transparent, the fill takes on the colour behind the card and stays readable in
        // light and dark themes.
        red.setAlphaF(0.06);
        fill = red;
        edge = TrelkTokens::danger();
        edge.setAlphaF(0.4);
        break;
    }
    case Tint::tertiary:
        fill = tokens.isDark ? QColor(0x3A, 0x2F, 0x4A) : QColor(0xF3, 0xEC, 0xFA);
        edge = fill;
        break;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the edge inside the
    // widget: at width 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

QLabel *interviewIcon(TrelkIcon icon, int pixels, QWidget *parent, QColor colour)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // A default-constructed QColor is invalid, which is how an omitted colour is recognised. The
    // choice is drawn into the pixmap and stays as it was at creation.
    if (!colour.isValid())
        colour = TrelkTokens::current().muted();
    label->setPixmap(trelkPixmap(icon, pixels, colour));
    label->setFixedSize(pixels, pixels);
    return label;
}

QWidget *interviewSectionTitle(const QString &text, TrelkIcon icon, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 4);
    layout->setSpacing(6);
    layout->addWidget(interviewIcon(icon, 18, row));
    QLabel *title = plainLabel(text, 15, row, false);
    title->setObjectName(QStringLiteral("interview.section"));
    title->setFont(sizedFont(title->font(), 15, QFont::DemiBold));
    layout->addWidget(title, 1);
    return row;
}
