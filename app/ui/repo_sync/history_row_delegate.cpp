/*
 * Draws fixed-height history rows from the model's roles and turns mouse releases into signals
 * that carry the row number. Painting, clicking and the tooltip all take the button's place from
 * switchRect, so what is drawn and what reacts stay together. A row without a switch role reads as
 * noSwitch, because a missing value converts to 0, and its text then takes the button's space too.
 */
#include "ui/repo_sync/history_row_delegate.h"

#include "core/trelk_tokens.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"
#include "ui/common/text_elide.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {

constexpr int rowHeight = 64;
constexpr int historyIconSize = 20;
constexpr int padding = 10;

} // namespace

// A 28-pixel square, centred vertically. For a row at (0, 0) of 400 by 64, right() is 399, so the
// square starts at x = 399 - 10 - 28 = 361 and y = (64 - 28) / 2 = 18.
QRect HistoryRowDelegate::switchRect(const QRect &row)
{
    return QRect(row.right() - padding - 28, row.top() + (row.height() - 28) / 2, 28, 28);
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), rowHeight};
}

void HistoryRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TrelkTokens tokens = TrelkTokens::of(option.palette);
    painter->save();
    const QRect row = option.rect;
    const bool tappable = index.data(tappableRole).toBool();
    if (tappable && (option.state & QStyle::State_MouseOver))
        painter->fillRect(row, tokens.fill());
    painter->setPen(tokens.border());
    painter->drawLine(row.bottomLeft(), row.bottomRight());

    const auto icon = TrelkIcon(index.data(iconRole).toInt());
    painter->drawPixmap(row.left() + padding, row.top() + 12, trelkPixmap(icon, historyIconSize, tokens.muted(), painter->device()->devicePixelRatioF()));

    const int sw = index.data(switchRole).toInt();
    const int left = row.left() + padding + historyIconSize + 10;
    // In that 400-pixel row the text runs from 40 to 389 without a switch, and to 361 - 8 = 353
    // with one.
    const int right = sw == noSwitch ? row.right() - padding : switchRect(row).left() - 8;
    QFont titleFont = option.font;
    const QString title = elideLines(index.data(titleRole).toString(), titleFont, right - left, 2);
    const QFontMetrics titleMetrics(titleFont);
    painter->setFont(titleFont);
    painter->setPen(tokens.mainText());
    painter->drawText(QRect(left, row.top() + 8, right - left, titleMetrics.height() * 2), Qt::AlignLeft | Qt::AlignTop, title);

    QFont small = option.font;
    // pixelSize() is -1 for a font sized in points; such a font is left at its size.
    if (small.pixelSize() > 0)
        small.setPixelSize(small.pixelSize() - 1);
    const QFontMetrics smallMetrics(small);
    painter->setFont(small);
    painter->setPen(tokens.muted());
    const QString subtitle = smallMetrics.elidedText(index.data(subtitleRole).toString(), Qt::ElideRight, right - left);
    painter->drawText(QRect(left, row.bottom() - 6 - smallMetrics.height(), right - left, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      subtitle);

    if (sw != noSwitch) {
        const QRect button = switchRect(row);
        const bool here = sw == current;
        if (here) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(tokens.accentSoft());
            painter->drawRoundedRect(button, 6, 6);
        }
        painter->drawPixmap(button.adjusted(4, 4, -4, -4),
                            trelkPixmap(TrelkIcon::Restore, 20, here ? tokens.accent() : tokens.muted(), painter->device()->devicePixelRatioF()));
    }
    painter->restore();
}

bool HistoryRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const int sw = index.data(switchRole).toInt();
    // Tested before the row itself, so a click on the button never also opens the row, even when
    // the button is the inactive one of the current commit.
    if (sw != noSwitch && switchRect(option.rect).contains(mouse->position().toPoint())) {
        // The folder's own commit: the highlighted button does nothing.
        if (sw == switchable)
            Q_EMIT switchClicked(index.row());
        return true;
    }
    if (index.data(tappableRole).toBool())
        Q_EMIT rowClicked(index.row());
    return true;
}

bool HistoryRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && index.data(switchRole).toInt() != noSwitch && switchRect(option.rect).contains(event->pos())) {
        showPlainToolTip(event->globalPos(), QStringLiteral("Переключить папку на этот коммит"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
