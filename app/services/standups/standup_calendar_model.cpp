/*
 * Turns the raw JSON of meetings and tasks into what a calendar draws in its month, week and list
 * views. CalItem::of() wraps each object and converts its times to local time; _visible() then
 * applies the filter letters, and _byDay() groups the result by day key. For the week view,
 * _hours() finds the hours to show and _weekColumn() places one day's meetings in side-by-side
 * lanes, measured in minutes from the first hour. The other functions work out date ranges, steps
 * and titles from an anchor day. Nothing is kept between calls but constant name lists.
 */
#include "services/standups/standup_calendar_model.h"

#include "services/standups/standup_formats.h"

#include <QStringList>

#include <algorithm>

namespace standups {

namespace {

// Monday comes first, to match QDate::dayOfWeek(), which runs from 1 to 7; callers subtract 1. The
// date must be valid, since an invalid one has day 0 and would give index -1.
const QStringList &weekdayNames()
{
    static const QStringList names = {QStringLiteral("Понедельник"), QStringLiteral("Вторник"), QStringLiteral("Среда"), QStringLiteral("Четверг"),
                                      QStringLiteral("Пятница"),     QStringLiteral("Суббота"), QStringLiteral("Воскресенье")};
    return names;
}

// The genitive forms, which Russian needs after a day number; monthsAlone() holds the nominative
// ones for a month title.
const QStringList &monthsOfDay()
{
    static const QStringList names = {QStringLiteral("января"), QStringLiteral("февраля"), QStringLiteral("марта"),    QStringLiteral("апреля"),
                                      QStringLiteral("мая"),    QStringLiteral("июня"),    QStringLiteral("июля"),     QStringLiteral("августа"),
                                      QStringLiteral("сентября"), QStringLiteral("октября"), QStringLiteral("ноября"), QStringLiteral("декабря")};
    return names;
}

const QStringList &monthsAlone()
{
    static const QStringList names = {QStringLiteral("январь"), QStringLiteral("февраль"), QStringLiteral("март"),     QStringLiteral("апрель"),
                                      QStringLiteral("май"),    QStringLiteral("июнь"),    QStringLiteral("июль"),     QStringLiteral("август"),
                                      QStringLiteral("сентябрь"), QStringLiteral("октябрь"), QStringLiteral("ноябрь"), QStringLiteral("декабрь")};
    return names;
}

QString dayAndMonth(const QDate &day) { return QString::number(day.day()) + QLatin1Char(' ') + monthsOfDay().at(day.month() - 1); }

// Where the clocks skip midnight the day starts at the first time that exists (00:00 would be taken
// as the hour before, and a range ending there would lose that evening).
QDateTime midnight(const QDate &day) { return day.startOfDay(); }

QString nameOf(const Json &object) { return json::scalarText(object, "name"); }

QStringList projectNames(const Json &raw)
{
    QStringList names;
    for (const Json &project : json::array(raw, "projects"))
        if (project.is_object())
            names << nameOf(project);
    return names;
}

// Reads the clock of the moment as it stands, so the moment has to be in local time already; 10:45
// gives 645.
int minuteOfDay(const QDateTime &moment) { return moment.time().hour() * 60 + moment.time().minute(); }

} // namespace

QColor defaultItemColor() { return QColor::fromRgba(0xFF64748B); }

QColor colorFromHex(const Json &value)
{
    QString text = json::scalarText(value);
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        text.remove(hash, 1);
    // Checked by hand because toUInt() is more lenient: in base 16 it would also take a sign or a
    // "0x" prefix.
    const bool hex = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return (c >= u'0' && c <= u'9') || QStringLiteral("abcdefABCDEF").contains(c); });
    // Exactly six digits are required, so "#1a2b3c" is used while the short form "#abc" gives the
    // default colour.
    if (text.size() != 6 || !hex)
        return defaultItemColor();
    return QColor::fromRgb(QRgb(0xFF000000u | text.toUInt(nullptr, 16)));
}

QString calViewLabel(CalView view)
{
    switch (view) {
    case CalView::month:
        return QStringLiteral("Месяц");
    case CalView::week:
        return QStringLiteral("Неделя");
    case CalView::list:
        break;
    }
    return QStringLiteral("Список");
}

QString calViewName(CalView view)
{
    switch (view) {
    case CalView::month:
        return QStringLiteral("month");
    case CalView::week:
        return QStringLiteral("week");
    case CalView::list:
        break;
    }
    return QStringLiteral("list");
}

