// A team's board and the standups list on the fake platform: without a conference server, seven and
// six past meetings, a past meeting without a start, what a member who is no administrator sees, a
// live meeting, an unknown status, a failed load then a refresh, the schedule's request in UTC;
// the list's subtitles, no teams, a failed load then a retry; both at 1100 and 1099 px, light and
// dark, under the layout check.
#include "core/app_settings.h"
#include "core/detached.h"
#include "services/standups/standup_formats.h"
#include "ui/common/navigator.h"
#include "ui/standups/standup_calendar.h"
#include "ui/standups/standup_meeting_screen.h"
#include "ui/standups/standup_pickers.h"
#include "ui/standups/standups_screen.h"
#include "ui/standups/team_standup_screen.h"
#include "ui/standups/team_standup_state.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "queued_run.h"
#include "round_trip.h"
#include "screenshots.h"
#include "test_env.h"
#include "typed_text.h"
#include "navigator_host.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimeEdit>

#include <ctime>

using namespace testenv;

namespace {

// The prepared replies and the request counts both take the path from here, so a count cannot miss
// because the two spell it differently.
const char *const boardPath = "/api/teams/team1/standup";

// One finished meeting of February 2026 whose id, title and time all come from `day`, so a higher
// day is a newer meeting: 7 gives "p7" at 2026-02-07T07:00:00Z. Keep `day` within 1 to 28 or the
// date is not a real one. With `started` false only the start is null; the scheduled time stays.
Json pastMeeting(int day, bool started = true, const char *status = "transcribed")
{
    // The zero keeps the day at two digits; without it day 7 would give "2026-02-7", which is not
    // an ISO date.
    const std::string at = "2026-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "T07:00:00Z";
    Json meeting{{"id", "p" + std::to_string(day)}, {"title", "Планёрка " + std::to_string(day)}, {"status", status}, {"scheduled_at", at}};
    // Both branches are spelled as Json because a conditional needs one common type for a string
    // and a null.
    meeting["started_at"] = started ? Json(at) : Json(nullptr);
    return meeting;
}

// The board's reply in full. `admin` and `sfu` switch what the screen offers, and `pastCount` sets
// how many finished meetings follow the two that are not past.
Json boardOf(bool admin, bool sfu, int pastCount)
{
    // The scheduled and the live meeting take indexes 0 and 1, so the first past meeting is at
    // index 2. pastMeetings() erases by that index, and its row counts start from these two.
    Json meetings = Json::array({Json{{"id", "u1"}, {"title", "Следующая"}, {"status", "scheduled"}, {"scheduled_at", "2026-03-09T06:30:00Z"}},
                                 Json{{"id", "u2"}, {"title", "Сейчас"}, {"status", "live"}, {"scheduled_at", "2026-03-05T06:30:00Z"}}});
    // Past meetings go in oldest first, so a test that finds the newest on top has seen the
    // screen's own order and not the reply's.
    for (int day = 1; day <= pastCount; ++day)
        meetings.push_back(pastMeeting(day));
    // "next" repeats the meeting u1 from the list with its duration added; change the two
    // together, since the tests read texts from the one and rows from the other.
    return Json{{"team", {{"name", "Ядро"}, {"admin", admin}}},
                {"sfu", sfu},
                {"next", {{"id", "u1"}, {"title", "Следующая"}, {"scheduled_at", "2026-03-09T06:30:00Z"}, {"duration_min", 15}, {"status", "scheduled"}}},
                {"agenda", Json::array()},
                {"meetings", meetings},
                {"members", Json::array({Json{{"id", "a"}, {"name", "Аня"}}, Json{{"id", "b"}, {"name", "Боря"}}})},
                {"projects", Json::array({Json{{"id", "p"}, {"name", "Сайт"}}})}};
}

} // namespace

// The tests share one fake platform and follow one path: prepare the replies, build a screen or a
// bare state, wait until the load has shown, then find widgets by object name and check them.
// init() wipes replies and requests in between, so a test has to prepare all it needs beyond the
// empty calendar.
class TestStandupBoard : public QObject {
    Q_OBJECT

    FakePlatform _platform;

    // An empty calendar for tests that are not about it. clearReplies() drops this reply as well,
    // so a test that clears in the middle and loads a board again calls this again.
    void quietCalendar() { _platform.replyJson("GET", "/api/standups/calendar", 200, Json{{"items", Json::array()}}); }

    // The board loaded again after `version` and its calendar asked once more: nothing of this test
    // reaches the fake platform during the next one.
    void settled(TeamStandupScreen &screen, quint64 version)
    {
        // The count is read on entry and one more request is expected, so call this before the
        // reload has asked for its calendar. Both callers do so while the platform still holds
        // back its delayed reply.
        const int calendars = _platform.requestCount("GET", "/api/standups/calendar");
        // A failed check returns from this helper only, not from the test that called it; both
        // callers have it as their last step.
        QVERIFY(waitFor([&] { return screen.state()->version() > version; }, 5000));
        QVERIFY(_platform.waitForRequests("GET", "/api/standups/calendar", calendars + 1));
        QVERIFY(roundTrip(_platform) && queuedRun());
    }

