// The painted body of one calendar view: its layout of hit areas and its paint.
#include "ui/standups/standup_calendar.h"

#include "core/trelk_tokens.h"
#include "services/standups/standup_formats.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/standups/calendar_icons.h"
#include "ui/standups/calendar_tiles.h"
#include "ui/standups/standup_rows.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QToolTip>

using namespace standups;

namespace {

// Height of the weekday row on top of the month and week views; their grids start below it.
constexpr int headerRow = 24;

QColor withAlpha(QColor colour, double opacity)
{
    colour.setAlphaF(float(opacity));
    return colour;
}

QFont fontOf(int pixels, QFont::Weight weight = QFont::Normal) { return sizedFont(QFont(), pixels, weight); }

// Cuts the text with an ellipsis at the width of the rectangle. The font and pen stay changed on
// the painter, so a caller that fills shapes afterwards must reset the pen.
void drawText(QPainter *painter, const QRect &rect, const QString &text, const QFont &font, const QColor &colour, int flags)
{
    painter->setFont(font);
    painter->setPen(colour);
    painter->drawText(rect, flags, QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
}

int monthCellHeight(bool compact) { return compact ? 46 : 96; }
int hourPx(bool compact) { return compact ? 26 : 40; }
int sideWidth(bool compact) { return compact ? 28 : 40; }

// Keeps the order of the items. The week view shows tasks in the strip above the hours and
// meetings in the hour grid, so it needs them apart.
QList<CalItem> tasksOf(const QList<CalItem> &items)
{
    QList<CalItem> tasks;
    for (const CalItem &item : items)
        if (!item.isMeeting)
            tasks << item;
    return tasks;
}

} // namespace

// The vertical policy is fixed because setData() sets the height from the content. Without mouse
// tracking Qt would send moves only while a button is held, and the cursor would not follow the
// areas. The minimum width is 28 + 7 * 24 = 196 pixels.
CalendarBody::CalendarBody(CalView view, QWidget *parent) : QWidget(parent), _view(view)
{
    setObjectName(QStringLiteral("calendar.") + calViewName(view));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    setMinimumWidth(sideWidth(true) + 7 * 24);
}

void CalendarBody::setData(const StandupCalendarState &state)
{
    _compact = state.compact();
    _anchor = state.anchor();
    _today = state.today();
    _visible = state.visible();
    // The namespace is spelled out because the member of the same name hides the function.
    _byDay = standups::_byDay(_visible);
    _hours = standups::_hours(_visible);
    // The height comes before the layout, which reads rect(). A changed height brings a resize and
    // a layout of its own, but an unchanged one does not, so _walk() is still called here for the
    // new data.
    setFixedHeight(_contentHeight());
    _walk(nullptr);
    update();
}

// Has to agree with the steps of _month(), _week() and _list(), or the widget cuts off its end or
// leaves a gap. A month takes 24 + 6 * 96 + 2 = 602 pixels, or 24 + 6 * 46 + 2 = 302 when compact.
int CalendarBody::_contentHeight() const
{
    switch (_view) {
    case CalView::month:
        return headerRow + 6 * monthCellHeight(_compact) + 2;
    case CalView::week: {
        // The strip is as tall as the fullest day needs, and at least 22: three tasks in compact
        // mode give 3 * 14 + 4 = 46. Tasks are counted from _byDay because _weekDays still holds
        // the previous layout at this point.
        int due = 22;
        for (int offset = 0; offset < 7; ++offset) {
            const int tasks = int(tasksOf(_byDay.value(_isoDay(_weekStart(_anchor).addDays(offset)))).size());
            due = std::max(due, tasks * (_compact ? 14 : chipHeight) + 4);
        }
        // With hours 8 to 20, a strip of 22 and the full size this is 24 + 22 + 12 * 40 + 2 = 528.
        return headerRow + due + (_hours.h1 - _hours.h0) * hourPx(_compact) + 2;
    }
    case CalView::list:
        break;
    }
    int height = 0;
    for (int offset = 0; offset < 28; ++offset) {
        const QList<CalItem> items = _byDay.value(_isoDay(_anchor.addDays(offset)));
        if (items.isEmpty())
            continue;
        // Gap, day title and gap, the same 26 pixels that _list() steps over before the first row
        // of a day.
        height += 6 + 18 + 2;
        for (const CalItem &item : items)
            height += rowHeight(item);
    }
    // An empty period still keeps 24 pixels for the line that says nothing is planned.
    return height == 0 ? 24 : height;
}

// Column and row widths follow the widget's width, so the areas are laid out again.
void CalendarBody::resizeEvent(QResizeEvent *) { _walk(nullptr); }

void CalendarBody::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // The bounding rectangle of what needs repainting; _week() and _list() skip items outside it.
    _exposed = event->rect();
    _walk(&painter);
}