std::optional<QDateTime> _at(const Json &value)
{
    const std::optional<QDateTime> moment = _moment(value);
    if (!moment)
        return std::nullopt;
    // Later code reads time() and date() straight from the item, so the conversion here keeps
    // hours and days in the user's time zone.
    return moment->toLocalTime();
}

QString _key(const QDateTime &moment) { return _isoDay(moment.toLocalTime().date()); }

QString _hhmm(const std::optional<QDateTime> &moment)
{
    if (!moment)
        return {};
    const QTime time = moment->toLocalTime().time();
    return _two(time.hour()) + QLatin1Char(':') + _two(time.minute());
}

QString _dayTitle(const QDate &day) { return weekdayNames().at(day.dayOfWeek() - 1) + QStringLiteral(", ") + dayAndMonth(day); }

QString weekdayShort(const QDate &day)
{
    static const QStringList names = {QStringLiteral("пн"), QStringLiteral("вт"), QStringLiteral("ср"), QStringLiteral("чт"),
                                      QStringLiteral("пт"), QStringLiteral("сб"), QStringLiteral("вс")};
    return names.at(day.dayOfWeek() - 1);
}

// The times are parsed once here, while the other fields are read from raw at each call. A missing
// or unreadable time leaves its field empty.
CalItem CalItem::of(const Json &raw)
{
    CalItem item;
    item.raw = raw;
    item.isMeeting = json::scalarText(raw, "kind") == QLatin1String("meeting");
    const Json *start = json::field(raw, "start");
    const Json *end = json::field(raw, "end");
    item.start = start ? _at(*start) : std::nullopt;
    item.end = end ? _at(*end) : std::nullopt;
    return item;
}

QString CalItem::id() const { return json::scalarText(raw, "id"); }
QString CalItem::title() const { return json::scalarText(raw, "title"); }
QString CalItem::status() const { return json::scalarText(raw, "status"); }
bool CalItem::hasVideo() const { return json::boolean(raw, "has_video"); }
bool CalItem::mine() const { return json::boolean(raw, "mine"); }

QColor CalItem::color() const
{
    const Json *value = json::field(raw, "color");
    return value ? colorFromHex(*value) : defaultItemColor();
}

std::optional<QDateTime> CalItem::blockEnd() const
{
    if (!start)
        return std::nullopt;
    // A block lasts at least 30 minutes: 10:00–10:10 ends at 10:30, and so does a meeting with no
    // end or with one before its start.
    const QDateTime shortest = start->addSecs(1800);
    const QDateTime last = end.value_or(*start);
    return last > shortest ? last : shortest;
}

QString CalItem::subtitle() const
{
    // A meeting shows its projects, or its team's name when it has none. A task shows assignee and
    // project, leaving out an empty one together with its separator.
    if (isMeeting) {
        const QStringList projects = projectNames(raw);
        return projects.isEmpty() ? nameOf(json::object(raw, "team")) : projects.join(QStringLiteral(", "));
    }
    QStringList parts;
    for (const char *key : {"assignee", "project"})
        if (const QString text = json::scalarText(raw, key); !text.isEmpty())
            parts << text;
    return parts.join(QStringLiteral(" · "));
}

QString CalItem::hint() const
{
    QStringList lines{title()};
    if (isMeeting) {
        // A missing time prints as nothing, so a meeting without an end reads "10:00–".
        lines << _hhmm(start) + QStringLiteral("–") + _hhmm(end) + QStringLiteral(" · ") + meetingStatusLabel(status());
        if (const QStringList projects = projectNames(raw); !projects.isEmpty())
            lines << QStringLiteral("Проекты: ") + projects.join(QStringLiteral(", "));
        const std::optional<double> inRoom = json::numberIfAny(raw, "in_room");
        if (inRoom && *inRoom > 0)
            lines << QStringLiteral("Сейчас в комнате: ") + json::scalarText(raw, "in_room");
        if (hasVideo())
            lines << QStringLiteral("Есть видеозапись");
    } else {
        QString due = QStringLiteral("Задача · срок ") + json::scalarText(raw, "due_date");
        if (json::boolean(raw, "late"))
            due += QStringLiteral(" · просрочено");
        lines << due;
        if (const QString who = json::scalarText(raw, "assignee"); !who.isEmpty())
            lines << QStringLiteral("Кто: ") + who;
        if (const QString project = json::scalarText(raw, "project"); !project.isEmpty())
            lines << QStringLiteral("Проект: ") + project;
    }
    lines << QStringLiteral("Команда «") + nameOf(json::object(raw, "team")) + QStringLiteral("» · ") + json::scalarText(raw, "workgroup");
    return lines.join(QLatin1Char('\n'));
}

