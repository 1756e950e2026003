// The calendar without widgets, in a fixed zone: colours, ranges and titles across month and year
// ends, block ends, filters, hints, the week's hours and lanes, and the month cells' chips.
#include "core/dates.h"
#include "services/standups/standup_calendar_model.h"

#include "test_env.h"

#include <QScopeGuard>
#include <QTest>

#include <ctime>

using namespace standups;

namespace {

CalItem meeting(const char *id, const char *start, const char *end = nullptr)
{
    Json raw{{"kind", "meeting"}, {"id", id}, {"title", id}, {"start", start}};
    if (end)
        raw["end"] = end;
    return CalItem::of(raw);
}

CalItem task(const char *id, const char *due, bool mine = false)
{
    return CalItem::of(Json{{"kind", "task"}, {"id", id}, {"title", id}, {"due_date", due}, {"mine", mine}});
}

QString iso(const QDateTime &moment) { return dates::isoUtc(moment); }

} // namespace

class TestStandupCalendarModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Moscow");
        tzset();
    }

    void colours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with #") << "#1E88E5" << "#1e88e5";
        QTest::newRow("without #") << "1E88E5" << "#1e88e5";
        QTest::newRow("lower case") << "#aabbcc" << "#aabbcc";
        QTest::newRow("empty") << "" << "#64748b";
        QTest::newRow("five digits") << "#12345" << "#64748b";
        QTest::newRow("not hex") << "#GGGGGG" << "#64748b";
        QTest::newRow("two #") << "##1E88E5" << "#64748b";
        QTest::newRow("0x prefix") << "0x1234" << "#64748b";
        QTest::newRow("seven digits") << "#1E88E5F" << "#64748b";
    }
    void colours()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QColor colour = colorFromHex(json::str(text));
        QCOMPARE(colour.name(), expected);
        QCOMPARE(colour.alpha(), 255);
    }

    void ranges_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<QDate>("anchor");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("zone");
        QTest::newRow("month from a Monday") << int(CalView::month) << QDate(2026, 6, 17) << "2026-05-31T21:00:00.000Z"
                                             << "2026-07-12T21:00:00.000Z" << "Июнь 2026" << "Europe/Moscow";
        QTest::newRow("February of 28 days from a Monday") << int(CalView::month) << QDate(2027, 2, 1) << "2027-01-31T21:00:00.000Z"
                                                           << "2027-03-14T21:00:00.000Z" << "Февраль 2027" << "Europe/Moscow";
        QTest::newRow("month from a Sunday") << int(CalView::month) << QDate(2026, 3, 5) << "2026-02-22T21:00:00.000Z"
                                             << "2026-04-05T21:00:00.000Z" << "Март 2026" << "Europe/Moscow";
        QTest::newRow("week across two months") << int(CalView::week) << QDate(2025, 5, 1) << "2025-04-27T21:00:00.000Z"
                                                << "2025-05-04T21:00:00.000Z" << "28 апреля – 4 мая" << "Europe/Moscow";
        QTest::newRow("week on a Sunday") << int(CalView::week) << QDate(2026, 3, 8) << "2026-03-01T21:00:00.000Z"
                                          << "2026-03-08T21:00:00.000Z" << "2 марта – 8 марта" << "Europe/Moscow";
        QTest::newRow("list of 28 days") << int(CalView::list) << QDate(2026, 3, 5) << "2026-03-04T21:00:00.000Z"
                                         << "2026-04-01T21:00:00.000Z" << "С 5 марта" << "Europe/Moscow";
        // In Santiago the clocks go from 00:00 to 01:00 on 6 September 2026: that day starts at 01:00 (-03).
        QTest::newRow("list ending on a day without midnight") << int(CalView::list) << QDate(2026, 8, 9) << "2026-08-09T04:00:00.000Z"
                                                               << "2026-09-06T04:00:00.000Z" << "С 9 августа" << "America/Santiago";
        QTest::newRow("list from a day without midnight") << int(CalView::list) << QDate(2026, 9, 6) << "2026-09-06T04:00:00.000Z"
                                                          << "2026-10-04T03:00:00.000Z" << "С 6 сентября" << "America/Santiago";
        QTest::newRow("week over it") << int(CalView::week) << QDate(2026, 9, 6) << "2026-08-31T04:00:00.000Z"
                                      << "2026-09-07T03:00:00.000Z" << "31 августа – 6 сентября" << "America/Santiago";
    }
    void ranges()
    {
        QFETCH(int, view);
        QFETCH(QDate, anchor);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, title);
        QFETCH(QString, zone);
        qputenv("TZ", zone.toUtf8());
        tzset();
        const auto backHome = qScopeGuard([] {
            qputenv("TZ", "Europe/Moscow");
            tzset();
        });
        const CalRange range = _range(CalView(view), anchor);
        QCOMPARE(iso(range.from), from);
        QCOMPARE(iso(range.to), to);
        QCOMPARE(_title(CalView(view), anchor), title);
        if (CalView(view) == CalView::month) {
            const QList<QDate> grid = _grid(anchor);
            QCOMPARE(grid.size(), 42);
            QCOMPARE(grid.first().dayOfWeek(), 1);
            QVERIFY(grid.contains(QDate(anchor.year(), anchor.month(), 1)));
        }
    }

    void steps_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<QDate>("anchor");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("January back to December") << int(CalView::month) << QDate(2026, 1, 20) << -1 << QDate(2025, 12, 1);
        QTest::newRow("December forward to January") << int(CalView::month) << QDate(2026, 12, 31) << 1 << QDate(2027, 1, 1);
        QTest::newRow("week forward") << int(CalView::week) << QDate(2026, 3, 5) << 1 << QDate(2026, 3, 12);
        QTest::newRow("list back 7 days") << int(CalView::list) << QDate(2026, 3, 5) << -1 << QDate(2026, 2, 26);
    }
    void steps()
    {
        QFETCH(int, view);
        QFETCH(QDate, anchor);
        QFETCH(int, delta);
        QFETCH(QDate, expected);
        QCOMPARE(_shifted(CalView(view), anchor, delta), expected);
    }

    void blockEnds_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("expected");
        QTest::newRow("10 minutes") << "2026-03-05T10:10:00+03:00" << "10:30";
        QTest::newRow("no end") << "" << "10:30";
        QTest::newRow("2 hours") << "2026-03-05T12:00:00+03:00" << "12:00";
        QTest::newRow("end before start") << "2026-03-05T09:00:00+03:00" << "10:30";
    }
    void blockEnds()
    {
        QFETCH(QString, end);
        QFETCH(QString, expected);
        Json raw{{"kind", "meeting"}, {"id", "m"}, {"start", "2026-03-05T07:00:00Z"}};
        if (!end.isEmpty())
            raw["end"] = json::str(end);
        QCOMPARE(_hhmm(CalItem::of(raw).blockEnd()), expected);
    }

    void filters_data()
    {
        QTest::addColumn<QString>("show");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("meetings and tasks") << "mt" << QStringList{"m1", "t1", "t2"};
        QTest::newRow("only mine") << "mto" << QStringList{"m1", "t2"};
        QTest::newRow("t off keeps o") << "mo" << QStringList{"m1"};
        QTest::newRow("tasks only") << "t" << QStringList{"t1", "t2"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void filters()
    {
        QFETCH(QString, show);
        QFETCH(QStringList, expected);
        const QList<CalItem> items{meeting("m1", "2026-03-05T07:00:00Z"), task("t1", "2026-03-05"), task("t2", "2026-03-06", true)};
        QStringList ids;
        for (const CalItem &item : _visible(items, show))
            ids << item.id();
        QCOMPARE(ids, expected);
    }

    void toggles()
    {
        QCOMPARE(toggledFilter(QStringLiteral("mt"), u't'), QStringLiteral("m"));
        QCOMPARE(toggledFilter(QStringLiteral("m"), u't'), QStringLiteral("mt"));
        QCOMPARE(toggledFilter(toggledFilter(QStringLiteral("mt"), u'm'), u'm'), QStringLiteral("tm"));
        QCOMPARE(toggledFilter(QStringLiteral("mtom"), u'm'), QStringLiteral("to"));
    }

    void daysSortMeetingsFirst()
    {
        const QList<CalItem> items{task("t1", "2026-03-05"), meeting("late", "2026-03-05T12:00:00Z"), meeting("early", "2026-03-05T05:00:00Z"),
                                   task("t2", "2026-03-06")};
        const QMap<QString, QList<CalItem>> days = _byDay(items);
        QCOMPARE(days.keys(), QStringList({"2026-03-05", "2026-03-06"}));
        QStringList ids;
        for (const CalItem &item : days.value(QStringLiteral("2026-03-05")))
            ids << item.id();
        QCOMPARE(ids, QStringList({"early", "late", "t1"}));
    }

    void hints_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("late task without assignee")
            << R"({"kind":"task","title":"Счёт","due_date":"2026-03-05","late":true,"assignee":"","project":"Сайт","team":{"name":"Ядро"},"workgroup":"Бэк"})"
            << "Счёт\nЗадача · срок 2026-03-05 · просрочено\nПроект: Сайт\nКоманда «Ядро» · Бэк" << "Сайт";
        QTest::newRow("task without project or team") << R"({"kind":"task","title":"Счёт","due_date":"2026-03-05","assignee":"Аня"})"
                                                       << "Счёт\nЗадача · срок 2026-03-05\nКто: Аня\nКоманда «» · " << "Аня";
        QTest::newRow("meeting in a room with a video")
            << R"({"kind":"meeting","title":"Планёрка","start":"2026-03-05T07:00:00Z","end":"2026-03-05T07:30:00Z","status":"live","in_room":3,"has_video":true,"projects":[{"name":"A"},{"name":"B"},"x"],"team":{"name":"Ядро"}})"
            << "Планёрка\n10:00–10:30 · идёт\nПроекты: A, B\nСейчас в комнате: 3\nЕсть видеозапись\nКоманда «Ядро» · " << "A, B";
        QTest::newRow("meeting of no project, unknown status") << R"({"kind":"meeting","title":"П","start":"2026-03-05T07:00:00Z","status":"odd","in_room":0,"team":{"name":"Ядро"}})"
                                                               << "П\n10:00– · odd\nКоманда «Ядро» · " << "Ядро";
    }
    void hints()
    {
        QFETCH(QString, raw);
        QFETCH(QString, hint);
        QFETCH(QString, subtitle);
        const CalItem item = CalItem::of(*json::parse(raw.toUtf8()));
        QCOMPARE(item.hint(), hint);
        QCOMPARE(item.subtitle(), subtitle);
    }

    void hours_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("h0");
        QTest::addColumn<int>("h1");
        QTest::newRow("none") << "" << "" << 8 << 20;
        QTest::newRow("7:30 to 8:00") << "2026-03-05T07:30:00" << "2026-03-05T08:00:00" << 7 << 20;
        QTest::newRow("ends 20:15") << "2026-03-05T19:00:00" << "2026-03-05T20:15:00" << 8 << 21;
        QTest::newRow("ends 23:59") << "2026-03-05T22:00:00" << "2026-03-05T23:59:00" << 8 << 24;
        QTest::newRow("ends 21:00") << "2026-03-05T20:00:00" << "2026-03-05T21:00:00" << 8 << 21;
        QTest::newRow("18:00 to 01:00") << "2026-03-05T18:00:00" << "2026-03-06T01:00:00" << 8 << 20;
        QTest::newRow("23:45 to 00:15") << "2026-03-05T23:45:00" << "2026-03-06T00:15:00" << 8 << 20;
    }
    void hours()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, h0);
        QFETCH(int, h1);
        QList<CalItem> items{task("t", "2026-03-05")};
        if (!start.isEmpty())
            items << meeting("m", start.toUtf8().constData(), end.toUtf8().constData());
        const HourRange hours = _hours(items);
        QCOMPARE(hours.h0, h0);
        QCOMPARE(hours.h1, h1);
    }

    void blocksPastTheDay_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("length");
        QTest::newRow("18:00 to 01:00 runs to the bottom") << "2026-03-05T18:00:00" << "2026-03-06T01:00:00" << 600 << 120;
        QTest::newRow("23:45 to 00:15 sits at the bottom") << "2026-03-05T23:45:00" << "2026-03-06T00:15:00" << 720 << 15;
        QTest::newRow("5 minutes is 30") << "2026-03-05T10:00:00" << "2026-03-05T10:05:00" << 120 << 30;
    }
    void blocksPastTheDay()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, top);
        QFETCH(int, length);
        const QList<CalItem> items{meeting("m", start.toUtf8().constData(), end.toUtf8().constData())};
        const QList<WeekBlock> blocks = _weekColumn(QDate(2026, 3, 5), items, _hours(items));
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks.first().top, top);
        QCOMPARE(blocks.first().length, length);
    }

    void lanes_data()
    {
        QTest::addColumn<QStringList>("spans");
        QTest::addColumn<QStringList>("expected"); // lane/lanes per meeting in start order
        QTest::newRow("two overlapping") << QStringList{"10:00-11:00", "10:30-11:30"} << QStringList{"0/2", "1/2"};
        QTest::newRow("a third joins the cluster") << QStringList{"10:00-11:00", "10:30-11:30", "11:00-12:00"} << QStringList{"0/2", "1/2", "0/2"};
        QTest::newRow("back to back") << QStringList{"10:00-10:30", "10:30-11:00"} << QStringList{"0/1", "0/1"};
        QTest::newRow("short ones reach 30 minutes") << QStringList{"10:00-10:05", "10:20-10:25"} << QStringList{"0/2", "1/2"};
    }
    void lanes()
    {
        QFETCH(QStringList, spans);
        QFETCH(QStringList, expected);
        QList<CalItem> items;
        for (const QString &span : spans) {
            const QStringList ends = span.split(QLatin1Char('-'));
            items << meeting(span.toUtf8().constData(), ("2026-03-05T" + ends.at(0) + ":00").toUtf8().constData(),
                             ("2026-03-05T" + ends.at(1) + ":00").toUtf8().constData());
        }
        QStringList lanes;
        for (const WeekBlock &block : _weekColumn(QDate(2026, 3, 5), items, _hours(items)))
            lanes << QString::number(block.lane) + QLatin1Char('/') + QString::number(block.lanes);
        QCOMPARE(lanes, expected);
    }

    void monthCells_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("more");
        QTest::newRow("3") << 3 << 3 << 0;
        QTest::newRow("4") << 4 << 2 << 2;
        QTest::newRow("7") << 7 << 2 << 5;
    }
    void monthCells()
    {
        QFETCH(int, count);
        QFETCH(int, shown);
        QFETCH(int, more);
        QCOMPARE(cellChips(count).shown, shown);
        QCOMPARE(cellChips(count).more, more);
    }

    void texts()
    {
        QCOMPARE(_dayTitle(QDate(2025, 3, 3)), QStringLiteral("Понедельник, 3 марта"));
        QCOMPARE(_hhmm(std::nullopt), QString());
        QCOMPARE(_key(*_at(json::str(QStringLiteral("2026-03-05T22:30:00Z")))), QStringLiteral("2026-03-06"));
        QVERIFY(!_at(json::str(QStringLiteral("скоро"))));
    }
};

TRELK_TEST_MAIN(TestStandupCalendarModel)
#include "test_standup_calendar_model.moc"