// One walk serves both passes, so in the month and week views an item is drawn by the same
// arithmetic that makes its area. A layout must come before a paint: painting the week reads
// _weekDays, and painting the list reads _listDays and _hits.
void CalendarBody::_walk(QPainter *painter)
{
    // A layout (no painter) leaves the areas and what the views keep of it; a paint draws from them
    // what lies in the exposed part only.
    if (!painter)
        _hits.clear();
    switch (_view) {
    case CalView::month:
        _month(painter);
        return;
    case CalView::week:
        _week(painter);
        return;
    case CalView::list:
        _list(painter);
        return;
    }
}

void CalendarBody::_month(QPainter *painter)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QRect box = rect().adjusted(0, 0, -1, -1);
    const double cellWidth = box.width() / 7.0;
    const int cellHeight = monthCellHeight(_compact);
    const QString todayKey = _isoDay(_today);
    const QList<QDate> days = _grid(_anchor);
    if (painter) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(tokens.border(), 1));
        painter->setBrush(Qt::NoBrush);
        // The half pixel puts the top and left lines on pixel centres, which keeps a 1-pixel
        // antialiased line sharp there.
        painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, 0, 0), 6, 6);
        for (int column = 0; column < 7; ++column)
            drawText(painter, QRect(int(column * cellWidth), 4, int(cellWidth), 16), weekdayShort(days.at(column)), fontOf(12), tokens.muted(), Qt::AlignCenter);
    }
    for (int index = 0; index < 42; ++index) {
        const QDate day = days.at(index);
        const QList<CalItem> items = _byDay.value(_isoDay(day));
        // The width is the difference of two rounded edges, so neighbours meet without gaps. For a
        // box 500 wide the columns start at 0, 71, 142 and 214: the first two are 71 wide and the
        // third 72.
        const QRect cell(int((index % 7) * cellWidth), headerRow + (index / 7) * cellHeight, int(((index % 7) + 1) * cellWidth) - int((index % 7) * cellWidth), cellHeight);
        const bool inMonth = day.month() == _anchor.month();
        // The cell goes in before its items, so that _hitAt(), which searches from the end, finds
        // an item first. A day without items gets no area and does not react to clicks.
        if (!painter && !items.isEmpty())
            _hits << CalHit{cell, false, {}, day, items};
        if (painter) {
            // The clip holds only for the cell's background, lines and number; restore() lifts it
            // before the items are drawn.
            painter->save();
            painter->setClipRect(cell);
            if (!inMonth)
                painter->fillRect(cell, withAlpha(tokens.mainText(), 0.04));
            painter->setPen(QPen(tokens.border(), 1));
            painter->drawLine(cell.topLeft(), cell.topRight());
            // The last column needs no line of its own, as the outer frame runs there.
            if (index % 7 != 6)
                painter->drawLine(cell.topRight(), cell.bottomRight());
            const QRect number(cell.left() + 3, cell.top() + 3, 22, 22);
            if (_isoDay(day) == todayKey) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(tokens.accent());
                painter->drawEllipse(number);
                drawText(painter, number, QString::number(day.day()), fontOf(12, QFont::Bold), tokens.onAccent(), Qt::AlignCenter);
            } else {
                drawText(painter, number, QString::number(day.day()), fontOf(12), inMonth ? tokens.mainText() : tokens.muted(), Qt::AlignCenter);
            }
            painter->restore();
        }
        // Items start under the day number, which takes 22 pixels below the 3-pixel margin.
        const QRect inner = cell.adjusted(3, 3 + 22, -3, -3);
        if (_compact) {
            int x = inner.left();
            int y = inner.top() + 2;
            for (const CalItem &item : items) {
                // Markers are 8 pixels wide in steps of 10 and wrap at the inner edge. In a cell
                // 50 wide they stand at 3, 13, 23 and 33; the next, at 43, would end at 51, past
                // the edge at 46, and opens a new line.
                if (x + 8 > inner.right()) {
                    x = inner.left();
                    y += 10;
                }
                // A compact cell of 46 pixels has room for two lines, at 27 and 37 from its top.
                // Items beyond them get no marker, but the cell's own area still carries the full
                // list of the day.
                if (y + 8 > cell.bottom())
                    break;
                const QRect marker(x, y, 8, 8);
                if (!painter)
                    _hits << CalHit{marker, true, item, day, {}};
                if (painter) {
                    painter->setPen(Qt::NoPen);
                    painter->setBrush(item.color());
                    if (item.isMeeting)
                        painter->drawEllipse(marker);
                    else
                        painter->drawRoundedRect(marker, 2, 2);
                }
                x += 10;
            }
            continue;
        }
        const CellChips chips = cellChips(int(items.size()));
        for (int chip = 0; chip < chips.shown; ++chip) {
            const QRect area(inner.left(), inner.top() + chip * chipHeight, inner.width(), chipHeight);
            if (!painter)
                _hits << CalHit{area, true, items.at(chip), day, {}};
            if (painter)
                paintChip(*painter, area, items.at(chip), tokens);
        }
        // The line with the number of hidden items has no area of its own; a click on it falls to
        // the cell and opens the whole day.
        if (chips.more > 0 && painter)
            drawText(painter, QRect(inner.left() + 2, inner.top() + chips.shown * chipHeight + 1, inner.width(), 14),
                     QStringLiteral("ещё ") + QString::number(chips.more), fontOf(11), tokens.muted(), Qt::AlignLeft | Qt::AlignVCenter);
    }
}

