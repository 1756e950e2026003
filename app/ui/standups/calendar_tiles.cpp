/*
 * Paints calendar items as narrow chips or taller rows, and runs the flows that open a day or a
 * single item. Both painters lay a line out from left to right: each drawLine call returns the x
 * where its text ended, and the next part starts from there. CalRowTile wraps paintRow in a
 * clickable widget, and _openDay stacks such tiles in a dialog and hands the clicked item back to
 * its caller. _open then shows a meeting in a dialog or a task on a pushed page.
 */
#include "ui/standups/calendar_tiles.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/standups/calendar_icons.h"
#include "ui/standups/standup_meeting_dialog.h"
#include "ui/standups/standup_rows.h"
#include "ui/standups/team_task_screen.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace standups {

namespace {

QColor faded(QColor colour, double opacity)
{
    colour.setAlphaF(float(opacity));
    return colour;
}

// The tile's body: the colour at a low opacity and a 3 px bar of it on the left.
void paintBody(QPainter &painter, const QRectF &body, const QColor &colour, double radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(body, radius, radius);
    // The clip rounds the corners of both fills, so the square-cornered bar follows the tile's
    // outline; restore() lifts the clip again before any text is drawn.
    painter.setClipPath(shape);
    painter.fillRect(body, faded(colour, 0.12));
    painter.fillRect(QRectF(body.left(), body.top(), 3, body.height()), colour);
    painter.restore();
}

QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal) { return sizedFont(QFont(), pixels, weight); }

// Draws `text` from `x` on the line, cut with an ellipsis before `right`; gives where it ended.
int drawLine(QPainter &painter, const QString &text, int x, int right, const QRect &line, const QFont &font, const QColor &colour, bool struck = false)
{
    // With no room or no text, x comes back unchanged, so a caller can chain parts without
    // checking whether the previous one was drawn.
    if (right <= x || text.isEmpty())
        return x;
    QFont used = font;
    used.setStrikeOut(struck);
    painter.setFont(used);
    painter.setPen(colour);
    const QFontMetrics metrics(used);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, right - x);
    const int width = metrics.horizontalAdvance(shown);
    // The rectangle is one pixel wider than the measured text, but that pixel is not counted in
    // the returned position.
    painter.drawText(QRect(x, line.top(), width + 1, line.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    return x + width;
}

void drawPixmap(QPainter &painter, int x, const QRect &line, const QPixmap &pixmap, int size)
{
    // Centres the picture in the line: a 12 px icon in a chip's 15 px line starts (15 - 12) / 2 =
    // 1 px below the line's top.
    painter.drawPixmap(QRect(x, line.top() + (line.height() - size) / 2, size, size), pixmap);
}

} // namespace

QPixmap _icon(const CalItem &item, int size, bool tint, const TrelkTokens &tokens)
{
    if (item.isMeeting) {
        const StatusIcon status = meetingIcon(item.status());
        // A status colour wins whatever `tint` says; legible() adapts it to the theme first.
        // `tint` matters only for statuses that bring no colour, and for tasks.
        const QColor colour = status.color ? tokens.legible(*status.color) : tint ? item.color() : tokens.muted();
        return calPixmap(status.icon, size, colour);
    }
    return calPixmap(CalIcon::CheckBox, size, tint ? item.color() : tokens.muted());
}

namespace {

// paintChip draws a 12 px icon and an 11 px film sign, so each of these widths includes a 2 px gap
// after the picture.
constexpr int iconRoom = 14;
constexpr int filmRoom = 13;

// A chip's line inside its body, as paintChip lays it out.
int chipLineWidth(int width) { return width - 9; }

} // namespace