// The key under which _byDay() groups the item. A meeting without a start gets an empty key, and a
// task uses its due date text as it stands, so both kinds share a day only when that text equals
// _isoDay()'s form.
QString CalItem::dayKey() const
{
    if (isMeeting)
        return start ? _key(*start) : QString();
    return json::scalarText(raw, "due_date");
}

// Wednesday is day 3 and moves back 2 days, Sunday is day 7 and moves back 6, Monday stays.
QDate _weekStart(const QDate &day) { return day.addDays(1 - day.dayOfWeek()); }

// Six full weeks whatever the month, so the grid keeps its size. The most a month needs is 37
// cells: 6 days before a first that falls on a Sunday, plus 31. For March 2026 it runs from 23
// February to 5 April.
QList<QDate> _grid(const QDate &anchor)
{
    const QDate monday = _weekStart(QDate(anchor.year(), anchor.month(), 1));
    QList<QDate> days;
    days.reserve(42);
    for (int offset = 0; offset < 42; ++offset)
        days << monday.addDays(offset);
    return days;
}

CalRange _range(CalView view, const QDate &anchor)
{
    switch (view) {
    case CalView::month: {
        const QList<QDate> days = _grid(anchor);
        // The end is the start of the day after the last one shown, so the last day is covered
        // whole.
        return {midnight(days.first()), midnight(days.last().addDays(1))};
    }
    case CalView::week: {
        const QDate monday = _weekStart(anchor);
        return {midnight(monday), midnight(monday.addDays(7))};
    }
    case CalView::list:
        break;
    }
    // The list begins at the anchor itself, not at its Monday, and covers four weeks.
    return {midnight(anchor), midnight(anchor.addDays(28))};
}

QDate _shifted(CalView view, const QDate &anchor, int delta)
{
    if (view == CalView::month) {
        // Steps from the first of the month: from 31 January, addMonths(1) would be cut to the
        // last day of February, and further steps would keep that shorter day.
        const QDate first(anchor.year(), anchor.month(), 1);
        return first.addMonths(delta);
    }
    // The list also moves by one week at a time although it shows four, so successive pages
    // overlap.
    return anchor.addDays(7 * delta);
}

QString _title(CalView view, const QDate &anchor)
{
    switch (view) {
    case CalView::month: {
        const QString month = monthsAlone().at(anchor.month() - 1);
        // The month names are stored in lower case, so the first letter is raised here.
        return month.left(1).toUpper() + month.mid(1) + QLatin1Char(' ') + QString::number(anchor.year());
    }
    case CalView::week: {
        const QDate monday = _weekStart(anchor);
        return dayAndMonth(monday) + QStringLiteral(" – ") + dayAndMonth(monday.addDays(6));
    }
    case CalView::list:
        break;
    }
    return QStringLiteral("С ") + dayAndMonth(anchor);
}

QString toggledFilter(const QString &show, QChar letter)
{
    if (show.contains(letter)) {
        QString left = show;
        left.remove(letter);
        return left;
    }
    // Switching a letter off and on may change the order, "mt" to "tm"; _visible() tests for
    // presence alone, so the order has no effect.
    return show + letter;
}

QList<CalItem> _visible(const QList<CalItem> &items, const QString &show)
{
    const bool meetings = show.contains(QLatin1Char('m'));
    const bool tasks = show.contains(QLatin1Char('t'));
    const bool onlyMine = show.contains(QLatin1Char('o'));
    QList<CalItem> visible;
    for (const CalItem &item : items) {
        // The condition splits by kind first, so "o" narrows tasks and leaves meetings alone: "mo"
        // shows all meetings and no tasks, "to" just the user's own tasks.
        if (item.isMeeting ? meetings : tasks && (!onlyMine || item.mine()))
            visible << item;
    }
    return visible;
}

QMap<QString, QList<CalItem>> _byDay(const QList<CalItem> &visible)
{
    QMap<QString, QList<CalItem>> days;
    for (const CalItem &item : visible)
        days[item.dayKey()] << item;
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0);
    for (QList<CalItem> &list : days)
        std::stable_sort(list.begin(), list.end(), [&](const CalItem &a, const CalItem &b) {
            // Meetings go before tasks, and within a kind the earlier start wins. An item without
            // a start counts as the epoch, so it precedes items with present-day times; equal
            // items keep their incoming order.
            if (a.isMeeting != b.isMeeting)
                return a.isMeeting;
            return a.start.value_or(epoch) < b.start.value_or(epoch);
        });
    return days;
}

