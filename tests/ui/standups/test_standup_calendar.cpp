// The standup calendar on a fixed day in a fixed zone: its request in UTC, a meeting without a
// start left out, a failed load under the old items, slow replies that never replace newer ones,
// the two filter scopes, the month cells' chips, the day dialog, a month, a week and a list of 2,000
// items painted in time; the meeting dialog's cases; the colour picker's mark and a save without "color". In both
// themes under the layout check.
#include "core/app_settings.h"
#include "core/detached.h"
#include "ui/common/navigator.h"
#include "ui/standups/calendar_tiles.h"
#include "ui/standups/my_color.h"
#include "ui/standups/standup_calendar.h"
#include "ui/standups/standup_calendar_state.h"
#include "ui/standups/standup_meeting_dialog.h"
#include "ui/standups/team_task_screen.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "queued_run.h"
#include "round_trip.h"
#include "screenshots.h"
#include "test_env.h"
#include "ui_stall.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QStackedWidget>
#include <QScrollArea>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <ctime>

using namespace testenv;
using namespace standups;

namespace {

// A Thursday, so the month grid starts on Monday 23 February and the week on Monday 2 March.
// Nearly all expected dates below are worked out from this day.
const QDate fixedToday(2026, 3, 5);

// The id is also the tail of the title, so "m1" gives "Встреча m1". The doubled braces of "team"
// make a JSON object with one key, not an array. Times go in as given: with a trailing Z they are
// UTC, and shown in the test's zone they come out three hours later.
Json meetingItem(const char *id, const char *start, const char *end, const char *status = "scheduled")
{
    return Json{{"kind", "meeting"}, {"id", id}, {"title", std::string("Встреча ") + id}, {"start", start}, {"end", end},
                {"status", status}, {"color", "#1E88E5"}, {"team", {{"name", "Ядро"}}}};
}

// A task has only a due date and no hours. The "mine" flag is what the filter test tells tasks
// apart by, and the default of false makes a task somebody else's.
Json taskItem(const char *id, const char *due, bool mine = false, const char *status = "open")
{
    return Json{{"kind", "task"}, {"id", id}, {"title", std::string("Задача ") + id}, {"due_date", due}, {"mine", mine},
                {"status", status}, {"assignee", "Аня"}, {"project", "Сайт"}, {"color", "#E53935"}};
}

// Holds one reply back until a test lets it go. It has to be a QObject because the waiting
// coroutine resumes on its signal.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// A reply that comes when its gate opens.
QCoro::Task<Json> gatedReply(QPointer<Gate> gate, Json reply)
{
    // QCoro starts a task at once, so the coroutine is already listening for the signal when the
    // caller gets the task back. The reply is taken by value and lives in the coroutine's frame,
    // since the wait outlasts the call. A null gate means no wait at all.
    if (gate)
        co_await qCoro(gate.data(), &Gate::opened);
    co_return reply;
}

// Opens a gate once and gives it up. Callers take the pointer out of the list in the same step, so
// no list keeps a gate that is about to be deleted.
void open(Gate *gate)
{
    Q_EMIT gate->opened();
    // The gate is deleted from the event loop and not here, so it outlives the delivery of its own
    // signal.
    gate->deleteLater();
}

// Stands in for the calendar's loader: each load leaves a closed gate in the list, in the order of
// the requests, and the test picks which one to open first. That is how replies are made to arrive
// out of order.
struct GatedLoads {
    QList<Gate *> gates;
    QList<QDateTime> froms;
    // Must be set before the first load, as calling an empty std::function throws. It runs when
    // the load is asked for and not when the gate opens, so a counter inside it numbers requests
    // and not arrivals.
    std::function<Json(const QDateTime &)> replyFor;

    StandupCalendarState::Services services()
    {
        StandupCalendarState::Services services = StandupCalendarState::Services::global();
        // The lambda holds a pointer to this object, so a GatedLoads has to outlive the state that
        // uses its services; declaring it first in the test sees to that.
        services.load = [this](QDateTime from, QDateTime, QString) {
            auto *gate = new Gate;
            gates << gate;
            froms << from;
            return gatedReply(gate, replyFor(from));
        };
        services.today = [] { return fixedToday; };
        return services;
    }
};

// The usual services with only the day replaced: loads still go out as requests and are answered
// by the fake platform.
StandupCalendarState::Services fixedDay()
{
    StandupCalendarState::Services services = StandupCalendarState::Services::global();
    services.today = [] { return fixedToday; };
    return services;
}

// Keeps the order of the items, so a comparison with a list checks the order as well as the
// members.
QStringList ids(const QList<CalItem> &items)
{
    QStringList list;
    for (const CalItem &item : items)
        list << item.id();
    return list;
}

// Counts the areas that belong to items and leaves out those of cells. A day without chips has no
// entry and reads as 0 through value().
QMap<QString, int> chipsPerDay(const CalendarBody &body)
{
    QMap<QString, int> days;
    for (const CalHit &hit : body.hits())
        if (hit.isItem)
            ++days[_isoDay(hit.day)];
    return days;
}

// Finds the area of the cell itself, as opposed to those of its items. Null means that the day has
// none, which is what the month test expects of a day without items.
const CalHit *cellOf(const CalendarBody &body, const QDate &day)
{
    for (const CalHit &hit : body.hits())
        if (!hit.isItem && hit.day == day)
            return &hit;
    return nullptr;
}

} // namespace