ChipParts chipParts(const CalItem &item, int width)
{
    // Must be the font paintChip draws with, or the measured widths would not match what is
    // painted.
    const QFontMetrics metrics(pixelFont(11));
    const int time = item.isMeeting ? metrics.horizontalAdvance(_hhmm(item.start) + QLatin1Char(' ')) : 0;
    // Room for the title's first few letters, or all of a short one.
    const int title = std::min(metrics.horizontalAdvance(item.title()), metrics.horizontalAdvance(QStringLiteral("Планёр")));
    // The 9 px taken off are paintChip's insets, 6 on the left and 3 on the right; change them
    // together. A 100 px chip has a 91 px line.
    const int line = chipLineWidth(width);
    ChipParts parts;
    // The film needs 13 px more than the icon alone, so it is the first to go and never shows
    // without the icon. With a time of 33 px and a title share of 38 px, the icon needs a line of
    // 85 px (a 94 px chip) and both need 98 px (a 107 px chip).
    parts.film = item.hasVideo() && iconRoom + time + filmRoom + title <= line;
    parts.icon = iconRoom + time + title <= line;
    return parts;
}

void paintChip(QPainter &painter, const QRect &rect, const CalItem &item, const TrelkTokens &tokens)
{
    // Leaves the 2 px gap above the chip unpainted, which separates stacked chips.
    const QRect body = rect.adjusted(0, 2, 0, 0);
    paintBody(painter, body, item.color(), 3);
    const QRect line = body.adjusted(6, 1, -3, -1);
    const ChipParts parts = chipParts(item, rect.width());
    int x = line.left();
    if (parts.icon) {
        drawPixmap(painter, x, line, _icon(item, 12, false, tokens), 12);
        x += iconRoom;
    }
    const QFont small = pixelFont(11);
    if (item.isMeeting)
        x = drawLine(painter, _hhmm(item.start) + QLatin1Char(' '), x, line.right(), line, small, tokens.muted());
    if (parts.film) {
        drawPixmap(painter, x, line, calPixmap(CalIcon::Film, 11, tokens.muted()), 11);
        x += filmRoom;
    }
    // The title comes last and takes whatever is left, cut with an ellipsis; a finished item's
    // title is struck out.
    drawLine(painter, item.title(), x, line.right(), line, small, tokens.mainText(), item.done());
}

// Less the 4 px gap and 8 px of padding, these leave 18 px inside for a title alone and 32 px when
// a subtitle goes under it.
int rowHeight(const CalItem &item) { return item.subtitle().isEmpty() ? 30 : 44; }

void paintRow(QPainter &painter, const QRect &rect, const CalItem &item, bool wide, const TrelkTokens &tokens)
{
    const QRect body = rect.adjusted(0, 0, 0, -4);
    paintBody(painter, body, item.color(), 4);
    const QRect inner = body.adjusted(8, 4, -8, -4);
    drawPixmap(painter, inner.left(), inner, _icon(item, 18, true, tokens), 18);
    // The 18 px icon plus a 6 px gap.
    const int timeLeft = inner.left() + 24;
    const int timeWidth = wide ? 90 : 44;
    QString time;
    if (item.isMeeting)
        time = wide ? _hhmm(item.start) + QStringLiteral("–") + _hhmm(item.end) : _hhmm(item.start);
    else if (wide)
        time = QStringLiteral("срок");
    // A task in a narrow row has no time text, so nothing is drawn, yet the column keeps its width
    // and titles line up across rows. The 4 px held back keep the time off the title.
    drawLine(painter, time, timeLeft, timeLeft + timeWidth - 4, inner, pixelFont(12), tokens.mainText());

    const int left = timeLeft + timeWidth;
    const QString subtitle = item.subtitle();
    const QRect titleLine(left, inner.top(), inner.right() - left, subtitle.isEmpty() ? inner.height() : 18);
    QString mark;
    QColor markColour;
    if (item.isMeeting && item.status() == QLatin1String("transcribed")) {
        mark = QStringLiteral(" · разобрана");
        markColour = tokens.legible(TrelkTokens::success());
    } else if (item.isMeeting && item.status() == QLatin1String("live")) {
        mark = QStringLiteral(" · идёт");
        markColour = tokens.dangerText();
    }
    // The mark and the film keep their room; the title gives way.
    const int markWidth = mark.isEmpty() ? 0 : QFontMetrics(pixelFont(11)).horizontalAdvance(mark) + 1;
    const int filmWidth = item.hasVideo() ? 17 : 0;
    // The title's right edge is pulled in by the widths reserved above, but the mark is drawn
    // where the title really ended, so it follows a short title directly instead of sitting at the
    // far edge. The film's 17 px are the 4 px gap and the 13 px picture below.
    int x = drawLine(painter, item.title(), left, titleLine.right() - markWidth - filmWidth, titleLine, pixelFont(13), tokens.mainText(), item.done());
    x = drawLine(painter, mark, x, titleLine.right(), titleLine, pixelFont(11), markColour);
    if (item.hasVideo())
        drawPixmap(painter, x + 4, titleLine, calPixmap(CalIcon::Film, 13, tokens.muted()), 13);
    // QRect::bottom() is top + height - 1, hence the extra 1 to start the subtitle on the first
    // pixel under the title line.
    if (!subtitle.isEmpty())
        drawLine(painter, subtitle, left, inner.right(), QRect(left, titleLine.bottom() + 1, inner.right() - left, 16), pixelFont(11), tokens.muted());
}