    // Gives a bool instead of checking by itself, so that the QVERIFY around the call ends the
    // test.
    bool boardShown(TeamStandupScreen &screen)
    {
        // Having the board in the state is not enough: the label must exist too, or the findChild
        // calls that follow could give null and be dereferenced.
        return waitFor([&] { return screen.state()->board().has_value() && screen.findChild<QLabel *>(QStringLiteral("nextLine")); }, 5000) && queuedRun();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected texts are in Moscow time, three hours ahead of UTC. The zone is set before
        // any screen is built, and tzset() makes the C library read the changed variable.
        qputenv("TZ", "Europe/Moscow");
        tzset();
        applyTrelkTheme(false);
        isolateUserFolders();
        QVERIFY(signedInTo(_platform));
    }
    void init()
    {
        // Qt Test runs this before each test function and each data row. Exact request counts
        // below, such as 1 or 0, hold only because the earlier requests are forgotten here.
        _platform.clearReplies();
        _platform.clearRequests();
        // Comes after clearReplies(), which would otherwise remove it.
        quietCalendar();
    }

    void withoutAConferenceServer()
    {
        // An administrator's board with `sfu` false, so the role cannot be what disables the
        // buttons.
        _platform.replyJson("GET", boardPath, 200, boardOf(true, false, 2));
        TeamStandupScreen screen(QStringLiteral("team1"));
        screen.resize(1100, 800);
        screen.show();
        QVERIFY(boardShown(screen));
        // Starting and joining need the conference server; copying the link does not, so that
        // button stays enabled.
        QVERIFY(!screen.findChild<QPushButton *>(QStringLiteral("standup-team.meet-now"))->isEnabled());
        QVERIFY(!screen.findChild<QPushButton *>(QStringLiteral("standup-team.join"))->isEnabled());
        QVERIFY(screen.findChild<QPushButton *>(QStringLiteral("standup-team.copy-link"))->isEnabled());
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("warning"))->text(), QStringLiteral("Для планёрки нужен сервер конференций (SFU) — он не настроен."));
        // The line is built from "next": 06:30 UTC becomes 09:30 in Moscow, 9 March 2026 is a
        // Monday, and the 15 minutes come from duration_min.
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("nextLine"))->text(), QStringLiteral("Следующая · пн, 09.03 09:30 · 15 мин · запланирована"));
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("heading"))->text(), QStringLiteral("Планёрка · Ядро"));
    }

    void pastMeetings_data()
    {
        // `count` is the number of past meetings, `shown` the rows before the list is opened in
        // full, `button` whether there is a button to open it. Six is the most that fits, so seven
        // is the first count with a hidden row.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("button");
        QTest::newRow("seven") << 7 << 6 << true;
        QTest::newRow("six") << 6 << 6 << false;
    }
    void pastMeetings()
    {
        QFETCH(int, count);
        QFETCH(int, shown);
        QFETCH(bool, button);
        Json board = boardOf(true, true, count);
        // The added meeting has the latest date, no start and a status the screen does not know.
        // For seven it is p8, put at the end of the reply.
        board["meetings"].push_back(pastMeeting(count + 1, false, "odd"));
        // Erasing index 2 takes out p1, so the number of past meetings is `count` again: for
        // seven, p2 to p8.
        board["meetings"].erase(board["meetings"].begin() + 2); // the first past meeting goes, the unstarted one is newest
        _platform.replyJson("GET", boardPath, 200, board);
        TeamStandupScreen screen(QStringLiteral("team1"));
        screen.resize(1280, 800);
        screen.show();
        QVERIFY(boardShown(screen));
        const QList<Json> past = screen.state()->past();
        QCOMPARE(past.size(), count);
        // The odd meeting was last in the reply and is first here, so neither its missing start
        // nor its unknown status drops it from the past ones or sends it to the end.
        QCOMPARE(json::scalarText(past.first(), "status"), QStringLiteral("odd"));
        auto *all = screen.findChild<QPushButton *>(QStringLiteral("standup-team.past.all"));
        // The button is absent, not hidden, when all rows fit; the pointer is turned into a bool
        // to compare it with the column.
        QCOMPARE(bool(all), button);
        // The two meetings that are not past have rows of the same name, so both data sets give 2
        // + 6 = 8.
        QCOMPARE(screen.findChildren<QWidget *>(QStringLiteral("meetingRow")).size(), 2 + shown);
        if (all) {
            // The literal 7 is enough because only the "seven" row has the button.
            QCOMPARE(all->text(), QStringLiteral("Показать все (7)"));
            all->click();
            // The click takes the button itself out of the screen, so `all` must not be used from
            // here on.
            QVERIFY(waitFor([&] { return !screen.findChild<QPushButton *>(QStringLiteral("standup-team.past.all")); }, 5000));
            QVERIFY(queuedRun());
            QCOMPARE(screen.findChildren<QWidget *>(QStringLiteral("meetingRow")).size(), 2 + 7);
        }
        // A live meeting has its link but no cancel; only the scheduled one can be cancelled.
        QCOMPARE(screen.findChildren<QPushButton *>(QStringLiteral("standup-team.meeting.copy-link")).size(), 2);
        QCOMPARE(screen.findChildren<QPushButton *>(QStringLiteral("standup-team.meeting.cancel")).size(), 1);
    }

    void aMemberWhoIsNoAdministrator()
    {
        // The server is there and the role is missing, the reverse of withoutAConferenceServer().
        _platform.replyJson("GET", boardPath, 200, boardOf(false, true, 1));
        TeamStandupScreen screen(QStringLiteral("team1"));
        screen.resize(1280, 800);
        screen.show();
        QVERIFY(boardShown(screen));
        // The form exists and is hidden, while the cancel buttons below are not created at all,
        // hence the two kinds of check. isVisibleTo() looks at the hidden state up to the screen,
        // whether or not the window itself is shown.
        QVERIFY(!screen.findChild<QWidget *>(QStringLiteral("scheduleForm"))->isVisibleTo(&screen));
        QVERIFY(screen.findChildren<QPushButton *>(QStringLiteral("standup-team.meeting.cancel")).isEmpty());
        // Starting a meeting now depends on the server and not on being an administrator.
        QVERIFY(screen.findChild<QPushButton *>(QStringLiteral("standup-team.meet-now"))->isEnabled());
    }

    void aFailedLoadThenARefresh()
    {
        // The state's error is the "detail" text of the failed reply, which is what the check
        // below compares.
        _platform.reply("GET", boardPath, 500, R"({"detail": "Доска недоступна"})");
        TeamStandupScreen screen(QStringLiteral("team1"));
        screen.resize(1280, 800);
        screen.show();
        // boardShown() cannot be used here, since a failed first load leaves no board to wait for.
        QVERIFY(waitFor([&] { return !screen.state()->error().isEmpty(); }, 5000));
        QCOMPARE(screen.state()->error(), QStringLiteral("Доска недоступна"));
        // The failing reply has to go before the refresh, and the calendar's goes with it, so both
        // are prepared anew.
        _platform.clearReplies();
        quietCalendar();
        _platform.replyJson("GET", boardPath, 200, boardOf(true, true, 1));
        screen.findChild<QPushButton *>(QStringLiteral("standup-team.refresh"))->click();
        QVERIFY(boardShown(screen));
        // A load that succeeds also clears the error of the one before.
        QVERIFY(screen.state()->error().isEmpty());
    }

    void scheduleSendsUtc()
    {
        _platform.replyJson("GET", boardPath, 200, boardOf(true, true, 1));
        _platform.replyJson("POST", "/api/teams/team1/standups", 200, Json{{"id", "new"}});
        // The state is used without a screen, so awaitVoid() runs its tasks to the end and the
        // checks need no waiting.
        TeamStandupState state(QStringLiteral("team1"));
        QVERIFY(awaitVoid(state.load()));
        // The spaces are trimmed on sending: the request below has the bare title.
        state.form().title = QStringLiteral("  Ретро  ");
        // Local time: 09:30 in Moscow goes out as 06:30:00.000Z. Without the time zone set in
        // initTestCase() this would depend on the machine.
        state.form().at = QDateTime(QDate(2026, 3, 10), QTime(9, 30));
        state.form().durationMin = 45;
        state.form().weekly = false;
        QVERIFY(awaitVoid(state.schedule()));
        // The outer parentheses are needed: the preprocessor would take the commas inside the
        // braces as separators of macro arguments.
        QVERIFY(_platform.lastRequest("POST", "/api/teams/team1/standups").json()
                == (Json{{"title", "Ретро"}, {"scheduled_at", "2026-03-10T06:30:00.000Z"}, {"duration_min", 45}, {"weekly", false}}));
        // After a success the title and the time are emptied, while the duration stays at 45 for
        // the next meeting.
        QVERIFY(state.form().title.isEmpty() && !state.form().at);
        QCOMPARE(state.form().durationMin, 45);
        QVERIFY(!state.sending());
        // A failure keeps the form as it was.
        _platform.clearReplies();
        _platform.reply("POST", "/api/teams/team1/standups", 400, R"({"detail": "Время занято"})");
        QStringList failures;
        // Connected only now, so the list holds just what the second attempt reports.
        connect(&state, &TeamStandupState::failed, this, [&](const QString &text) { failures << text; });
        // The title is still empty from the success before, and the request goes out all the same:
        // a time is enough to schedule.
        state.form().at = QDateTime(QDate(2026, 3, 11), QTime(9, 0));
        QVERIFY(awaitVoid(state.schedule()));
        QCOMPARE(failures, QStringList{QStringLiteral("Время занято")});
        // The time is kept for another try, and `sending` is back to false after a failure too, or
        // the form would stay blocked.
        QVERIFY(state.form().at && !state.sending());
    }

    // A time picker cancelled after the date leaves the chosen time as it was; a later pick sets it.
    void aTimeCancelledAfterTheDate()
    {
        _platform.replyJson("GET", boardPath, 200, boardOf(true, true, 0));
        testui::NavigatorHost host;
        QStackedWidget &stack = host.stack;
        Navigator &navigator = host.navigator;
        stack.resize(1280, 800);
        auto *screen = new TeamStandupScreen(QStringLiteral("team1"));
        navigator.push(screen, QStringLiteral("standups/team"));
        stack.show();
        QVERIFY(boardShown(*screen));
        // Waits for a dialog that exists and is visible, and gives null on a timeout. QVERIFY is
        // left to the caller because its plain return does not fit a lambda that returns a value.
        const auto shownDialog = [&](const char *name) -> QDialog * {
            QDialog *found = nullptr;
            if (!waitFor([&] { return (found = stack.findChild<QDialog *>(QLatin1String(name))) && found->isVisible(); }, 5000))
                return nullptr;
            return found;
        };
        auto *when = screen->findChild<QPushButton *>(QStringLiteral("standup-team.schedule.pick-time"));
        when->click();
        QDialog *date = shownDialog("datePicker");
        QVERIFY(date);
        date->accept();
        QDialog *time = shownDialog("timePicker");
        QVERIFY(time);
        time->reject();
        // The choice is settled only after both dialogs have closed, so the form is read after
        // this wait.
        QVERIFY(waitFor([&] { return !navigator.hasOpenDialog(); }, 5000));
        // The accepted date alone is not stored: without a time the field stays empty and the
        // button keeps its prompt.
        QVERIFY(!screen->state()->form().at);
        QCOMPARE(when->text(), QStringLiteral("Когда"));
        when->click();
        QVERIFY((date = shownDialog("datePicker")));
        // Counted from today, so the chosen day lies ahead whenever the test runs.
        date->findChild<QCalendarWidget *>()->setSelectedDate(QDate::currentDate().addDays(3));
        date->accept();
        QVERIFY((time = shownDialog("timePicker")));
        time->findChild<QTimeEdit *>()->setTime(QTime(9, 15));
        time->accept();
        QVERIFY(waitFor([&] { return screen->state()->form().at.has_value(); }, 5000));
        QCOMPARE(*screen->state()->form().at, QDateTime(QDate::currentDate().addDays(3), QTime(9, 15)));
        // The date changes with the day of the run, so the expected text is made by the formatter
        // and not written out.
        QCOMPARE(when->text(), standups::_when(json::str(screen->state()->form().at->toString(Qt::ISODate))));
    }

    // "Встреча сейчас" opens the new meeting's page set to join and reloads the board once it is
    // closed; a reply without an id says so and reloads all the same.
    void aMeetingNow()
    {
        _platform.replyJson("GET", boardPath, 200, boardOf(true, true, 0));
        // The meeting's page loads by itself once it opens, so its replies are ready before the
        // click.
        _platform.replyJson("GET", "/api/standups/new1", 200, Json{{"id", "new1"}, {"title", "Сейчас"}, {"status", "ended"}});
        _platform.replyJson("GET", "/api/standups/new1/transcript", 200, Json{{"items", Json::array()}});
        testui::NavigatorHost host;
        QStackedWidget &stack = host.stack;
        Navigator &navigator = host.navigator;
        stack.resize(1280, 800);
        auto *screen = new TeamStandupScreen(QStringLiteral("team1"));
        navigator.push(screen, QStringLiteral("standups/team"));
        stack.show();
        QVERIFY(boardShown(*screen));
        _platform.replyJson("POST", "/api/teams/team1/standups/now", 200, Json{{"id", "new1"}});
        screen->findChild<QPushButton *>(QStringLiteral("standup-team.meet-now"))->click();
        QVERIFY(waitFor([&] { return navigator.depth() == 2; }, 5000));
        auto *meeting = qobject_cast<StandupMeetingScreen *>(navigator.currentPage());
        QVERIFY(meeting);
        QCOMPARE(meeting->state()->meetingId(), QStringLiteral("new1"));
        QVERIFY(_platform.lastRequest("POST", "/api/teams/team1/standups/now").json() == Json::object());
        // Counted while the meeting's page is still open; closing it must then add exactly one
        // load of the board.
        const int loads = _platform.requestCount("GET", boardPath);
        QVERIFY(navigator.pop());
        QVERIFY(waitFor([&] { return _platform.requestCount("GET", boardPath) == loads + 1; }, 5000));

        // A success without an id: there is no page to open, so the depth stays 1 and the message
        // is what the user gets.
        _platform.replyJson("POST", "/api/teams/team1/standups/now", 200, Json::object());
        screen->findChild<QPushButton *>(QStringLiteral("standup-team.meet-now"))->click();
        // The second reload, loads + 2, comes without any page having been closed.
        QVERIFY(waitFor([&] { return _platform.requestCount("GET", boardPath) == loads + 2; }, 5000));
        QLabel *snack = nullptr;
        QVERIFY(waitFor([&] { return (snack = stack.window()->findChild<QLabel *>(QStringLiteral("snackBar"))) != nullptr; }, 5000));
        QCOMPARE(snack->text(), QStringLiteral("Платформа не создала встречу"));
        QCOMPARE(navigator.depth(), 1);
    }

    // Without a navigator the pickers open over their widget, and an accepted one still gives its choice.
    void pickersWithoutANavigator()
    {
        QWidget host;
        host.resize(600, 400);
        host.show();
        std::optional<QDate> day;
        std::optional<QTime> time;
        bool done = false;
        // The lambda takes its pointers as parameters and captures nothing: the closure is a
        // temporary that is gone after this statement, while parameters are kept in the
        // coroutine's frame across co_await.
        runDetached([](QWidget *over, std::optional<QDate> *day, std::optional<QTime> *time, bool *done) -> QCoro::Task<void> {
            auto picking = standups::pickDate(over, QDate(2026, 3, 5), standups::pickerRange(QDate(2026, 3, 1)));
            *day = co_await std::move(picking);
            auto timing = standups::pickTime(over, QTime(9, 40));
            *time = co_await std::move(timing);
            *done = true;
        }(&host, &day, &time, &done), "test");
        // The names are in the order the dialogs open, as the time is asked only after the date
        // has been given. Accepting without a change returns the value the picker was opened with.
        for (const char *name : {"datePicker", "timePicker"}) {
            QDialog *dialog = nullptr;
            QVERIFY(waitFor([&] { return (dialog = host.findChild<QDialog *>(QLatin1String(name))) && dialog->isVisible(); }, 5000));
            dialog->accept();
        }
        // The coroutine writes through pointers to this function's locals, so the test waits for
        // its end before reading them.
        QVERIFY(waitFor([&] { return done; }, 5000));
        QCOMPARE(day, std::optional(QDate(2026, 3, 5)));
        QCOMPARE(time, std::optional(QTime(9, 40)));
        // A closed picker must not stay behind as a child of its widget.
        QVERIFY(waitFor([&] { return host.findChildren<QDialog *>().isEmpty(); }, 5000));
    }

    void boardLayouts()
    {
        // No server and seven past meetings, so the warning and the button for the full list are
        // both part of the layout checked.
        _platform.replyJson("GET", boardPath, 200, boardOf(true, false, 7));
        TeamStandupScreen screen(QStringLiteral("team1"));
        screen.resize(1100, 800);
        screen.show();
        QVERIFY(boardShown(screen));
        // The two sides of the limit: 1100 is the narrowest width with two columns, 1099 the
        // widest with one.
        for (const int width : {1100, 1099}) {
            LAYOUT_CHECK(&screen, QSize(width, 800), QStringLiteral("team board"));
            screen.resize(width, 800);
            QVERIFY(queuedRun());
            QCOMPARE(screen.twoColumns(), width >= 1100);
            testshots::shoot(&screen, QStringLiteral("standup-board-") + QString::number(width));
        }
    }

    // Drafts and tasks: no drafts section without drafts, a draft without its subtitle's fields,
    // the controls a member sees only on their own tasks, thirteen done, a status of neither kind.
    void tasksAndDrafts()
    {
        // The screen decides which tasks are the member's own by comparing assignee_id with this
        // saved id.
        QVERIFY(awaitVoid(AppSettings::instance()->setUserId(QStringLiteral("me"))));
        Json board = boardOf(false, true, 0);
        // One draft and one open task belong to "me", one of each to "other", and the cancelled
        // task must appear in neither group.
        Json tasks = Json::array({Json{{"id", "d1"}, {"status", "draft"}, {"title", "Счёт"}, {"assignee", "Аня"}, {"assignee_id", "me"}},
                                  Json{{"id", "d2"}, {"status", "draft"}, {"title", "Макет"}, {"assignee_id", "other"}, {"due_date", "2026-03-06"}, {"due_phrase", "к пятнице"}},
                                  Json{{"id", "o1"}, {"status", "open"}, {"title", "Мой"}, {"assignee", "Я"}, {"assignee_id", "me"}},
                                  Json{{"id", "o2"}, {"status", "open"}, {"title", "Чужой"}, {"assignee", "Боря"}, {"assignee_id", "other"}},
                                  Json{{"id", "x1"}, {"status", "cancelled"}, {"title", "Отменённая"}}});
        // Task i was done on day i of March, so number 13 is the newest.
        for (int i = 1; i <= 13; ++i)
            tasks.push_back(Json{{"id", "done" + std::to_string(i)}, {"status", "done"}, {"title", "Сделано " + std::to_string(i)},
                                 {"done_at", "2026-03-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "T10:00:00Z"}, {"assignee_id", "other"}});
        board["tasks"] = tasks;
        _platform.replyJson("GET", boardPath, 200, board);
        TeamStandupScreen screen(QStringLiteral("team1"));
        screen.resize(1280, 800);
        screen.show();
        QVERIFY(boardShown(screen));
        QCOMPARE(screen.findChildren<QWidget *>(QStringLiteral("draftRow")).size(), 2);
        // Of the two drafts only d1 is the member's own, and so only it can be confirmed.
        QCOMPARE(screen.findChildren<QPushButton *>(QStringLiteral("standup-team.task.confirm")).size(), 1);
        // d1 has an assignee but no deadline, and its line stays empty; d2 has both a date and a
        // phrase, and its line shows the two.
        QVERIFY(screen.findChildren<QLabel *>(QStringLiteral("draftLine")).first()->text().isEmpty());
        QCOMPARE(screen.findChildren<QLabel *>(QStringLiteral("draftLine")).last()->text(), QStringLiteral("к 06.03 · «к пятнице»"));
        // One box for each open task, in the order of the reply: o1, then o2. The other's box is
        // there but disabled.
        const QList<QCheckBox *> boxes = screen.findChildren<QCheckBox *>(QStringLiteral("standup-team.task.done"));
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes.at(0)->isEnabled() && !boxes.at(1)->isEnabled());
        const QList<QWidget *> done = screen.findChildren<QWidget *>(QStringLiteral("doneTask"));
        // Twelve of the thirteen are shown, newest first, from 13 down to 2; the oldest, number 1,
        // is left out.
        QCOMPARE(done.size(), 12);
        QVERIFY(done.first()->findChild<QLabel *>()->text().contains(QStringLiteral("Сделано 13")));
        // The label's text is markup, so the "<" that follows the title marks the end of the
        // number.
        QVERIFY(done.last()->findChild<QLabel *>()->text().contains(QStringLiteral("Сделано 2<")));
        QVERIFY(screen.findChildren<QPushButton *>(QStringLiteral("standup-team.task.reopen")).isEmpty());
        QVERIFY(!screen.findChild<QComboBox *>(QStringLiteral("standup-team.task.assignee"))->isVisibleTo(&screen));
        LAYOUT_CHECK(&screen, QSize(1100, 900), QStringLiteral("team board with tasks"));
        testshots::shoot(&screen, QStringLiteral("standup-board-tasks"));

        _platform.replyJson("PATCH", "/api/team-tasks/o1", 200, Json::object());
        boxes.at(0)->click();
        QVERIFY(_platform.waitForRequests("PATCH", "/api/team-tasks/o1", 1));
        QVERIFY(_platform.lastRequest("PATCH", "/api/team-tasks/o1").json() == (Json{{"status", "done"}}));

        // Loading a board without tasks on the same screen shows that the drafts section, visible
        // until now, is hidden again.
        board["tasks"] = Json::array();
        _platform.replyJson("GET", boardPath, 200, board);
        QVERIFY(awaitVoid(screen.state()->load()));
        QVERIFY(queuedRun());
        QVERIFY(!screen.findChild<QWidget *>(QStringLiteral("drafts"))->isVisibleTo(&screen));
        // The settings object is one for the whole program, so the id is cleared for the tests
        // that follow.
        QVERIFY(awaitVoid(AppSettings::instance()->setUserId(QString())));
    }

    // A draft's deadline more than a year old opens the picker at its first day, the old date beside it.
    void anOldDeadlineOpensThePickerInRange()
    {
        Json board = boardOf(true, true, 0);
        // The only task, so the first deadline button found is certainly this one's.
        board["tasks"] = Json::array({Json{{"id", "d1"}, {"status", "draft"}, {"title", "Счёт"}, {"due_date", "2020-01-15"}}});
        _platform.replyJson("GET", boardPath, 200, board);
        TeamStandupScreen screen(QStringLiteral("team1"));
        screen.resize(1280, 800);
        screen.show();
        QVERIFY(boardShown(screen));
        screen.findChild<QPushButton *>(QStringLiteral("standup-team.task.due"))->click();
        QDialog *picker = nullptr;
        QVERIFY(waitFor([&] {
            picker = screen.findChild<QDialog *>(QStringLiteral("datePicker"));
            return picker && picker->isVisible();
        }, 5000));
        // The picker's range starts 365 days before today. A deadline in 2020 cannot be selected
        // in it, so the first day is selected and the note tells the real one.
        QCOMPARE(picker->findChild<QCalendarWidget *>()->selectedDate(), QDate::currentDate().addDays(-365));
        QCOMPARE(picker->findChild<QLabel *>(QStringLiteral("datePickerNote"))->text(), QStringLiteral("Сейчас срок: 15.01.2020"));
        picker->reject();
        QVERIFY(queuedRun());
        // Closing the picker without a choice must not write the replaced date to the task.
        QCOMPARE(_platform.requestCount("PATCH", "/api/team-tasks/d1"), 0);
    }

    void openTaskLines_data()
    {
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("line");
        // The rows are read against 5 March 2026: the 4th is overdue, the 5th itself is not yet,
        // and without a date the line is just the project.
        QTest::newRow("yesterday") << "2026-03-04" << "Сайт · к 04.03 · просрочено";
        QTest::newRow("today") << "2026-03-05" << "Сайт · к 05.03";
        QTest::newRow("none") << "" << "Сайт";
    }
    void openTaskLines()
    {
        QFETCH(QString, due);
        QFETCH(QString, line);
        Json task{{"project", "Сайт"}};
        task["due_date"] = due.isEmpty() ? Json(nullptr) : json::str(due);
        // The current day is passed in, so the result does not depend on the clock.
        QCOMPARE(TeamStandupState::openTaskLine(task, QDate(2026, 3, 5)), line);
    }

    void anAddedTaskKeepsItsProject()
    {
        _platform.replyJson("GET", boardPath, 200, boardOf(true, true, 0));
        _platform.replyJson("POST", "/api/teams/team1/tasks", 200, Json{{"id", "t9"}});
        TeamStandupState state(QStringLiteral("team1"));
        QVERIFY(awaitVoid(state.load()));
        // A title of spaces counts as empty: addTask() ends without a request.
        state.taskForm().title = QStringLiteral("   ");
        QVERIFY(awaitVoid(state.addTask()));
        QCOMPARE(_platform.requestCount("POST", "/api/teams/team1/tasks"), 0);
        // Title, project, assignee and deadline, in the order of the form's fields. The title is
        // trimmed, and the deadline goes out as a plain date without a time or zone.
        state.taskForm() = {QStringLiteral(" Позвонить "), QStringLiteral("p"), QStringLiteral("b"), QDate(2026, 3, 9)};
        QVERIFY(awaitVoid(state.addTask()));
        QVERIFY(_platform.lastRequest("POST", "/api/teams/team1/tasks").json()
                == (Json{{"title", "Позвонить"}, {"project_id", "p"}, {"assignee_id", "b"}, {"due_date", "2026-03-09"}}));
        // Only the project outlives a successful add, so several tasks can be entered for one
        // project in a row.
        QCOMPARE(state.taskForm().projectId, QStringLiteral("p"));
        QVERIFY(state.taskForm().title.isEmpty() && state.taskForm().assigneeId.isEmpty() && !state.taskForm().due);
    }

    // One add at a time: Enter twice and then the button post the task once, and a title typed while
    // the add is out stays in the field when its reply comes.
    void oneAddAtATimeKeepsWhatWasTypedSince()
    {
        _platform.replyJson("GET", boardPath, 200, boardOf(true, true, 0));
        // The delay keeps the first add unanswered while the test presses again and types the next
        // title.
        _platform.replyJson("POST", "/api/teams/team1/tasks", 200, Json{{"id", "t9"}}).withDelay(400);
        TeamStandupScreen screen(QStringLiteral("team1"));
        screen.resize(1100, 800);
        screen.show();
        QVERIFY(boardShown(screen));
        auto *title = screen.findChild<QLineEdit *>(QStringLiteral("standup-team.task.title"));
        typeText(title, QStringLiteral("Позвонить"));
        QTest::keyClick(title, Qt::Key_Return);
        QTest::keyClick(title, Qt::Key_Return);
        screen.findChild<QPushButton *>(QStringLiteral("standup-team.task.add"))->click();
        QVERIFY(_platform.waitForRequests("POST", "/api/teams/team1/tasks", 1));
        // Only the title is sent: project, assignee and deadline are left out when empty, not sent
        // as empty strings.
        QVERIFY(_platform.lastRequest("POST", "/api/teams/team1/tasks").json() == (Json{{"title", "Позвонить"}}));
        title->selectAll();
        typeText(title, QStringLiteral("Написать"));
        // Read before the reply arrives; the next higher version then tells that the add has been
        // answered and the board loaded again.
        const quint64 version = screen.state()->version();
        QVERIFY(waitFor([&] { return screen.state()->version() > version; }, 5000));
        QVERIFY(roundTrip(_platform) && queuedRun());
        // Counted after the round trip, so that a second request still on its way would be seen.
        QCOMPARE(_platform.requestCount("POST", "/api/teams/team1/tasks"), 1);
        QCOMPARE(title->text(), QStringLiteral("Написать"));
        // The next add goes out once the first has its reply.
        const quint64 added = screen.state()->version();
        QTest::keyClick(title, Qt::Key_Return);
        QVERIFY(_platform.waitForRequests("POST", "/api/teams/team1/tasks", 2));
        QVERIFY(_platform.lastRequest("POST", "/api/teams/team1/tasks").json() == (Json{{"title", "Написать"}}));
        settled(screen, added);
    }

    // "Встреча сейчас" double-clicked asks the platform once; after a failed start it asks again.
    void meetingNowOnce()
    {
        _platform.replyJson("GET", boardPath, 200, boardOf(true, true, 0));
        // The delay leaves the first request open during the second click; with an immediate reply
        // the second click could count as a new start.
        _platform.reply("POST", "/api/teams/team1/standups/now", 500, R"({"detail": "Нет сервера"})").withDelay(300);
        TeamStandupScreen screen(QStringLiteral("team1"));
        screen.resize(1100, 800);
        screen.show();
        QVERIFY(boardShown(screen));
        auto *now = screen.findChild<QPushButton *>(QStringLiteral("standup-team.meet-now"));
        // A double click is two clicks before the reply.
        now->click();
        now->click();
        QVERIFY(_platform.waitForRequests("POST", "/api/teams/team1/standups/now", 1));
        QVERIFY(waitFor([&] { return screen.window()->findChild<QWidget *>(QStringLiteral("snackBar")) != nullptr; }, 5000));
        QVERIFY(roundTrip(_platform));
        QCOMPARE(_platform.requestCount("POST", "/api/teams/team1/standups/now"), 1);
        // Taken before the click, so that settled() sees the reload that follows this start, which
        // fails as well.
        const quint64 shown = screen.state()->version();
        now->click();
        QVERIFY(_platform.waitForRequests("POST", "/api/teams/team1/standups/now", 2));
        settled(screen, shown);
    }

    void theStandupsList()
    {
        // The teams differ in what is missing: the first has a next meeting and drafts, the second
        // has null for both, the third has zero drafts. The entry that is no object must be
        // skipped, so three subtitles are expected and not four.
        _platform.replyJson("GET", "/api/standups", 200,
                            Json{{"teams", Json::array({Json{{"id", "team1"}, {"name", "Ядро"}, {"next_at", "2026-03-09T06:30:00Z"}, {"open_tasks", 3}, {"draft_tasks", 2}},
                                                        Json{{"id", "team2"}, {"name", "Сайт"}, {"next_at", nullptr}, {"open_tasks", 0}, {"draft_tasks", nullptr}},
                                                        Json{{"id", "team3"}, {"name", "Касса"}, {"next_at", nullptr}, {"open_tasks", 1}, {"draft_tasks", 0}}, "junk"})}});
        StandupsScreen screen;
        screen.resize(1100, 800);
        screen.show();
        QVERIFY(waitFor([&] { return screen.findChildren<QLabel *>(QStringLiteral("teamSubtitle")).size() == 3; }, 5000));
        QStringList subtitles;
        for (QLabel *line : screen.findChildren<QLabel *>(QStringLiteral("teamSubtitle")))
            subtitles << line->text();
        // Zero open tasks are still written out, while drafts are left out for null and for zero
        // alike.
        QCOMPARE(subtitles, (QStringList{QStringLiteral("Следующая: пн, 09.03 09:30 · открытых задач: 3 · черновиков: 2"),
                                         QStringLiteral("Планёрка не назначена · открытых задач: 0"), QStringLiteral("Планёрка не назначена · открытых задач: 1")}));
        QVERIFY(_platform.waitForRequests("GET", "/api/standups/calendar", 1));
        QVERIFY(roundTrip(_platform));
        // One request serves the list with its three teams; a calendar asked per team would give
        // three.
        QCOMPARE(_platform.requestCount("GET", "/api/standups/calendar"), 1);
        // queryItemValue() gives an empty string for a missing parameter as well, so this passes
        // as long as no team is named.
        QCOMPARE(_platform.lastRequest("GET", "/api/standups/calendar").query().queryItemValue(QStringLiteral("team")), QString());
        for (const int width : {1100, 1099}) {
            LAYOUT_CHECK(&screen, QSize(width, 800), QStringLiteral("standups list"));
            screen.resize(width, 800);
            QVERIFY(queuedRun());
            QCOMPARE(screen.twoColumns(), width >= 1100);
            testshots::shoot(&screen, QStringLiteral("standups-") + QString::number(width));
        }
    }

    void noTeamsAndARetry()
    {
        _platform.reply("GET", "/api/standups", 500, R"({"detail": "Список недоступен"})");
        StandupsScreen screen;
        screen.resize(1100, 800);
        screen.show();
        QVERIFY(waitFor([&] { return !screen.state()->error().isEmpty(); }, 5000));
        _platform.clearReplies();
        // The calendar's reply was cleared too and is not prepared again, because a list without
        // teams must not ask for it.
        _platform.replyJson("GET", "/api/standups", 200, Json{{"teams", Json::array()}});
        runDetached(screen.state()->load(), "test");
        // teams() has no value until a load succeeds, so an empty list differs from one not loaded
        // yet.
        QVERIFY(waitFor([&] { return screen.state()->teams().has_value(); }, 5000));
        QVERIFY(queuedRun());
        QVERIFY(screen.findChild<QLabel *>(QStringLiteral("noTeams"))->isVisibleTo(&screen));
        // Without teams the calendar is not even created, which the request count below confirms
        // from the platform's side.
        QVERIFY(!screen.calendar());
        QCOMPARE(_platform.requestCount("GET", "/api/standups/calendar"), 0);
    }
};

// The class with Q_OBJECT is declared in this .cpp, so the code moc generates for it has to be
// included here, after the class.
TRELK_TEST_MAIN(TestStandupBoard)
#include "test_standup_board.moc"