HourRange _hours(const QList<CalItem> &visible)
{
    HourRange hours;
    for (const CalItem &item : visible) {
        if (!item.isMeeting || !item.start)
            continue;
        hours.h0 = std::min(hours.h0, item.start->time().hour());
        const QTime last = item.blockEnd()->time();
        // A started hour is shown whole: an end at 18:20 needs hour 19, an end at 18:00 needs just
        // 18. Meetings can widen the default range but not narrow it.
        hours.h1 = std::max(hours.h1, last.hour() + (last.minute() > 0 ? 1 : 0));
    }
    // Leaves at least one hour, so the span that _weekColumn() computes from this range is not
    // zero.
    hours.h1 = std::clamp(hours.h1, hours.h0 + 1, 24);
    return hours;
}

// Meetings that overlap, directly or through a chain, form a cluster whose blocks share one lane
// count. With A 10:00–11:00, B 10:30–11:30 and C 11:00–12:00, A takes lane 0, B lane 1 and C lane
// 0 again, and all three get 2 lanes. D at 12:00 starts a new cluster.
QList<WeekBlock> _weekColumn(const QDate &day, const QList<CalItem> &items, HourRange hours)
{
    QList<CalItem> meetings;
    for (const CalItem &item : items)
        if (item.isMeeting && item.start)
            meetings << item;
    // Start order is required: the cluster test below compares a start with the latest end so far,
    // which proves a gap only when no earlier start can follow.
    std::stable_sort(meetings.begin(), meetings.end(), [](const CalItem &a, const CalItem &b) { return *a.start < *b.start; });

    QList<WeekBlock> blocks;
    QList<qsizetype> cluster; // indexes into blocks
    QList<QDateTime> laneEnds;
    std::optional<QDateTime> clusterEnd;
    const auto close = [&] {
        // The lane count is known when the cluster ends, so its blocks are filled in afterwards.
        // They are held by index because blocks may move in memory as the list grows.
        for (const qsizetype index : cluster)
            blocks[index].lanes = int(laneEnds.size());
        cluster.clear();
        laneEnds.clear();
    };
    const int span = (hours.h1 - hours.h0) * 60;
    const QString key = _isoDay(day);
    for (const CalItem &meeting : meetings) {
        const QDateTime start = *meeting.start;
        const QDateTime last = *meeting.blockEnd();
        // A start equal to the latest end does not overlap, so meetings that follow each other
        // directly each get the full width.
        if (!cluster.isEmpty() && clusterEnd && start >= *clusterEnd)
            close();
        qsizetype lane = 0;
        // Takes the first lane that is free by this start, and opens a new one when all are busy.
        while (lane < laneEnds.size() && laneEnds.at(lane) > start)
            ++lane;
        if (lane == laneEnds.size())
            laneEnds << last;
        else
            laneEnds[lane] = last;
        // Needs no reset after close(): a meeting that opens a new cluster starts at or after the
        // old end and lasts at least 30 minutes, so it moves the end forward.
        if (!clusterEnd || last > *clusterEnd)
            clusterEnd = last;

        WeekBlock block;
        block.item = meeting;
        block.lane = int(lane);
        // With hours from 8, a start at 10:30 gives 150.
        block.top = std::clamp(minuteOfDay(start) - hours.h0 * 60, 0, span);
        // An end on another day, midnight included, has a small minute of day that would land
        // above the start, so the block runs to the bottom of the column.
        const int bottom = _key(last) == key ? minuteOfDay(last) - hours.h0 * 60 : span;
        // At least 15 minutes, so a block squeezed against the lower edge keeps some height; at
        // most the 1440 minutes of a day.
        block.length = std::clamp(bottom - block.top, 15, 1440);
        cluster << blocks.size();
        blocks << block;
    }
    // The last cluster has no later meeting to close it; without this its blocks would miss their
    // lane count.
    close();
    return blocks;
}

// A cell has room for three lines: 3 items give 3 and 0, while 5 give 2 and a rest of 3, the third
// line being left for that rest.
CellChips cellChips(int count)
{
    if (count <= 3)
        return {count, 0};
    return {2, count - 2};
}

} // namespace standups