CalRowTile::CalRowTile(CalItem item, bool wide, QWidget *parent) : QWidget(parent), _item(std::move(item)), _wide(wide)
{
    // `item` has been moved from by now, so the body reads _item.
    setCursor(Qt::PointingHandCursor);
    setPlainToolTip(this, _item.hint());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(160);
    setFixedHeight(rowHeight(_item));
}

QSize CalRowTile::sizeHint() const { return {320, rowHeight(_item)}; }

void CalRowTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintRow(painter, rect(), _item, _wide, TrelkTokens::of(palette()));
}

void CalRowTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the tile cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

// The day and items are taken by value because they must outlive the caller's arguments while the
// coroutine is suspended. `host` is a plain pointer and is used only before the wait.
QCoro::Task<std::optional<CalItem>> _openDay(QWidget *host, QDate day, QList<CalItem> items)
{
    Navigator *navigator = appNavigator();
    if (items.isEmpty() || !host || !navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog(host->window());
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("standup-day"), _dayTitle(day), 0);
    auto *list = new QWidget(dialog);
    list->setObjectName(QStringLiteral("standup-day.items"));
    list->setFixedWidth(420);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Shared by the click handlers and this coroutine, so the choice can still be read after the
    // wait without touching the dialog or its tiles.
    auto chosen = std::make_shared<std::optional<CalItem>>();
    for (const CalItem &item : items) {
        auto *tile = new CalRowTile(item, true, list);
        tile->setObjectName(QStringLiteral("standup-day.item"));
        // Captures a copy of the item, since the loop's reference is gone by the time of a click.
        // The choice is stored before accept() ends the dialog.
        QObject::connect(tile, &CalRowTile::clicked, dialog, Telemetry::act(QStringLiteral("standup-day.item"), [dialog, chosen, item] {
            *chosen = item;
            dialog->accept();
        }));
        rows->addWidget(tile);
    }
    column->addWidget(list);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), dialog);
    setStyleRole(close, "variant", QStringLiteral("text"));
    // Closing this way leaves `chosen` empty, so the caller gets nothing.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(close);
    column->addSpacing(12);
    column->addLayout(buttons);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("standup-day")));
    co_await std::move(showing);
    co_return *chosen;
}

QCoro::Task<void> _open(QWidget *host, CalItem item)
{
    // Either branch finishes only when the awaited dialog or page does, which lets a caller reload
    // afterwards.
    if (item.isMeeting) {
        auto showing = showStandupMeetingDialog(host, item.id());
        co_await std::move(showing);
        co_return;
    }
    auto pushing = _push(new TeamTaskScreen(item.id()), QStringLiteral("standups/task"));
    co_await std::move(pushing);
}

} // namespace standups