// The fake platform is shared by all the slots, while the window and the navigator are made anew
// for each slot and each data row. Whatever a slot leaves in the application settings or in the
// theme stays for the next one, so slots that change these put them back.
class TestStandupCalendar : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;

    // The topmost dialog that is still alive, or null. Routes are walked from the last to the
    // first, and those whose widget is already gone are passed over, so tests can poll this both
    // for a dialog's opening and for its closing.
    QDialog *openDialog() const
    {
        const QVector<NavRoute> routes = _navigator->routes();
        for (auto route = routes.crbegin(); route != routes.crend(); ++route)
            if (route->isDialog && route->widget)
                return qobject_cast<QDialog *>(route->widget.data());
        return nullptr;
    }

private Q_SLOTS:
    // A month tile keeps room for its title: a narrow one drops the film sign first, then the status
    // icon; a wide one shows both.
    void chipGivesWayToTheTitle_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("icon");
        QTest::addColumn<bool>("film");
        QTest::newRow("wide, with a recording") << true << 400 << true << true;
        QTest::newRow("wide, no recording") << false << 400 << true << false;
        // At 70 pixels the item has a recording, yet neither sign is left: the title has taken the
        // room of both.
        QTest::newRow("narrow, with a recording") << true << 70 << false << false;
    }
    void chipGivesWayToTheTitle()
    {
        QFETCH(bool, video);
        QFETCH(int, width);
        QFETCH(bool, icon);
        QFETCH(bool, film);
        Json raw = meetingItem("m1", "2026-03-05T10:00:00", "2026-03-05T10:30:00");
        raw["title"] = "Планёрка команды Ядро";
        raw["has_video"] = video;
        const CalItem item = CalItem::of(raw);
        const standups::ChipParts parts = standups::chipParts(item, width);
        QCOMPARE(parts.icon, icon);
        QCOMPARE(parts.film, film);
        // Narrows the tile by two pixels at a time and looks for a width where the status icon
        // stands without the film sign. Such a width proves the order in which they go, which the
        // two fixed widths alone would not show.
        bool iconAlone = false;
        for (int narrower = width; narrower > 40; narrower -= 2) {
            const standups::ChipParts shown = standups::chipParts(item, narrower);
            // The film sign may never be seen without the icon, at any width on the way down.
            QVERIFY2(!shown.film || shown.icon, qPrintable(QString::number(narrower)));
            iconAlone = iconAlone || (shown.icon && !shown.film);
        }
        // The middle stage is asked for only where it can be met: the item needs a recording, and
        // the start must be wide enough to show both signs. The row of 70 pixels begins past that
        // stage.
        QVERIFY(!video || width < 100 || iconAlone);
    }

    void initTestCase()
    {
        // Set before any time is converted, and followed by tzset() so that the C library reads
        // it. Moscow is three hours ahead of UTC with no summer time, so 07:00Z is 10:00 in each
        // expected text, whatever zone the machine is in.
        qputenv("TZ", "Europe/Moscow");
        tzset();
        applyTrelkTheme(false);
        // Comes before the sign-in and before any settings are used, so that the test neither
        // reads nor changes the real user's files.
        isolateUserFolders();
        QVERIFY(signedInTo(_platform));
    }
    void init()
    {
        // Replies and recorded requests would otherwise carry over from the slot before: an old
        // reply could answer a new request, and request counts would not start from zero.
        _platform.clearReplies();
        _platform.clearRequests();
        _window = std::make_unique<QStackedWidget>();
        _window->resize(layoutcheck::windowSize);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
        // Code under test that goes through the application's navigator now reaches this one,
        // which is where openDialog() looks.
        setAppNavigator(_navigator.get());
    }
    void cleanup()
    {
        // The order matters: first nobody can reach the navigator any more, then it goes, and last
        // the window that it was given a pointer to.
        setAppNavigator(nullptr);
        _navigator.reset();
        _window.reset();
    }

    void loadsTheRangeAndKeepsItemsOnFailure()
    {
        // Four entries of which two survive: "m2" has no start and "junk" is not even an object.
        // Neither may spoil the load of the other two.
        _platform.replyJson("GET", "/api/standups/calendar", 200,
                            Json{{"items", Json::array({meetingItem("m1", "2026-03-05T07:00:00Z", "2026-03-05T07:30:00Z"),
                                                        Json{{"kind", "meeting"}, {"id", "m2"}, {"title", "Без начала"}}, taskItem("t1", "2026-03-06"), "junk"})},
                                 {"legend", Json::array({Json{{"key", "t:1"}, {"label", "Ядро"}, {"color", "#1E88E5"}}})},
                                 {"palette", Json::array({"#1E88E5", "#E53935"})}});
        StandupCalendarState state(QStringLiteral("team1"), false, fixedDay());
        QVERIFY(awaitVoid(state.reload()));
        const FakeRequest asked = _platform.lastRequest("GET", "/api/standups/calendar");
        // The grid of March 2026 runs for 42 days from Monday 23 February. Its first midnight in
        // Moscow is 21:00 UTC of the day before, and the end is the midnight that opens 6 April,
        // so the last day shown, 5 April, is wholly inside.
        QCOMPARE(asked.query().queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded), QStringLiteral("2026-02-22T21:00:00.000Z"));
        QCOMPARE(asked.query().queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded), QStringLiteral("2026-04-05T21:00:00.000Z"));
        QCOMPARE(asked.query().queryItemValue(QStringLiteral("team"), QUrl::FullyDecoded), QStringLiteral("team1"));
        QCOMPARE(ids(state.items()), QStringList({"m1", "t1"}));
        QCOMPARE(state.legend().size(), 1);
        QCOMPARE(state.palette().size(), 2);

        // After a failure the state has the server's "detail" as its error, while the items and
        // the palette of the last good load stay.
        _platform.clearReplies();
        _platform.reply("GET", "/api/standups/calendar", 500, R"({"detail": "Календарь недоступен"})");
        QVERIFY(awaitVoid(state.reload()));
        QCOMPARE(state.error(), QStringLiteral("Календарь недоступен"));
        QCOMPARE(ids(state.items()), QStringList({"m1", "t1"}));
        QCOMPARE(state.palette().size(), 2);

        // A good load clears the error and replaces the items instead of adding to them. This
        // reply has no "legend", and the earlier one must not linger.
        _platform.clearReplies();
        _platform.replyJson("GET", "/api/standups/calendar", 200, Json{{"items", Json::array({taskItem("t2", "2026-03-07")})}});
        QVERIFY(awaitVoid(state.reload()));
        QVERIFY(state.error().isEmpty());
        QCOMPARE(ids(state.items()), QStringList({"t2"}));
        QVERIFY(state.legend().isEmpty());
    }

    // Two quick steps forward end with the second step's items; of two loads of one range, each
    // newer reply shows, an older one coming last does not.
    void slowRepliesNeverReplaceNewerOnes()
    {
        GatedLoads loads;
        int round = 0;
        // Each id is made of the range's first day and the request's number, for example
        // "2026-03-16#2", so an id on show tells both which range and which request it came from.
        loads.replyFor = [&round](const QDateTime &from) {
            return Json{{"items", Json::array({taskItem(QByteArray(from.date().toString(Qt::ISODate).toUtf8() + "#" + QByteArray::number(round++)).constData(),
                                                        "2026-03-06")})}};
        };
        StandupCalendarState state(QString(), false, loads.services());
        state.setView(CalView::week);
        // The only gate is the one from the change of view: making the state did not load anything
        // by itself.
        QCOMPARE(loads.gates.size(), 1);
        open(loads.gates.takeFirst());
        QVERIFY(waitFor([&] { return state.items().size() == 1; }, 5000));
        // From the week of 2 March to those of 9 and 16 March, requests 1 and 2. Both are still
        // waiting when the second step is done.
        state.shift(1);
        state.shift(1);
        QCOMPARE(loads.gates.size(), 2);
        // The newer request is answered first and shows; the older one, for 9 March, comes after
        // it.
        open(loads.gates.takeLast());
        QVERIFY(waitFor([&] { return ids(state.items()).first().startsWith(QStringLiteral("2026-03-16")); }, 5000));
        open(loads.gates.takeFirst());
        // There is no change to wait for when a reply has to be ignored, so the queued work is run
        // to its end and the same check is made again.
        QVERIFY(queuedRun());
        QVERIFY(ids(state.items()).first().startsWith(QStringLiteral("2026-03-16")));

        // Requests 3 and 4 for one range, answered in order. Number 3 shows although 4 is already
        // on its way: a reply is dropped only when a newer one has been shown, not merely asked
        // for. Otherwise steady reloading could keep the screen stale.
        runDetached(state.reload(), "test");
        runDetached(state.reload(), "test");
        QCOMPARE(loads.gates.size(), 2);
        open(loads.gates.takeFirst());
        QVERIFY(waitFor([&] { return ids(state.items()).first().endsWith(QStringLiteral("#3")); }, 5000));
        open(loads.gates.takeFirst());
        QVERIFY(waitFor([&] { return ids(state.items()).first().endsWith(QStringLiteral("#4")); }, 5000));
        // Requests 5 and 6 the other way round: 6 shows, and 5 coming after it changes nothing.
        runDetached(state.reload(), "test");
        runDetached(state.reload(), "test");
        open(loads.gates.takeLast());
        QVERIFY(waitFor([&] { return ids(state.items()).first().endsWith(QStringLiteral("#6")); }, 5000));
        open(loads.gates.takeFirst());
        QVERIFY(queuedRun());
        QVERIFY(ids(state.items()).first().endsWith(QStringLiteral("#6")));
    }

    void filtersKeepTheirScopesApart()
    {
        // The later checks use the instance without asking again, so a missing one has to end the
        // test here.
        QVERIFY(AppSettings::instance());
        _platform.replyJson("GET", "/api/standups/calendar", 200,
                            Json{{"items", Json::array({meetingItem("m1", "2026-03-05T07:00:00Z", "2026-03-05T07:30:00Z"), taskItem("t1", "2026-03-05"),
                                                        taskItem("t2", "2026-03-05", true)})}});
        StandupCalendar board(QStringLiteral("team1"), true, fixedDay());
        board.resize(420, 800);
        board.show();
        QVERIFY(waitFor([&] { return board.state()->items().size() == 3; }, 5000));
        auto *mine = board.findChild<QPushButton *>(QStringLiteral("calendar.filter.mine"));
        mine->click();
        // "Mine" narrows the tasks only: "t1" goes, and the meeting stays although it has no such
        // flag.
        QCOMPARE(ids(board.state()->visible()), QStringList({"m1", "t2"}));
        board.findChild<QPushButton *>(QStringLiteral("calendar.filter.tasks"))->click();
        // The filters are kept as a string of letters: "m" for meetings, "o" for only mine, "t"
        // for tasks. With the tasks off, "o" stays in the string although its button is hidden, so
        // turning the tasks on again brings the choice back as "mot".
        QCOMPARE(board.state()->show(), QStringLiteral("mo"));
        QVERIFY(mine->isHidden());
        QCOMPARE(ids(board.state()->visible()), QStringList({"m1"}));
        board.findChild<QPushButton *>(QStringLiteral("calendar.filter.tasks"))->click();
        QVERIFY(!mine->isHidden() && mine->isChecked());
        // The setting is stored some time after the click, hence the wait. Only the "team" scope
        // has changed; "all" still holds its "mt".
        QVERIFY(waitFor([] { return AppSettings::instance()->calShow(QStringLiteral("team")) == QLatin1String("mot"); }, 5000));
        QCOMPARE(AppSettings::instance()->calShow(QStringLiteral("all")), QStringLiteral("mt"));
        StandupCalendarState list(QString(), false, fixedDay());
        QCOMPARE(list.show(), QStringLiteral("mt"));
        // Another team's board starts with the first board's filters: the scope is shared by all
        // team boards and not kept for each team.
        StandupCalendarState another(QStringLiteral("team2"), true, fixedDay());
        QCOMPARE(another.show(), QStringLiteral("mot"));
        // From "mot" down to nothing, with "mine" switched off while its button is still visible.
        // The empty string is a choice of its own, stored as such and not taken for a missing
        // setting.
        board.findChild<QPushButton *>(QStringLiteral("calendar.filter.mine"))->click();
        board.findChild<QPushButton *>(QStringLiteral("calendar.filter.meetings"))->click();
        board.findChild<QPushButton *>(QStringLiteral("calendar.filter.tasks"))->click();
        QVERIFY(board.state()->show().isEmpty());
        QVERIFY(board.state()->visible().isEmpty());
        QVERIFY(waitFor([] { return AppSettings::instance()->calShow(QStringLiteral("team")).isEmpty(); }, 5000));
        // The settings outlast this slot. With the filter left empty, later slots that open a team
        // board would find no items on it to click.
        AppSettings::instance()->setCalShow(QStringLiteral("team"), QStringLiteral("mt"));
    }

    // Cells of 3, 4 and 7 items, a neighbouring month's day, the day dialog of a filled cell and
    // nothing for an empty one; in the views at the two-column edge and compact, both themes.
    void monthCellsAndViews()
    {
        // The items make 17 in all: 1 in February, 3, 4 and 7 on three days in a row, and 2 today.
        // The waits below compare with this number.
        Json items = Json::array({taskItem("prev", "2026-02-24")});
        for (int i = 0; i < 3; ++i)
            items.push_back(taskItem(QByteArray("a" + QByteArray::number(i)).constData(), "2026-03-10"));
        for (int i = 0; i < 4; ++i)
            items.push_back(taskItem(QByteArray("b" + QByteArray::number(i)).constData(), "2026-03-11", false, i == 0 ? "done" : "open"));
        for (int i = 0; i < 7; ++i)
            items.push_back(meetingItem(QByteArray("c" + QByteArray::number(i)).constData(), "2026-03-12T07:00:00Z", "2026-03-12T08:00:00Z",
                                        i == 0 ? "failed" : i == 1 ? "live" : "transcribed"));
        // Today's two meetings run 10:00–11:00 and 10:30–11:30 in Moscow, so the week view has to
        // place an overlap.
        items.push_back(meetingItem("w1", "2026-03-05T07:00:00Z", "2026-03-05T08:00:00Z", "live"));
        items.push_back(meetingItem("w2", "2026-03-05T07:30:00Z", "2026-03-05T08:30:00Z"));
        items[items.size() - 1]["has_video"] = true;
        _platform.replyJson("GET", "/api/standups/calendar", 200, Json{{"items", items}, {"legend", Json::array({Json{{"key", "t:1"}, {"label", "Ядро"}, {"team", "Ядро"}, {"workgroup", "Бэк"}, {"color", "#43A047"}}})}});
        StandupCalendar calendar(QString(), false, fixedDay());
        // The window becomes the calendar's parent although the calendar lives on the stack. That
        // works because the calendar is destroyed at the end of this slot, before cleanup()
        // deletes the window; the other way round Qt would delete a stack object.
        _window->addWidget(&calendar);
        QVERIFY(waitFor([&] { return calendar.state()->items().size() == 17; }, 5000));
        CalendarBody *month = calendar.body();
        QCOMPARE(month->objectName(), QStringLiteral("calendar.month"));
        const QMap<QString, int> chips = chipsPerDay(*month);
        // Three items all get a chip, but with four or seven only two do: a cell that can't show
        // everything gives up a chip's place. 24 February is in the grid's first week, so a day of
        // another month gets its chip too.
        QCOMPARE(chips.value(QStringLiteral("2026-03-10")), 3);
        QCOMPARE(chips.value(QStringLiteral("2026-03-11")), 2);
        QCOMPARE(chips.value(QStringLiteral("2026-03-12")), 2);
        QCOMPARE(chips.value(QStringLiteral("2026-02-24")), 1);
        QVERIFY(!cellOf(*month, QDate(2026, 3, 9)));
        // Half of a seventh of the width is the middle of the Monday column. Two weeks of 96
        // pixels, those of 23 February and 2 March, are skipped to reach the third.
        QTest::mouseClick(month, Qt::LeftButton, {}, QPoint(month->width() / 14, 24 + 96 * 2 + 90)); // 9 March: empty
        // Lets a dialog that was merely queued come up first; without this the check for no dialog
        // could pass too early.
        QVERIFY(queuedRun());
        QVERIFY(!openDialog());
        const CalHit *eleventh = cellOf(*month, QDate(2026, 3, 11));
        QVERIFY(eleventh);
        QTest::mouseClick(month, Qt::LeftButton, {}, eleventh->rect.bottomRight() - QPoint(4, 4));
        QVERIFY(waitFor([&] { return openDialog() != nullptr; }, 5000));
        QDialog *day = openDialog();
        QCOMPARE(day->objectName(), QStringLiteral("standup-day"));
        // The dialog lists all four items of the day, the two without a chip in the cell included.
        QCOMPARE(day->findChildren<CalRowTile *>().size(), 4);
        QCOMPARE(day->findChild<QLabel *>()->text(), QStringLiteral("Среда, 11 марта"));
        for (const bool dark : {false, true}) {
            applyTrelkTheme(dark);
            testshots::shoot(day, QStringLiteral("standup-day"));
        }
        applyTrelkTheme(false);
        day->reject();
        QVERIFY(waitFor([&] { return !openDialog(); }, 5000));

        // The toolbar's buttons stay in place from view to view and period to period.
        {
            calendar.resize(1100, 780);
            calendar.show();
            QPushButton *list = calendar.findChild<QPushButton *>(QStringLiteral("calendar.view.list"));
            QPushButton *next = calendar.findChild<QPushButton *>(QStringLiteral("calendar.next"));
            const auto where = [&] {
                // A new label only posts a request for layout. Delivering those requests now gives
                // the button's place after the change and not before it.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                return list->mapTo(&calendar, QPoint(0, 0));
            };
            const QPoint first = where();
            for (const char *view : {"calendar.view.week", "calendar.view.list", "calendar.view.month"}) {
                calendar.findChild<QPushButton *>(QString::fromLatin1(view))->click();
                QCOMPARE(where(), first);
                // Each view is stepped through five periods, as the period's label changes its
                // length from one to the next and could push the buttons aside.
                for (int step = 0; step < 5; ++step) {
                    next->click();
                    QCOMPARE(where(), first);
                }
            }
            // The fifteen steps have led far from March; this returns to the fixed day for the
            // pictures.
            calendar.findChild<QPushButton *>(QStringLiteral("calendar.today"))->click();
        }
        for (const int width : {1100, 1101}) {
            calendar.findChild<QPushButton *>(QStringLiteral("calendar.view.month"))->click();
            LAYOUT_CHECK(&calendar, QSize(width, 780), QStringLiteral("calendar month"));
            calendar.findChild<QPushButton *>(QStringLiteral("calendar.view.week"))->click();
            // Both the body and the items are checked, so that the layout is not judged on the
            // former view or on an unfinished load.
            QVERIFY(waitFor([&] { return calendar.body()->objectName() == QLatin1String("calendar.week") && calendar.state()->items().size() == 17; }, 5000));
            LAYOUT_CHECK(&calendar, QSize(width, 780), QStringLiteral("calendar week"));
        }
        testshots::shoot(&calendar, QStringLiteral("standup-calendar-week"));
        calendar.findChild<QPushButton *>(QStringLiteral("calendar.view.month"))->click();
        QVERIFY(waitFor([&] { return calendar.body()->objectName() == QLatin1String("calendar.month"); }, 5000));
        testshots::shoot(&calendar, QStringLiteral("standup-calendar-month"));
        calendar.findChild<QPushButton *>(QStringLiteral("calendar.view.list"))->click();
        QVERIFY(waitFor([&] { return calendar.body()->objectName() == QLatin1String("calendar.list"); }, 5000));
        testshots::shoot(&calendar, QStringLiteral("standup-calendar-list"));

        // A team's calendar in its compact form opens on the list, where the full one opened on
        // the month.
        StandupCalendar compact(QStringLiteral("team1"), true, fixedDay());
        QVERIFY(waitFor([&] { return compact.state()->items().size() == 17; }, 5000));
        QCOMPARE(compact.body()->objectName(), QStringLiteral("calendar.list"));
        LAYOUT_CHECK(&compact, QSize(420, 1400), QStringLiteral("calendar compact list"));
        testshots::shoot(&compact, QStringLiteral("standup-calendar-compact-list"));
        compact.findChild<QPushButton *>(QStringLiteral("calendar.view.week"))->click();
        QVERIFY(waitFor([&] { return compact.body()->objectName() == QLatin1String("calendar.week"); }, 5000));
        LAYOUT_CHECK(&compact, QSize(420, 1400), QStringLiteral("calendar compact week"));
        testshots::shoot(&compact, QStringLiteral("standup-calendar-compact-week"));
        compact.findChild<QPushButton *>(QStringLiteral("calendar.view.month"))->click();
        QVERIFY(waitFor([&] { return compact.body()->objectName() == QLatin1String("calendar.month"); }, 5000));
        LAYOUT_CHECK(&compact, QSize(420, 1400), QStringLiteral("calendar compact month"));
        testshots::shoot(&compact, QStringLiteral("standup-calendar-compact-month"));
        _window->removeWidget(&calendar);
    }

    // A task opened from the list loads the calendar again once its page is closed.
    void aClosedTaskPageReloads()
    {
        _platform.replyJson("GET", "/api/standups/calendar", 200, Json{{"items", Json::array({taskItem("t1", "2026-03-06")})}});
        _platform.replyJson("GET", "/api/team-tasks/t1", 200, Json{{"task", {{"title", "Счёт"}, {"status", "open"}}}});
        StandupCalendar calendar(QStringLiteral("team1"), true, fixedDay());
        _window->addWidget(&calendar);
        _window->setCurrentWidget(&calendar);
        QVERIFY(waitFor([&] { return calendar.state()->items().size() == 1; }, 5000));
        QVERIFY(queuedRun());
        CalendarBody *list = calendar.body();
        QCOMPARE(list->objectName(), QStringLiteral("calendar.list"));
        // A copy of the areas, so that the iterators from begin() and end() belong to one list and
        // the found row stays valid through the click.
        const QList<CalHit> hits = list->hits();
        const auto row = std::find_if(hits.begin(), hits.end(), [](const CalHit &hit) { return hit.isItem; });
        QVERIFY(row != hits.end());
        QTest::mouseClick(list, Qt::LeftButton, {}, row->rect.center());
        TeamTaskScreen *task = nullptr;
        QVERIFY(waitFor([&] { return (task = _window->findChild<TeamTaskScreen *>()) != nullptr; }, 5000));
        // Counted before the page goes, so that the one reload caused by its closing can be told
        // from the loads made until now.
        const int loads = _platform.requestCount("GET", "/api/standups/calendar");
        // Deleting the page stands for closing it: the calendar has to notice its end however it
        // comes.
        delete task;
        QVERIFY(waitFor([&] { return _platform.requestCount("GET", "/api/standups/calendar") == loads + 1; }, 5000));
        _window->removeWidget(&calendar);
    }

    void anEmptyListSaysSo()
    {
        _platform.replyJson("GET", "/api/standups/calendar", 200, Json{{"items", Json::array()}});
        StandupCalendar compact(QStringLiteral("team1"), true, fixedDay());
        compact.resize(420, 400);
        compact.show();
        // An empty result has no item count to wait for, so the test waits for an exchange with
        // the platform and then for the queued work.
        QVERIFY(roundTrip(_platform));
        QVERIFY(queuedRun());
        QCOMPARE(compact.body()->hits().size(), 0);
        // With no areas to click, the body still keeps some height.
        QCOMPARE(compact.body()->height(), 24);
    }

    // Each view with 2,000 items paints only what it shows: a month of tasks and meetings, a week and a
    // list of meetings (five minutes apart from 8:00, half an hour each, so a day's meetings overlap).
    void twoThousandItemsPaintInTime_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("tasks");
        QTest::newRow("month") << int(CalView::month) << QDate(2026, 2, 23) << 42 << true;
        QTest::newRow("week") << int(CalView::week) << QDate(2026, 3, 2) << 7 << false;
        QTest::newRow("list") << int(CalView::list) << fixedToday << 28 << false;
    }
    void twoThousandItemsPaintInTime()
    {
        QFETCH(int, view);
        QFETCH(QDate, first);
        QFETCH(int, days);
        QFETCH(bool, tasks);
        Json items = Json::array();
        for (int i = 0; i < 2000; ++i) {
            // The items go round the days, and i / days is an item's place within its day. For the
            // week, item 1000 falls on day 6, 8 March, at place 142; 142 % 120 is 22, so it starts
            // 110 minutes after 8:00, at 9:50. The remainder keeps the last start at 17:55, so
            // that no meeting runs past midnight.
            const QDate day = first.addDays(i % days);
            const QString at = day.toString(Qt::ISODate) + QLatin1Char('T');
            const QTime start = QTime(8, 0).addSecs(60 * 5 * ((i / days) % 120));
            const std::string id = std::to_string(i);
            // Odd numbers become tasks. As 42 is even, a day of the month gets one kind only: 23
            // February has meetings, 24 February tasks.
            if (tasks && i % 2)
                items.push_back(taskItem(("t" + id).c_str(), day.toString(Qt::ISODate).toUtf8().constData()));
            else
                items.push_back(meetingItem(("m" + id).c_str(), (at + start.toString(QStringLiteral("HH:mm:ss"))).toUtf8().constData(),
                                            (at + start.addSecs(1800).toString(QStringLiteral("HH:mm:ss"))).toUtf8().constData()));
        }
        _platform.replyJson("GET", "/api/standups/calendar", 200, Json{{"items", items}});
        // In a scrolled column, as its hosts show it.
        QScrollArea host;
        host.setWidgetResizable(true);
        // Made with new because the scroll area takes ownership of its widget and deletes it along
        // with itself.
        auto *shown = new StandupCalendar(QString(), false, fixedDay());
        host.setWidget(shown);
        StandupCalendar &calendar = *shown;
        host.resize(1100, 800);
        host.show();
        // The full calendar opens on the month, so the month's row needs no change of view.
        if (CalView(view) != calendar.state()->view())
            calendar.state()->setView(CalView(view));
        // A month shows a few chips a day; the week and the list have an area for every meeting.
        const qsizetype areas = CalView(view) == CalView::month ? 42 : 2000;
        QVERIFY(waitFor([&] { return calendar.state()->items().size() == 2000 && calendar.body()->hits().size() >= areas; }, 20000));
        // Layout work still in the queue would otherwise fall into the first measured paint.
        QVERIFY(queuedRun());
        // The least of five paints: what a paint costs. The others also measured what else the machine's
        // caches and memory held at that moment (the middle one took 18 ms with 13 tests on 13 cores, 3 to
        // 5 ms alone).
        QList<qint64> paints;
        for (int round = 0; round < 5; ++round) {
            const WorkTimer timer;
            // repaint() paints before it returns, where update() would only ask for it, so the
            // timer covers the paint itself. Within the scroll area only the visible part is
            // painted.
            calendar.body()->repaint();
            paints.append(timer.elapsed());
        }
        const qint64 typical = *std::min_element(paints.begin(), paints.end());
        qInfo().noquote() << QStringLiteral("%1 of 2,000 items: a paint in %2 ms").arg(QString::fromLatin1(QTest::currentDataTag())).arg(typical);
        QVERIFY2(typical < stallBound(16), qPrintable(QStringLiteral("a paint took %1 ms").arg(typical)));
    }

    void meetingDialogs_data()
    {
        QTest::addColumn<QString>("meeting");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("joinEnabled");
        QTest::addColumn<QString>("time");
        // 07:00Z plus 15 minutes gives 10:00–10:15. Without "sfu" the join button is still there,
        // but disabled.
        QTest::newRow("scheduled without a conference server")
            << R"({"title":"Планёрка","status":"scheduled","scheduled_at":"2026-03-02T07:00:00Z","duration_min":15,"sfu":false})"
            << QStringList{"standup-meeting.close", "standup-meeting.copy-link", "standup-meeting.open", "standup-meeting.join"} << false
            << "Понедельник, 2 марта, 10:00–10:15 · 15 мин";
        // The recorded end wins over the plan: the range ends at 10:52, while the length still
        // reads as the planned 30 minutes. A meeting that is over offers neither the link nor
        // joining.
        QTest::newRow("ended at its own time") << R"({"title":"Планёрка","status":"ended","started_at":"2026-03-02T07:00:00Z","ended_at":"2026-03-02T07:52:00Z","duration_min":30})"
                                               << QStringList{"standup-meeting.close", "standup-meeting.open"} << false << "Понедельник, 2 марта, 10:00–10:52 · 30 мин";
        // With no end yet, it is worked out from the start and the planned length: 10:00 plus 45
        // minutes.
        QTest::newRow("live without an end") << R"({"title":"Планёрка","status":"live","started_at":"2026-03-02T07:00:00Z","duration_min":45,"sfu":true})"
                                             << QStringList{"standup-meeting.close", "standup-meeting.copy-link", "standup-meeting.open", "standup-meeting.join"} << true
                                             << "Понедельник, 2 марта, 10:00–10:45 · 45 мин";
        // Without a planned length 30 minutes are assumed, both for the end and for the text.
        QTest::newRow("no planned length") << R"({"title":"Планёрка","status":"scheduled","scheduled_at":"2026-03-02T07:00:00Z","sfu":true})"
                                           << QStringList{"standup-meeting.close", "standup-meeting.copy-link", "standup-meeting.open", "standup-meeting.join"} << true
                                           << "Понедельник, 2 марта, 10:00–10:30 · 30 мин";
        QTest::newRow("no times") << R"({"title":"Планёрка","status":"transcribed"})" << QStringList{"standup-meeting.close", "standup-meeting.open"} << false << "";
    }
    void meetingDialogs()
    {
        QFETCH(QString, meeting);
        QFETCH(QStringList, buttons);
        QFETCH(bool, joinEnabled);
        QFETCH(QString, time);
        // Built straight from the row's JSON, so no request is made. The parse result is used
        // unchecked, which means that a row must hold valid JSON.
        StandupMeetingDialog dialog(QStringLiteral("m1"), *json::parse(meeting.toUtf8()), QString());
        QStringList shown;
        for (QPushButton *button : dialog.findChildren<QPushButton *>())
            if (button->objectName().startsWith(QStringLiteral("standup-meeting.")))
                shown << button->objectName();
        // The order counts too: findChildren() follows the order of the children, so this fixes
        // the buttons' sequence as well as their set.
        QCOMPARE(shown, buttons);
        if (auto *join = dialog.findChild<QPushButton *>(QStringLiteral("standup-meeting.join")))
            QCOMPARE(join->isEnabled(), joinEnabled);
        auto *line = dialog.findChild<QLabel *>(QStringLiteral("standup-meeting.time"));
        // A dialog without a time line and one with an empty line count as the same, which is how
        // the row without times passes.
        QCOMPARE(line ? line->text() : QString(), time);
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("standup-meeting.no-previous")));
    }

    void aMeetingDialogInFull()
    {
        const Json video{{"id", "v1"}, {"title", "Запись"}, {"available", true}, {"url", "/media/v1.mp4"}, {"keep_days", 30}, {"delete_at", "2026-04-01T07:00:00Z"}};
        // Three members and three who attended, but only "u1" and the number 2 are in both lists.
        // So two are marked, "u3" is not, and "u9", who is no member, adds no label. Ids may be
        // strings or numbers.
        const Json meeting{{"title", "Планёрка команды"},
                           {"status", "live"},
                           {"started_at", "2026-03-02T07:00:00Z"},
                           {"duration_min", 45},
                           {"sfu", true},
                           {"team", {{"name", "Ядро"}}},
                           {"workgroup", "Бэк"},
                           {"projects", Json::array({Json{{"name", "Сайт"}}, Json{{"name", "Касса"}}})},
                           {"members", Json::array({Json{{"id", "u1"}, {"name", "Аня"}}, Json{{"id", 2}, {"name", "Боря"}}, Json{{"id", "u3"}, {"name", "Вера"}}})},
                           {"attended", Json::array({Json{{"id", "u1"}}, Json{{"id", 2}}, Json{{"id", "u9"}}})},
                           {"previous", {{"id", 7}, {"title", "Прошлая"}, {"at", "2026-02-23T07:00:00Z"}, {"summary_md", "Решили **всё**."}}},
                           {"videos", Json::array({video, video, video})}};
        _platform.replyJson("GET", "/api/standups/m1", 200, meeting);
        _platform.replyJson("GET", "/api/standups/m1/transcript", 200, Json{{"items", Json::array()}, {"source", "live"}});
        auto *host = new QWidget;
        _window->addWidget(host);
        _window->setCurrentWidget(host);
        // Run detached, since the test has to go on and work with the dialog while the call that
        // shows it is still under way.
        runDetached(showStandupMeetingDialog(host, QStringLiteral("m1")), "test");
        QVERIFY(waitFor([&] { return openDialog() != nullptr; }, 5000));
        QDialog *dialog = openDialog();
        QCOMPARE(dialog->findChildren<QWidget *>(QStringLiteral("standup-meeting.video")).size(), 3);
        QCOMPARE(dialog->findChildren<QLabel *>(QStringLiteral("member.attended")).size(), 2);
        QCOMPARE(dialog->findChildren<QLabel *>(QStringLiteral("member")).size(), 1);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("standup-meeting.team"))->text(), QStringLiteral("Команда: Ядро · Бэк"));
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("standup-meeting.previous"))->text().contains(QStringLiteral("Прошлая · Понедельник, 23 февраля")));
        for (const bool dark : {false, true}) {
            applyTrelkTheme(dark);
            testshots::shoot(dialog, QStringLiteral("standup-meeting-dialog"));
        }
        applyTrelkTheme(false);
        // Opening the page closes the dialog first, then pushes the meeting page.
        dialog->findChild<QPushButton *>(QStringLiteral("standup-meeting.open"))->click();
        // Both conditions together: the dialog is gone from the routes and a single page is left
        // on the stack.
        QVERIFY(waitFor([&] { return !openDialog() && _navigator->depth() == 1; }, 5000));
        QCOMPARE(_navigator->routes().last().name, QStringLiteral("standups/meeting"));
    }

    void aFailedMeetingLoadShowsItsText()
    {
        _platform.reply("GET", "/api/standups/m1", 404, R"({"detail": "Встреча не найдена"})");
        auto *host = new QWidget;
        _window->addWidget(host);
        _window->setCurrentWidget(host);
        runDetached(showStandupMeetingDialog(host, QStringLiteral("m1")), "test");
        QVERIFY(waitFor([&] { return openDialog() != nullptr; }, 5000));
        QCOMPARE(openDialog()->findChild<QLabel *>(QStringLiteral("standup-meeting.failure"))->text(), QStringLiteral("Встреча не найдена"));
        // Of the usual buttons one is left, as there is no meeting to open, join or link to.
        QCOMPARE(openDialog()->findChildren<QPushButton *>().size(), 1);
        // Closes the dialog while the navigator still exists, and so before cleanup() takes both
        // down.
        openDialog()->reject();
    }

    void swatchesMarkTheCurrentColour()
    {
        const ColorSwatches swatches({QStringLiteral("#1E88E5"), QStringLiteral("#AABBCC"), QStringLiteral("#43A047")}, QStringLiteral("#aabbcc"));
        // The mark is an index from 0, and "#aabbcc" finds "#AABBCC": letter case does not matter.
        // With no current colour the index is -1.
        QCOMPARE(swatches.marked(), 1);
        const ColorSwatches none({QStringLiteral("#1E88E5")}, QString());
        QCOMPARE(none.marked(), -1);
    }

    void anEmptyPaletteAndASaveWithoutColour()
    {
        _platform.replyJson("GET", "/api/me/colors", 200, Json{{"colors", Json::object()}, {"palette", Json::array()}});
        auto *host = new QWidget;
        _window->addWidget(host);
        _window->setCurrentWidget(host);
        // The outer optional is empty while the picker is still open; the inner one is empty when
        // it was closed without a choice. The shared pointer keeps the result alive for both the
        // test and the coroutine.
        auto picking = std::make_shared<std::optional<std::optional<QString>>>();
        // A lambda coroutine's captures live in the lambda object and not in the coroutine's
        // frame. So it has a name and stays until the end of the slot, instead of being called as
        // a temporary.
        const auto pick = [picking](QWidget *over) -> QCoro::Task<void> {
            auto asking = pickMyColor(over, QStringLiteral("p:1"), QString(), {}, QString());
            *picking = co_await std::move(asking);
        };
        runDetached(pick(host), "test");
        QVERIFY(waitFor([&] { return openDialog() != nullptr; }, 5000));
        QCOMPARE(openDialog()->findChildren<QWidget *>(QStringLiteral("color-picker.swatch")).size(), 0);
        QCOMPARE(openDialog()->findChildren<QPushButton *>().size(), 1);
        openDialog()->findChild<QPushButton *>(QStringLiteral("color-picker.close"))->click();
        QVERIFY(waitFor([&] { return picking->has_value(); }, 5000));
        // Closing gives an answer, and that answer is no colour.
        QVERIFY(!picking->value());

        _platform.clearReplies();
        _platform.replyJson("GET", "/api/me/colors", 200, Json{{"colors", {{"p:1", "#1E88E5"}}}, {"palette", Json::array({"#1E88E5", "#E53935"})}});
        // The key "p:1" is a part of the path, so its colon is sent as %3A. The reply is an empty
        // object, so the tile has to take the new colour from the choice made and not from the
        // answer.
        _platform.replyJson("PUT", "/api/me/colors/p%3A1", 200, Json::object());
        MyColorTile tile(QStringLiteral("p:1"), QStringLiteral("Цвет проекта «Сайт»"), host);
        QVERIFY(waitFor([&] { return tile.current() == QLatin1String("#1E88E5"); }, 5000));
        tile.findChild<QPushButton *>(QStringLiteral("color.open"))->click();
        QVERIFY(waitFor([&] { return openDialog() != nullptr; }, 5000));
        QCOMPARE(openDialog()->windowTitle(), QStringLiteral("Цвет проекта «Сайт»"));
        QVERIFY(queuedRun());
        // The second swatch is the palette's second colour, "#E53935"; the first is the one
        // already set and would show no change.
        openDialog()->findChildren<QAbstractButton *>(QStringLiteral("color-picker.swatch")).at(1)->click();
        QVERIFY(waitFor([&] { return tile.current() == QLatin1String("#E53935"); }, 5000));
        // The request carries the colour and nothing else. The extra parentheses keep the comma
        // inside the braces from splitting the macro's argument.
        QVERIFY(_platform.lastRequest("PUT", "/api/me/colors/p%3A1").json() == (Json{{"color", "#E53935"}}));
    }
};

// Both classes with Q_OBJECT are defined in this source file, so the code that moc makes for them
// is included after it, where their definitions are known.
TRELK_TEST_MAIN(TestStandupCalendar)
#include "test_standup_calendar.moc"
