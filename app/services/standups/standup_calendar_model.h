#pragma once

#include "core/json.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The calendar of meetings and team tasks without any widget: items, ranges, titles, filters, and the
// week and month layouts the views paint.
namespace standups {

// A stored colour text ("#1E88E5" or "1E88E5") as an opaque colour; slate grey for anything else.
QColor colorFromHex(const Json &value);
QColor defaultItemColor();

enum class CalView { month, week, list };
QString calViewLabel(CalView view);
// "month", "week", "list": the telemetry names.
QString calViewName(CalView view);

// A date-time value in local time; nothing when it does not parse.
std::optional<QDateTime> _at(const Json &value);
// The day key: "2026-03-05".
QString _key(const QDateTime &moment);
// "09:30"; empty for none.
QString _hhmm(const std::optional<QDateTime> &moment);
// "Понедельник, 3 марта".
QString _dayTitle(const QDate &day);
QString weekdayShort(const QDate &day);

struct CalItem {
    Json raw;
    bool isMeeting = false;
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;

    static CalItem of(const Json &raw);

    QString id() const;
    QString title() const;
    QString status() const;
    bool done() const { return status() == QLatin1String("done"); }
    bool hasVideo() const;
    bool mine() const;
    QColor color() const;
    // The end a tile takes: the end (or the start) when it lies more than 30 minutes after the start,
    // else 30 minutes after it. Nothing without a start.
    std::optional<QDateTime> blockEnd() const;
    QString subtitle() const;
    QString hint() const;
    // The day a task falls on ("due_date"), a meeting's start day; empty when it has none.
    QString dayKey() const;
};

// The midnight-to-midnight span a view loads, in local time.
struct CalRange {
    QDateTime from;
    QDateTime to;
};

QDate _weekStart(const QDate &day);
// The 42 days of the month grid: from the Monday on or before the first of the anchor's month.
QList<QDate> _grid(const QDate &anchor);
CalRange _range(CalView view, const QDate &anchor);
// The anchor one step back (-1) or forward (+1): a month to its first day, else 7 days.
QDate _shifted(CalView view, const QDate &anchor, int delta);
QString _title(CalView view, const QDate &anchor);

// The filter letters with one letter switched: every occurrence removed, or appended at the end.
QString toggledFilter(const QString &show, QChar letter);
QList<CalItem> _visible(const QList<CalItem> &items, const QString &show);
// The visible items per day key: meetings first, then tasks, each kind by start (none as the epoch).
QMap<QString, QList<CalItem>> _byDay(const QList<CalItem> &visible);

// The week's hours: h0 included, h1 excluded; 8 to 20, widened by the meetings, never past 24.
struct HourRange {
    int h0 = 8;
    int h1 = 20;
};
HourRange _hours(const QList<CalItem> &visible);

// One meeting's block in a day column: minutes from the grid's top, its lane and the lanes of its
// cluster.
struct WeekBlock {
    CalItem item;
    int top = 0;
    int length = 15;
    int lane = 0;
    int lanes = 1;
};
QList<WeekBlock> _weekColumn(const QDate &day, const QList<CalItem> &items, HourRange hours);

// How many chips a month cell shows and how many it names in "ещё N".
struct CellChips {
    int shown = 0;
    int more = 0;
};
CellChips cellChips(int count);

} // namespace standups