void CalendarBody::_week(QPainter *painter)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QRect box = rect().adjusted(0, 0, -1, -1);
    const int side = sideWidth(_compact);
    const double columnWidth = (box.width() - side) / 7.0;
    const int px = hourPx(_compact);
    const QDate monday = _weekStart(_anchor);
    const QString todayKey = _isoDay(_today);
    if (!painter) {
        // The day's tasks and its meetings' lanes, worked out once per layout rather than per paint.
        _weekDays.clear();
        for (int offset = 0; offset < 7; ++offset) {
            const QList<CalItem> items = _byDay.value(_isoDay(monday.addDays(offset)));
            // Appended from Monday on, so the index in _weekDays is the offset of the day.
            _weekDays.append({tasksOf(items), _weekColumn(monday.addDays(offset), items, _hours)});
        }
    }
    int dueHeight = 22;
    // The same formula as in _contentHeight(); changing the step or the margin in one place only
    // would move the hour grid against the widget's bottom edge.
    for (const WeekDay &day : std::as_const(_weekDays))
        dueHeight = std::max(dueHeight, int(day.tasks.size()) * (_compact ? 14 : chipHeight) + 4);
    const int gridTop = headerRow + dueHeight;
    const QFont small = fontOf(10);
    if (painter) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(tokens.border(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, 0, 0), 6, 6);
        if (!_compact)
            drawText(painter, QRect(2, headerRow + 2, side - 4, 14), QStringLiteral("Сроки"), small, tokens.muted(), Qt::AlignLeft | Qt::AlignTop);
        // Each label sits one pixel under its hour line. With the grid at 46, a first hour of 8
        // and 40 pixels an hour, 10:00 is written at 46 + 2 * 40 + 1 = 127.
        for (int hour = _hours.h0; hour < _hours.h1; ++hour)
            drawText(painter, QRect(2, gridTop + (hour - _hours.h0) * px + 1, side - 4, 14), QString::number(hour) + QStringLiteral(":00"), small,
                     tokens.muted(), Qt::AlignLeft | Qt::AlignTop);
    }
    // The second condition covers a paint before any layout, when _weekDays is still empty.
    for (int offset = 0; offset < 7 && offset < _weekDays.size(); ++offset) {
        const QDate day = monday.addDays(offset);
        const QString key = _isoDay(day);
        const WeekDay &shown = _weekDays.at(offset);
        const int left = side + int(offset * columnWidth);
        // Taken from the two rounded edges, as in the month, so the columns join exactly.
        const int width = side + int((offset + 1) * columnWidth) - left;
        const QRect header(left, 0, width, headerRow);
        const bool today = key == todayKey;
        // In this view the header alone opens a day; the other areas are single items. An empty
        // list of items is ignored by mouseReleaseEvent().
        if (!painter)
            _hits << CalHit{header, false, {}, day, _byDay.value(key)};
        const QRect due(left, headerRow, width, dueHeight);
        const QRect column(left, gridTop, width, (_hours.h1 - _hours.h0) * px);
        if (painter) {
            drawText(painter, header.adjusted(2, 4, -2, -4), weekdayShort(day) + QLatin1Char(' ') + QString::number(day.day()),
                     fontOf(12, today ? QFont::Bold : QFont::Normal), today ? tokens.accent() : tokens.muted(), Qt::AlignCenter);
            painter->setPen(QPen(tokens.border(), 1));
            painter->drawLine(due.topLeft(), due.topRight());
            painter->drawLine(QPoint(left, headerRow), QPoint(left, box.bottom()));
            if (today)
                painter->fillRect(column, withAlpha(tokens.accent(), 0.04));
            for (int hour = _hours.h0; hour < _hours.h1; ++hour)
                painter->fillRect(QRect(left, column.top() + (hour - _hours.h0) * px, width, 1), withAlpha(tokens.mainText(), 0.06));
        }
        int y = due.top() + 2;
        for (const CalItem &task : shown.tasks) {
            if (_compact) {
                const QRect icon(left + 3, y, 12, 12);
                if (!painter)
                    _hits << CalHit{icon, true, task, day, {}};
                else if (icon.intersects(_exposed))
                    painter->drawPixmap(icon, calPixmap(CalIcon::CheckBox, 12, task.color()));
                // The 14 pixels must match the compact step used for the strip's height, or icons
                // would run into the hour grid.
                y += 14;
            } else {
                const QRect area(left + 2, y - 2, width - 4, chipHeight);
                if (!painter)
                    _hits << CalHit{area, true, task, day, {}};
                else if (area.intersects(_exposed))
                    paintChip(*painter, area, task, tokens);
                y += chipHeight;
            }
        }
        // Saved once per day and restored after its blocks, so the clips set for single tiles do
        // not cut the header and tasks of the next day.
        if (painter) {
            painter->save();
            painter->setPen(Qt::NoPen);
        }
        for (const WeekBlock &block : shown.blocks) {
            const double laneWidth = double(width) / block.lanes;
            // Top and length are in minutes, the top counted from the first shown hour. At 40
            // pixels an hour, top 90 and length 45 give an offset of 60 and a height of 30 - 2 =
            // 28. Lanes split the column: at width 70 with two lanes, lane 1 starts 35 to the
            // right and is 34 wide. The number of lanes must be at least 1.
            const QRectF area(left + block.lane * laneWidth, column.top() + block.top / 60.0 * px, laneWidth - 1, block.length / 60.0 * px - 2);
            if (!painter) {
                // Cut to the column, so a meeting that runs past the shown hours does not take
                // clicks from the strip above.
                _hits << CalHit{area.toAlignedRect().intersected(column), true, block.item, day, {}};
                continue;
            }
            if (!area.intersects(_exposed))
                continue;
            // The tile, then its coloured edge: the left strip of the same rounded shape. Rectangular clips
            // cost little; a clip by the rounded path cost more than the rest of the tile.
            const QColor colour = block.item.color();
            const QRectF edge(area.left(), area.top(), 3, area.height());
            // setClipRect() replaces the previous clip, which here may still be the narrow one of
            // the tile before.
            painter->setClipRect(column);
            if (area.width() < 12) {
                // A narrow lane of many at once: its rounded corners would not show.
                painter->fillRect(area, withAlpha(colour, 0.20));
                painter->fillRect(edge, colour);
                continue;
            }
            painter->setBrush(withAlpha(colour, 0.20));
            painter->drawRoundedRect(area, 3, 3);
            painter->setClipRect(edge.toAlignedRect() & column);
            painter->setBrush(colour);
            painter->drawRoundedRect(area, 3, 3);
            // A lane too narrow for the icon shows no text either.
            if (area.width() < 24)
                continue;
            // The text line starts 5 pixels in, clear of the 3-pixel edge; the icon takes 10 more
            // and the text begins 12 after the icon's left side.
            const QRect line(int(area.left()) + 5, int(area.top()) + 1, int(area.width()) - 7, 13);
            painter->setClipRect(area.toAlignedRect() & column);
            painter->drawPixmap(QRect(line.left(), line.top() + 1, 10, 10), _icon(block.item, 10, false, tokens));
            const QString text = _compact ? _hhmm(block.item.start) : _hhmm(block.item.start) + QLatin1Char(' ') + block.item.title();
            drawText(painter, line.adjusted(12, 0, 0, 0), text, small, tokens.mainText(), Qt::AlignLeft | Qt::AlignVCenter);
            // drawText() left its own pen set; without this reset the next tile would get an
            // outline.
            painter->setPen(Qt::NoPen);
        }
        if (painter)
            painter->restore();
    }
}

