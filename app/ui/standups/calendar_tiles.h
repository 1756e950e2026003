#pragma once

#include "services/standups/standup_calendar_model.h"

#include <QDate>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QPainter;
class TrelkTokens;

// How the calendar draws one item (a chip in a cell, a row in a list or dialog), the dialog of one
// day, and opening an item.
namespace standups {

// A meeting: its status icon, in the status colour, else the item's colour when tinted, else the
// theme's. A task: a check box, in the item's colour when tinted.
QPixmap _icon(const CalItem &item, int size, bool tint, const TrelkTokens &tokens);

// A chip takes this height, its 2 px gap above included.
constexpr int chipHeight = 19;
// What a chip `width` px wide shows besides its time and title: a narrow one gives up the film sign
// and then the status icon, so some of the title can still be read.
struct ChipParts {
    bool icon = true;
    bool film = false;
};
ChipParts chipParts(const CalItem &item, int width);
void paintChip(QPainter &painter, const QRect &rect, const CalItem &item, const TrelkTokens &tokens);

// A row takes this height, its 4 px gap below included.
int rowHeight(const CalItem &item);
void paintRow(QPainter &painter, const QRect &rect, const CalItem &item, bool wide, const TrelkTokens &tokens);

// One row as a control of its own (the day dialog's).
class CalRowTile : public QWidget {
    Q_OBJECT
public:
    CalRowTile(CalItem item, bool wide, QWidget *parent = nullptr);
    const CalItem &item() const { return _item; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    CalItem _item;
    bool _wide;
};

// The dialog of one day's items; the item chosen there, or nothing (at once when there are none).
QCoro::Task<std::optional<CalItem>> _openDay(QWidget *host, QDate day, QList<CalItem> items);
// A meeting's dialog or a task's editor page; done when it is closed.
QCoro::Task<void> _open(QWidget *host, CalItem item);

} // namespace standups
