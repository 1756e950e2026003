/*
 * Small label and panel builders shared by the critic dialog's blocks. Colours are passed as
 * functions of the widget rather than as fixed values, and each returned widget belongs to the
 * parent it was given.
 */
#include "ui/critic/critic_dialog_parts.h"

#include "core/trelk_tokens.h"
#include "ui/common/plain_label.h"
#include "ui/critic/critic_card.h"

#include <QPainter>
#include <QVBoxLayout>

namespace criticparts {

QLabel *mutedText(const QString &text, QWidget *parent, int pixels, bool wrap)
{
    auto *shown = new CriticText(text, [](const QWidget *at) { return TrelkTokens::of(at->palette()).muted(); }, pixels, false, parent);
    shown->setWordWrap(wrap);
    return shown;
}

QLabel *boldText(const QString &text, QWidget *parent, int pixels)
{
    QLabel *shown = plainLabel(text, pixels, parent);
    // The bold font is derived from the label's own font, so its family is kept.
    shown->setFont(sizedFont(shown->font(), pixels, QFont::Bold));
    return shown;
}

QWidget *redNote(const QString &text, QWidget *parent)
{
    auto *box = new TintedPanel([](const QWidget *) { return criticcolour::red(); }, 0.08, parent, 0.4);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(10, 8, 10, 8);
    auto *shown = new CriticText(text, [](const QWidget *) { return criticcolour::red(); }, 13, false, box);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(shown);
    return box;
}

// Callers must test the result before adding it to a layout, as _head does.
QWidget *listBlock(const QString &title, const QStringList &items, QWidget *parent)
{
    if (items.isEmpty())
        return nullptr;
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(boldText(title, block, 14));
    for (const QString &item : items) {
        QLabel *line = plainLabel(QStringLiteral("• ") + item, 14, block);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(line);
    }
    return block;
}

TintedPanel::TintedPanel(Colour colour, double alpha, QWidget *parent, double borderAlpha)
    : QFrame(parent), _colour(std::move(colour)), _alpha(alpha), _borderAlpha(borderAlpha)
{
}

// Paints over the frame's own drawing. The colour is asked for at each paint, so a theme change
// needs only a repaint.
void TintedPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = _colour(this);
    fill.setAlphaF(_alpha);
    if (_borderAlpha > 0) {
        QColor border = _colour(this);
        border.setAlphaF(_borderAlpha);
        painter.setPen(QPen(border, 1));
    } else {
        painter.setPen(Qt::NoPen);
    }
    painter.setBrush(fill);
    // The half-pixel inset keeps the one-pixel border inside the widget: at a width of 100 the
    // outline runs from 0.5 to 99.5, so the pen covers 0 to 1 and 99 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace criticparts