// Unlike the other two views, the paint here does no arithmetic of its own: it draws the titles
// and rows that the last layout stored.
void CalendarBody::_list(QPainter *painter)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QString todayKey = _isoDay(_today);
    if (painter) {
        // The rows and day titles of the last layout, top to bottom: only those in the exposed part.
        const QFont title = fontOf(12, QFont::DemiBold);
        for (const auto &[top, day] : std::as_const(_listDays)) {
            const QRect area(0, top, width(), 18);
            if (area.intersects(_exposed))
                drawText(painter, area, _dayTitle(day), title, _isoDay(day) == todayKey ? tokens.accent() : tokens.muted(), Qt::AlignLeft | Qt::AlignVCenter);
        }
        // The binary search works because a list layout adds rows only, from top to bottom and
        // without overlap. With row bottoms at 49, 73 and 97 and an exposed top of 60, it starts
        // at the second row. The loop then stops at the first row below the exposed part.
        const auto firstShown = std::lower_bound(_hits.cbegin(), _hits.cend(), _exposed.top(), [](const CalHit &hit, int top) { return hit.rect.bottom() < top; });
        for (auto hit = firstShown; hit != _hits.cend() && hit->rect.top() <= _exposed.bottom(); ++hit)
            paintRow(*painter, hit->rect, hit->item, false, tokens);
        if (_listDays.isEmpty())
            drawText(painter, QRect(0, 0, width(), 24), QStringLiteral("Ничего не запланировано."), fontOf(13), tokens.muted(), Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    _listDays.clear();
    int y = 0;
    for (int offset = 0; offset < 28; ++offset) {
        const QDate day = _anchor.addDays(offset);
        const QList<CalItem> items = _byDay.value(_isoDay(day));
        if (items.isEmpty())
            continue;
        // The first day has its title at 6 and its first row at 6 + 18 + 2 = 26. Days without
        // items take no space and get no title.
        y += 6;
        _listDays.append({y, day});
        y += 18 + 2;
        for (const CalItem &item : items) {
            const QRect area(0, y, width(), rowHeight(item));
            _hits << CalHit{area, true, item, day, {}};
            y += area.height();
        }
    }
}

// Returns null where nothing is laid out. The pointer leads into _hits and is good only until the
// next layout clears it.
const CalHit *CalendarBody::_hitAt(const QPoint &point) const
{
    // Items lie over their cells: the last area laid out wins.
    for (auto hit = _hits.crbegin(); hit != _hits.crend(); ++hit)
        if (hit->rect.contains(point))
            return &*hit;
    return nullptr;
}

bool CalendarBody::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const CalHit *hit = _hitAt(help->pos());
        // A day's cell or header has no hint, so moving onto one hides the tip of the item before.
        if (hit && hit->isItem)
            showPlainToolTip(help->globalPos(), hit->item.hint(), this, hit->rect);
        else
            QToolTip::hideText();
        return true;
    }
    // Only the cursor changes here; the move still goes on to QWidget for its usual handling.
    if (event->type() == QEvent::MouseMove) {
        const CalHit *hit = _hitAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        setCursor(hit ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    return QWidget::event(event);
}

void CalendarBody::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const CalHit *hit = _hitAt(event->position().toPoint());
    if (!hit)
        return;
    if (hit->isItem) {
        // Copied out of the area, because a receiver of the signal may lead to setData(), which
        // clears _hits while the handler still runs.
        const CalItem item = hit->item;
        if (_view == CalView::list)
            Telemetry::act(QStringLiteral("calendar.item"), [this, item] { Q_EMIT itemClicked(item); })();
        else
            Telemetry::on(QStringLiteral("calendar.item"), [this, item] { Q_EMIT itemClicked(item); })();
    } else if (!hit->dayItems.isEmpty()) {
        // The day and its items are copied for the same reason. Days without items never get this
        // far.
        const QDate day = hit->day;
        const QList<CalItem> items = hit->dayItems;
        Telemetry::on(QStringLiteral("calendar.day"), [this, day, items] { Q_EMIT dayClicked(day, items); })();
    }
}
