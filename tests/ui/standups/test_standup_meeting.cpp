// The meeting page over the fake platform with a test clock: the browser opened once for a join
// (never without a conference server), the analysis appearing at a review tick, a confirmed draft,
// the items' order; the transcript's merging, the recordings' list, one download for a phrase played
// twice, a download cut short, a saved track's name; going back, which leaves the room first; the
// task editor's change sets. In both themes under the layout check.
#include "core/files.h"
#include "core/poller.h"
#include "services/meetings/audio_playback.h"
#include "services/meetings/sfu_conference.h"
#include "ui/common/app_style.h"
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"
#include "ui/interviews/yulvi_ask_screen.h"
#include "ui/interviews/yulvi_ask_state.h"
#include "ui/standups/standup_meeting_screen.h"
#include "ui/standups/standup_meeting_state.h"
#include "ui/standups/team_task_screen.h"
#include "ui/standups/team_task_state.h"
#include "ui/standups/video_recording_state.h"
#include "ui/standups/video_recording_view.h"

#include "fake_platform.h"
#include "fake_room_client.h"
#include "layout_check.h"
#include "off_ui.h"
#include "queued_run.h"
#include "round_trip.h"
#include "screenshots.h"
#include "test_env.h"
#include "typed_text.h"
#include "url_catcher.h"
#include "navigator_host.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using namespace testenv;
using namespace std::chrono_literals;

namespace {

// Takes the place of sound output for the whole run. Nothing reports the end of a clip, so a
// phrase that was started stays "playing" until the code under test stops it, and the tests can
// check the playing state without racing a real clip.
class SilentSink final : public AudioPlayback::Backend {
public:
    QStringList played;
    // The completion callback is dropped on purpose of the checks below: calling it would end the
    // phrase at once, and every wait for isPlaying(path) would depend on timing.
    void play(const QString &path, std::function<void()>) override { played << path; }
    void stop() override {}
    // The same 1000 comes back for whatever path is asked, and no file is opened, so the bytes the
    // fake platform serves need not be valid audio.
    QCoro::Task<qint64> durationOf(QString) override { co_return 1000; }
};

// Builds the record of meeting m1 that the tests serve; they change the returned copy where a case
// needs more, such as a summary, videos or a team. The one track has the id tr1, and transcript
// lines refer to it by that id to be playable.
Json meetingOf(const char *status, bool sfu)
{
    // The start is given in UTC. With the time zone set in initTestCase it is shown as 06:30 + 3 h
    // = 09:30 on Monday 2 March, which is the "пн, 02.03 09:30" the card titles are compared with.
    return Json{{"id", "m1"},
                {"title", "Планёрка команды"},
                {"status", status},
                {"scheduled_at", "2026-03-02T06:30:00Z"},
                {"sfu", sfu},
                {"agenda", Json::array({Json{{"assignee", "Аня"}, {"due", Json::array({Json{{"id", "t1"}, {"title", "Отчёт"}, {"due_date", "2026-03-05"}}})}}})},
                {"tracks", Json::array({Json{{"id", "tr1"}, {"speaker", "Аня"}, {"at_s", 0}, {"duration_s", 600}, {"available", true}}})}};
}

// The save dialog answers the path the test chose.
struct TrackSavePicker final : NativePicker::Backend {
    QString answer;
    // Records the proposed names in the order of the dialogs, so that a test can check both the
    // name and how many times the dialog was asked for.
    QStringList suggested;
    QCoro::Task<QStringList> openFiles(bool) override { co_return {}; }
    QCoro::Task<QString> chooseDirectory() override { co_return {}; }
    QCoro::Task<QString> saveFile(QString suggestedName, QString, QString, QStringList) override
    {
        // The answer goes back exactly as the test set it, whatever name was proposed. An
        // extension found on the written file was therefore added by the code under test, not by
        // the picker.
        suggested << suggestedName;
        co_return answer;
    }
};

// Gives the titles of the cards a user would see on the page, in the order findChildren walks the
// object tree, which is not a comparison of positions on screen. Every visible card must hold a
// label named sectionTitle, because the label is used without a null check.
QStringList cardNames(QWidget &screen)
{
    // Visibility is asked relative to the screen, so a card that is hidden, or that sits in a
    // hidden container inside the page, is left out even though its widget still exists.
    QStringList names;
    for (QFrame *card : screen.findChildren<QFrame *>())
        if (card->property("standupCard").toBool() && card->isVisibleTo(&screen))
            names << card->findChild<QLabel *>(QStringLiteral("sectionTitle"))->text();
    return names;
}

} // namespace

class TestStandupMeeting : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    SilentSink *_sink = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        // The expected titles hold local times, so the zone is fixed before any page is built.
        // tzset makes the C library read the changed variable; without both lines the results
        // would follow the zone of the machine.
        qputenv("TZ", "Europe/Moscow");
        tzset();
        applyTrelkTheme(false);
        isolateUserFolders();
        QVERIFY(signedInTo(_platform));
        useFakeRooms();
        // The backend is handed over with std::move, which leaves the local pointer empty, so the
        // raw pointer has to be taken before that.
        auto sink = std::make_unique<SilentSink>();
        _sink = sink.get();
        AudioPlayback::setBackend(std::move(sink));
    }
    // Runs before every test function and before every data row. Clearing the recorded requests is
    // what lets the tests compare absolute counts such as 1 or 0 without subtracting what earlier
    // rows have sent.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        // An empty live transcript is the default, so a test that does not care about lines needs
        // no reply of its own. A test that calls clearReplies() loses this default too and has to
        // set the transcript again if the page will ask for it.
        _platform.replyJson("GET", "/api/standups/m1/transcript", 200, Json{{"items", Json::array()}, {"source", "live"}});
    }
    // The room factory is a static setting of SfuConference and outlives the test object's
    // methods, so it is reset once after the last test and not between tests, which all join rooms
    // through it.
    void cleanupTestCase() { SfuConference::setRoomFactory(nullptr); }

    void joiningOpensTheBrowserOnce_data()
    {
        QTest::addColumn<bool>("sfu");
        QTest::newRow("with a conference server") << true;
        QTest::newRow("without one") << false;
    }
    void joiningOpensTheBrowserOnce()
    {
        QFETCH(bool, sfu);
        // Poll timers follow this clock and move when the test calls advance(). It is declared
        // before the screen, and locals are destroyed in reverse order, so the clock outlives the
        // page whose polling depends on it.
        Poller::TestClock clock;
        // Collects the http addresses the page asks to open. The comparison is with a whole list,
        // so a second opening fails the test just as a missing one does.
        testui::UrlCatcher catcher({QStringLiteral("http")});
        _platform.replyJson("GET", "/api/standups/m1", 200, meetingOf("scheduled", sfu));
        StandupMeetingScreen screen(QStringLiteral("m1"), StandupJoin::normal);
        screen.resize(layoutcheck::windowSize);
        screen.show();
        // The record and the transcript arrive in separate replies. Waiting for both means the
        // checks below see a page that has finished its first load.
        QVERIFY(waitFor([&] { return screen.state()->meeting() && !screen.state()->transcriptBusy(); }, 5000));
        // One more exchange with the platform gives a late opening of the browser time to happen
        // before the list is compared, which matters most for the row that expects no address at
        // all.
        QVERIFY(roundTrip(_platform));
        QCOMPARE(catcher.texts(), sfu ? QStringList{_platform.baseUrl() + QStringLiteral("/app/standup/m/m1")} : QStringList());
        // The button is present in both rows and is used without a null check; a meeting without a
        // conference server shows it disabled, next to a warning label that the other row must not
        // have.
        auto *join = screen.findChild<QPushButton *>(QStringLiteral("meeting.join"));
        QCOMPARE(join->isEnabled(), sfu);
        QCOMPARE(bool(screen.findChild<QLabel *>(QStringLiteral("warning"))), !sfu);
        QCOMPARE(cardNames(screen).first(), QStringLiteral("пн, 02.03 09:30 · запланирована"));
        // A live meeting's transcript is polled every 3 s; its record is not.
        clock.advance(3s);
        // The first of the two requests belongs to the page's start, the second to the 3 s tick.
        // The record's count of 1 on the next line shows that this tick did not reload the
        // meeting.
        QVERIFY(_platform.waitForRequests("GET", "/api/standups/m1/transcript", 2));
        QCOMPARE(_platform.requestCount("GET", "/api/standups/m1"), 1);
        // Checked again after the tick, because a poll that repeated the join would open the
        // browser a second time.
        QCOMPARE(catcher.urls.size(), sfu ? 1 : 0);
        // The theme is applied to a page that is already shown, so the loop covers a switch of
        // theme in place as well as the look of each one.
        for (const bool dark : {false, true}) {
            applyTrelkTheme(dark);
            LAYOUT_CHECK(&screen, layoutcheck::windowSize, QStringLiteral("standup meeting scheduled"));
            testshots::shoot(&screen, QStringLiteral("standup-meeting-scheduled"));
        }
        // The theme belongs to the application, not to this page, so it is put back to light for
        // the tests that run next.
        applyTrelkTheme(false);
    }

    void theAnalysisComesAtAReviewTick()
    {
        Poller::TestClock clock;
        // While the status is "processing" the page asks for the record again at a 15 s tick. The
        // test first checks the waiting note and then changes what the next tick will find.
        _platform.replyJson("GET", "/api/standups/m1", 200, meetingOf("processing", true));
        StandupMeetingScreen screen(QStringLiteral("m1"), StandupJoin::none);
        screen.resize(layoutcheck::windowSize);
        screen.show();
        QVERIFY(waitFor([&] { return screen.state()->meeting() && !screen.state()->transcriptBusy(); }, 5000));
        QVERIFY(screen.findChild<QLabel *>(QStringLiteral("reviewNote")));
        // Grows from the same base record, so the status and the fields of the analysis are the
        // whole difference between the two answers.
        Json done = meetingOf("transcribed", true);
        done["summary_md"] = "Решили **платить картой**.";
        // The string "junk" sits among the tasks to check that an entry that is not an object does
        // not keep the page from being built. It comes second, so the draft d1 keeps index 0,
        // which the confirmation below relies on.
        done["tasks"] = Json::array({Json{{"id", "d1"}, {"assignee", "Боря"}, {"title", "Счёт"}, {"status", "draft"}, {"due_phrase", "к пятнице"}}, "junk"});
        // The items come as note, blocker, done, while the cards are expected as done, blocker,
        // note. The page's order is thus its own and does not follow the reply. The blocker has no
        // user and the note no time, to cover both gaps.
        done["items"] = Json::array({Json{{"kind", "note"}, {"user", "Аня"}, {"text", "Позвонить"}}, Json{{"kind", "blocker"}, {"text", "Нет доступа"}},
                                     Json{{"kind", "done"}, {"user", "Боря"}, {"text", "Сверстал"}, {"at_s", 75}}});
        // Clearing drops the empty transcript from init() as well as the old record, so both
        // answers are set again before the clock moves.
        _platform.clearReplies();
        _platform.replyJson("GET", "/api/standups/m1", 200, done);
        _platform.replyJson("GET", "/api/standups/m1/transcript", 200,
                            Json{{"items", Json::array({Json{{"id", 1}, {"at_s", 2}, {"speaker", "Аня"}, {"text", "Привет"}, {"track_id", "tr1"}}})}, {"source", "recordings"}});
        clock.advance(15s);
        // The status and the transcript line are awaited together, because the new record can be
        // shown before the reply with the lines has arrived.
        QVERIFY(waitFor([&] { return screen.state()->status() == QLatin1String("transcribed") && screen.state()->transcriptLines().size() == 1; }, 5000));
        // No line had come before this request, so the cursor was still at its start and the
        // request asks for everything after 0.
        QCOMPARE(_platform.lastRequest("GET", "/api/standups/m1/transcript").query().queryItemValue(QStringLiteral("after")), QStringLiteral("0"));
        QCOMPARE(cardNames(screen), QStringList({QStringLiteral("пн, 02.03 09:30 · разобрана"), QStringLiteral("Стенограмма · по записям дорожек"),
                                                 QStringLiteral("Целые дорожки участников"), QStringLiteral("Разбор встречи"),
                                                 QStringLiteral("Черновики из разбора — подтвердите"), QStringLiteral("Сделано"), QStringLiteral("Мешает"),
                                                 QStringLiteral("Заметки")}));
        // A missing user is written as a dash in front of the text, so the row still reads as
        // "who: what".
        QCOMPARE(screen.findChild<QFrame *>(QStringLiteral("items-blocker"))->findChildren<QLabel *>().last()->text(), QStringLiteral("—: Нет доступа"));
        // at_s is 75 seconds, that is one minute and 15 seconds, shown as 01:15 after the text.
        // The blocker above has no at_s and ends with its text.
        QCOMPARE(screen.findChild<QFrame *>(QStringLiteral("items-done"))->findChildren<QLabel *>().last()->text(), QStringLiteral("Боря: Сверстал · 01:15"));

        Json confirmed = done;
        confirmed["tasks"][0]["status"] = "open";
        // The PATCH answers an empty object, which says nothing about the task. The record with
        // the open task is already in place for the reload that follows the click.
        _platform.replyJson("PATCH", "/api/team-tasks/d1", 200, Json::object());
        _platform.replyJson("GET", "/api/standups/m1", 200, confirmed);
        screen.findChild<QPushButton *>(QStringLiteral("meeting.task.confirm"))->click();
        QVERIFY(waitFor([&] { return screen.findChild<QLabel *>(QStringLiteral("draftStatus")) != nullptr; }, 5000));
        // The whole body is compared, so a confirmation that also sent the title or the assignee
        // would fail here.
        QVERIFY(_platform.lastRequest("PATCH", "/api/team-tasks/d1").json() == (Json{{"status", "open"}}));
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("draftStatus"))->text(), QStringLiteral("в работе"));
        for (const bool dark : {false, true}) {
            applyTrelkTheme(dark);
            LAYOUT_CHECK(&screen, layoutcheck::windowSize, QStringLiteral("standup meeting transcribed"));
            testshots::shoot(&screen, QStringLiteral("standup-meeting-transcribed"));
        }
        applyTrelkTheme(false);
    }

    // While the room holds this meeting the page shows it: beside the agenda and transcript from
    // 1000 px, above the transcript alone below that; another meeting's room leaves the overview,
    // which leads to the team's board and reads at 420 px.
    void theRoomLayoutAndTheWayToTheTeam()
    {
        Poller::TestClock clock;
        Json meeting = meetingOf("live", true);
        // The button that leads to the team's board needs a team in the record; meetingOf gives
        // none.
        meeting["team"] = Json{{"id", "team1"}, {"name", "Ядро"}};
        _platform.replyJson("GET", "/api/standups/m1", 200, meeting);
        // The room is joined before the page exists, so the page has to find it already held.
        // value_or(false) turns a missing result into a failure as well, not just an answer of
        // false.
        QVERIFY(await(SfuConference::instance().join({}, QStringLiteral("m1"), QStringLiteral("t"), QStringLiteral("wss://r"), false)).value_or(false));
        {
            // This page lives in its own block, so it is gone before the room is left and another
            // meeting is joined below; it cannot react to those changes.
            StandupMeetingScreen screen(QStringLiteral("m1"), StandupJoin::none);
            screen.resize(1280, 720);
            screen.show();
            QVERIFY(waitFor([&] { return screen.state()->meeting() && screen.findChild<QWidget *>(QStringLiteral("roomSide")); }, 5000));
            QWidget *side = screen.findChild<QWidget *>(QStringLiteral("roomSide"));
            QWidget *agenda = screen.findChild<QWidget *>(QStringLiteral("roomAgenda"));
            // The overview and its button still exist while the room is shown, but are hidden.
            // That is why visibility is checked here and not whether the button can be found.
            QVERIFY(!screen.findChild<QPushButton *>(QStringLiteral("meeting.to-team"))->isVisibleTo(&screen));
            // Sizes settle through queued events, so these have to run before a width is read. The
            // same holds after each resize.
            QVERIFY(queuedRun());
            // At 1280 px the page is above the 1000 px limit: the side column is 360 px wide and
            // holds the agenda.
            QCOMPARE(side->width(), 360);
            QVERIFY(agenda->isVisibleTo(&screen));
            // 900 px is below the limit. The same widgets are rearranged in place: the agenda is
            // hidden, the side part takes the full width of the page, and the transcript is held
            // at 200 px.
            screen.resize(900, 720);
            QVERIFY(queuedRun());
            QVERIFY(!agenda->isVisibleTo(&screen));
            QCOMPARE(side->width(), screen.width());
            QCOMPARE(screen.findChild<QWidget *>(QStringLiteral("transcript"))->height(), 200);
        }
        // The conference is one shared object. It has to be left here so that the join to m2 below
        // starts without a room.
        QVERIFY(awaitVoid(SfuConference::instance().leaveOwn(QStringLiteral("m1"))));

        // Now a room is held, but for m2, while the page is about m1. The checks show that the
        // page compares the meeting's id and does not merely ask whether some room is open.
        QVERIFY(await(SfuConference::instance().join({}, QStringLiteral("m2"), QStringLiteral("t"), QStringLiteral("wss://r"), false)).value_or(false));
        StandupMeetingScreen screen(QStringLiteral("m1"), StandupJoin::none);
        screen.resize(layoutcheck::panelSize);
        screen.show();
        QVERIFY(waitFor([&] { return screen.state()->meeting() && !screen.state()->transcriptBusy(); }, 5000));
        QVERIFY(!screen.findChild<QWidget *>(QStringLiteral("roomSide")));
        QVERIFY(screen.findChild<QPushButton *>(QStringLiteral("meeting.to-team"))->isVisibleTo(&screen));
        LAYOUT_CHECK(&screen, layoutcheck::panelSize, QStringLiteral("standup meeting, 420 px"));
        testshots::shoot(&screen, QStringLiteral("standup-meeting-420"));
        QVERIFY(awaitVoid(SfuConference::instance().leaveOwn(QStringLiteral("m2"))));
    }

    // A failed analysis shows the status line, the transcript and the tracks, and nothing of the analysis.
    void aFailedAnalysis()
    {
        Poller::TestClock clock;
        // The summary and an item are put into the failed record on purpose. Without them the
        // missing cards would prove nothing; with them the test shows that the status decides what
        // is hidden.
        Json failed = meetingOf("failed", true);
        failed["summary_md"] = "не показывать";
        failed["items"] = Json::array({Json{{"kind", "done"}, {"text", "x"}}});
        _platform.replyJson("GET", "/api/standups/m1", 200, failed);
        StandupMeetingScreen screen(QStringLiteral("m1"), StandupJoin::normal);
        screen.resize(layoutcheck::windowSize);
        screen.show();
        QVERIFY(waitFor([&] { return screen.state()->meeting() && !screen.state()->transcriptBusy(); }, 5000));
        // The transcript from init() names the source "live", yet the title has no words after
        // "Стенограмма": the remark about lines being written as the meeting goes on is not shown
        // for a failed meeting.
        QCOMPARE(cardNames(screen), QStringList({QStringLiteral("пн, 02.03 09:30 · разбор не удался"), QStringLiteral("Стенограмма"),
                                                 QStringLiteral("Целые дорожки участников")}));
        // The page was opened with StandupJoin::normal, so the absence of the button comes from
        // the meeting's status and not from the way the page was opened.
        QVERIFY(!screen.findChild<QPushButton *>(QStringLiteral("meeting.join")));
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("transcriptEmpty"))->text(),
                 QStringLiteral("Стенограммы нет: протокол не вёлся, а записи ещё не расшифрованы."));
    }

    // Back closes the page at once, and leaves the room first while the room holds this meeting; a
    // room in another meeting is not touched.
    void goingBack_data()
    {
        // The value is the id of the meeting whose room is held when Back is pressed. An empty
        // string means that no room is joined at all.
        QTest::addColumn<QString>("roomMeeting");
        QTest::newRow("in this meeting's room") << "m1";
        QTest::newRow("another meeting's room") << "m2";
        QTest::newRow("no room") << "";
    }
    void goingBack()
    {
        QFETCH(QString, roomMeeting);
        Poller::TestClock clock;
        _platform.replyJson("GET", "/api/standups/m1", 200, meetingOf("live", true));
        // Set in every row, although just the m1 row may use it: in the other two a request would
        // be answered and counted, and the count of 0 below would fail.
        _platform.replyJson("POST", "/api/standups/m1/leave", 200, Json::object());
        if (!roomMeeting.isEmpty())
            QVERIFY(await(SfuConference::instance().join({}, roomMeeting, QStringLiteral("t"), QStringLiteral("wss://r"), false)).value_or(false));
        testui::NavigatorHost host;
        QStackedWidget &stack = host.stack;
        Navigator &navigator = host.navigator;
        stack.resize(1280, 720);
        // A plain page goes below the meeting, so Back has a page to return to and the depth can
        // fall from 2 to 1.
        navigator.push(new QWidget, QStringLiteral("below"));
        auto *screen = new StandupMeetingScreen(QStringLiteral("m1"), StandupJoin::none);
        navigator.push(screen, QStringLiteral("standups/meeting"));
        stack.show();
        QVERIFY(waitFor([&] { return screen->state()->meeting() && !screen->state()->transcriptBusy(); }, 5000));
        // Confirms the starting point of the row before the click: the page counts itself as in
        // the room for m1, but not for m2 or without a room.
        QCOMPARE(screen->state()->inRoom(), roomMeeting == QLatin1String("m1"));
        // The page may be deleted once it is closed, so the checks after this click read the
        // navigator, the conference and the platform, and no longer touch screen.
        screen->findChild<QPushButton *>(QStringLiteral("page.back"))->click();
        QVERIFY(waitFor([&] { return navigator.depth() == 1; }, 5000));
        // For m1 the room must be gone, for m2 it must still be held, and without a room the id is
        // empty before and after.
        QCOMPARE(SfuConference::instance().conferenceId(), roomMeeting == QLatin1String("m1") ? QString() : roomMeeting);
        QCOMPARE(_platform.requestCount("POST", "/api/standups/m1/leave"), roomMeeting == QLatin1String("m1") ? 1 : 0);
        // Just the m2 row still holds a room at this point. It is left here because the conference
        // is shared, and the next test would otherwise start inside it.
        if (!SfuConference::instance().conferenceId().isEmpty())
            QVERIFY(awaitVoid(SfuConference::instance().leaveOwn(roomMeeting)));
    }

    // Ending leaves the room and ends the meeting for everybody; a refused end is swallowed, and the
    // meeting and its transcript load again either way.
    void endingTheMeeting_data()
    {
        // The HTTP status the end request is answered with. Both rows run the same checks, so a
        // refusal has to lead to the same final state as a success.
        QTest::addColumn<int>("status");
        QTest::newRow("ended") << 200;
        QTest::newRow("refused") << 500;
    }
    void endingTheMeeting()
    {
        QFETCH(int, status);
        Poller::TestClock clock;
        _platform.replyJson("GET", "/api/standups/m1", 200, meetingOf("live", true));
        _platform.replyJson("POST", "/api/standups/m1/end", status, Json{{"message", "нельзя"}});
        QVERIFY(await(SfuConference::instance().join({}, QStringLiteral("m1"), QStringLiteral("t"), QStringLiteral("wss://r"), false)).value_or(false));
        // The state is used without a page, so each request counted below comes from the state
        // itself and not from a widget.
        StandupMeetingState state(QStringLiteral("m1"), StandupJoin::none, StandupMeetingState::Services::global());
        QVERIFY(awaitVoid(state.start()));
        QVERIFY(state.inRoom());
        // The counts are taken after start() has finished, so the checks below measure just what
        // leave(true) adds, however many loads the start needed.
        const int loads = _platform.requestCount("GET", "/api/standups/m1");
        const int transcripts = _platform.requestCount("GET", "/api/standups/m1/transcript");
        // The argument true ends the meeting for everybody. It takes the place of the ordinary
        // leave request: "end" is sent once and "leave" is not sent at all, while the local room
        // is left in either case.
        QVERIFY(awaitVoid(state.leave(true)));
        QVERIFY(SfuConference::instance().conferenceId().isEmpty());
        QCOMPARE(_platform.requestCount("POST", "/api/standups/m1/end"), 1);
        QCOMPARE(_platform.requestCount("POST", "/api/standups/m1/leave"), 0);
        QCOMPARE(_platform.requestCount("GET", "/api/standups/m1"), loads + 1);
        QCOMPARE(_platform.requestCount("GET", "/api/standups/m1/transcript"), transcripts + 1);
        // In the 500 row the refusal must not surface as a load error, since the reload that
        // followed it succeeded.
        QVERIFY(state.loadError().isEmpty());
    }

    // In the room's 200 px transcript new lines take the view to the end only when it was within
    // 40 px of it.
    void newLinesFollowOnlyNearTheEnd()
    {
        Poller::TestClock clock;
        // Thirty lines are far more than 200 px can show, so the list has a real scroll range to
        // test against.
        Json lines = Json::array();
        for (int i = 1; i <= 30; ++i)
            lines.push_back(Json{{"id", i}, {"at_s", i}, {"speaker", "Аня"}, {"text", "Фраза " + std::to_string(i)}});
        _platform.clearReplies();
        _platform.replyJson("GET", "/api/standups/m1", 200, meetingOf("live", true));
        _platform.replyJson("GET", "/api/standups/m1/transcript", 200, Json{{"items", lines}, {"source", "live"}});
        QVERIFY(await(SfuConference::instance().join({}, QStringLiteral("m1"), QStringLiteral("t"), QStringLiteral("wss://r"), false)).value_or(false));
        {
            StandupMeetingScreen screen(QStringLiteral("m1"), StandupJoin::none);
            // 900 px is under the 1000 px limit of the room layout, which gives the low transcript
            // of 200 px above the rest.
            screen.resize(900, 720);
            screen.show();
            QVERIFY(waitFor([&] { return screen.state()->transcriptLines().size() == 30 && screen.findChild<QWidget *>(QStringLiteral("roomSide")); }, 5000));
            auto *list = screen.findChild<QListWidget *>(QStringLiteral("transcript"));
            QScrollBar *bar = list->verticalScrollBar();
            // The range is known once the rows are laid out. It has to be clearly larger than 40,
            // or the positions maximum − 39 and maximum − 40 would be cut off at 0 and mean
            // nothing.
            QVERIFY(waitFor([&] { return bar->maximum() > 100; }, 5000));
            int next = 31;
            // Adds one line with the next id, as a poll would bring it: the reply holds just the
            // new line, and the state merges it with those it has. Loading is called directly, so
            // the clock need not move.
            const auto oneMore = [&] {
                _platform.replyJson("GET", "/api/standups/m1/transcript", 200,
                                    Json{{"items", Json::array({Json{{"id", next}, {"at_s", next}, {"text", "Ещё " + std::to_string(next)}}})}, {"source", "live"}});
                ++next;
                QVERIFY(awaitVoid(screen.state()->loadTranscript()));
                QVERIFY(queuedRun());
            };
            // 39 px from the end is still near it, so the view must follow the new line.
            bar->setValue(bar->maximum() - 39);
            // The old range is kept because "at the end" would also be true before the new row is
            // laid out. The wait therefore asks for a larger range as well as for the last
            // position.
            const int before = bar->maximum();
            oneMore();
            QVERIFY(waitFor([&] { return bar->maximum() > before && bar->value() == bar->maximum(); }, 5000));
            // Exactly 40 px from the end no longer counts as near, so this pair of positions fixes
            // the limit between 39 and 40.
            bar->setValue(bar->maximum() - 40);
            const int kept = bar->value();
            oneMore();
            // The distance from the kept position to the end was 40; it exceeds 40 once the new
            // row is counted. Comparing the position earlier could pass before the line has
            // arrived.
            QVERIFY(waitFor([&] { return bar->maximum() - kept > 40; }, 5000));
            QCOMPARE(bar->value(), kept);
            // Once the room is left the overview shows every line at its full height, and the page scrolls.
            QVERIFY(awaitVoid(SfuConference::instance().leaveOwn(QStringLiteral("m1"))));
            // The same list pointer is used after the room has closed, so the transcript widget
            // has to survive the change of layout and be moved to the overview, not rebuilt.
            QVERIFY(waitFor([&] { return !screen.findChild<QWidget *>(QStringLiteral("roomSide")) && list->isVisible(); }, 5000));
            // 30 × 14 = 420 px is a cautious lower bound for the rows and well above the 200 px of
            // the room layout. On failure the message shows the height that was reached.
            QVERIFY2(waitFor([&] { return list->height() > 30 * 14; }, 5000), qPrintable(QString::number(list->height())));
            QCOMPARE(list->verticalScrollBar()->maximum(), 0);
            // The 30 lines from the start and the two that were added one at a time.
            QCOMPARE(list->count(), 32);
            QCOMPARE(cardNames(screen), QStringList({QStringLiteral("пн, 02.03 09:30 · идёт"), QStringLiteral("Стенограмма · пишется по ходу встречи")}));
        }
    }

    void theTranscriptMergesByKey()
    {
        Poller::TestClock clock;
        _platform.replyJson("GET", "/api/standups/m1", 200, meetingOf("live", true));
        // A copy of the global services with the browser call replaced, so this state can be given
        // its own set without changing what other tests use.
        StandupMeetingState::Services services = StandupMeetingState::Services::global();
        services.openInBrowser = [](const QString &) {};
        StandupMeetingState state(QStringLiteral("m1"), StandupJoin::none, services);
        QVERIFY(awaitVoid(state.load()));
        // Leaves exactly one answer in place, so each load below works on the lines just given.
        // The record's reply is dropped as well, which is fine here because the meeting was loaded
        // before.
        const auto answer = [&](Json items, const char *source) {
            _platform.clearReplies();
            _platform.replyJson("GET", "/api/standups/m1/transcript", 200, Json{{"items", std::move(items)}, {"source", source}});
        };
        const auto texts = [&] {
            QStringList shown;
            for (const Json &line : state.transcriptLines())
                shown << json::scalarText(line, "text");
            return shown;
        };
        // The lines come with the later one first. They are expected as a, then b, so live lines
        // are put in order when merged and not kept as they arrived.
        answer(Json::array({Json{{"id", 2}, {"at_s", 2}, {"text", "b"}}, Json{{"id", 1}, {"at_s", 1}, {"text", "a"}}}), "live");
        QVERIFY(awaitVoid(state.loadTranscript(true)));
        // Id 2 comes again with a corrected text and has to replace the old line. The other line
        // has no id; it is recognised by its track and its time.
        answer(Json::array({Json{{"id", 2}, {"at_s", 2}, {"text", "b, поправлено"}}, Json{{"track_id", "tr1"}, {"at_s", 3}, {"text", "c"}}}), "live");
        QVERIFY(awaitVoid(state.loadTranscript()));
        // The request asks for lines after 2, the highest id received so far.
        QCOMPARE(_platform.lastRequest("GET", "/api/standups/m1/transcript").query().queryItemValue(QStringLiteral("after")), QStringLiteral("2"));
        // The line of tr1 at second 3 comes again with the text c2, and id 2 comes unchanged. Both
        // already have a place, so the list stays at three lines.
        answer(Json::array({Json{{"track_id", "tr1"}, {"at_s", 3}, {"text", "c2"}}, Json{{"id", 2}, {"at_s", 2}, {"text", "b, поправлено"}}}), "live");
        QVERIFY(awaitVoid(state.loadTranscript()));
        QCOMPARE(texts(), QStringList({QStringLiteral("a"), QStringLiteral("b, поправлено"), QStringLiteral("c2")}));
        // Lines without an id do not move the cursor: after a, b and the line from the track it is
        // still 2.
        QCOMPARE(state.afterId(), 2);
        // The recordings' list replaces the live lines in its own order and leaves the cursor.
        answer(Json::array({Json{{"id", 9}, {"at_s", 5}, {"text", "поздно"}}, Json{{"id", 8}, {"at_s", 1}, {"text", "рано"}}}), "recordings");
        QVERIFY(awaitVoid(state.loadTranscript()));
        QCOMPARE(texts(), QStringList({QStringLiteral("поздно"), QStringLiteral("рано")}));
        // The recordings brought the ids 9 and 8. Had they moved the cursor, the next request
        // would ask for lines after 9.
        QCOMPARE(state.afterId(), 2);
        QVERIFY(!state.transcriptBusy());
        // A failed poll keeps the lines and clears the flag.
        _platform.clearReplies();
        _platform.replyJson("GET", "/api/standups/m1/transcript", 500, Json{{"message", "нет"}});
        QVERIFY(awaitVoid(state.loadTranscript()));
        QCOMPARE(texts().size(), 2);
        QVERIFY(!state.transcriptBusy());
    }

    void aPhrasePlayedTwiceIsFetchedOnce()
    {
        Poller::TestClock clock;
        _platform.replyJson("GET", "/api/standups/m1", 200, meetingOf("ended", true));
        // The line has two times: at_s 2 in the meeting and track_at 4 in the speaker's track. The
        // piece of audio is cut by track_at, as the path and the request below show.
        _platform.replyJson("GET", "/api/standups/m1/transcript", 200,
                            Json{{"items", Json::array({Json{{"id", 1}, {"at_s", 2}, {"track_at", 4}, {"dur_s", 1}, {"speaker", "Аня"}, {"text", "Привет"}, {"track_id", "tr1"}}})}});
        _platform.reply("GET", "/api/standups/m1/tracks/tr1/audio", 200, QByteArray("RIFF-wave"));
        StandupMeetingState::Services services = StandupMeetingState::Services::global();
        StandupMeetingState meeting(QStringLiteral("m1"), StandupJoin::none, services);
        QVERIFY(awaitVoid(meeting.start()));
        QCOMPARE(meeting.transcriptLines().size(), 1);
        const QString path = meeting.piecePath(0);
        // The piece runs from 3.8 to 5.8: it starts 0.2 s before the phrase at 4 and ends 0.8 s
        // after the phrase's end at 4 + 1 = 5. The bounds are part of the file name, so different
        // pieces of one track do not share a file.
        QVERIFY2(path.endsWith(QStringLiteral("/trelk-tracks/m1/tr1-3.8-5.8.wav")), qPrintable(path));
        // A file left by an earlier run would be played without a request, and the count of 1 at
        // the end could not be reached, so it is removed first.
        offUi([path] { files::remove(path); });
        QVERIFY(awaitVoid(meeting.playLine(0)));
        QVERIFY(waitFor([&] { return AudioPlayback::instance().isPlaying(path); }, 5000));
        const FakeRequest fetched = _platform.lastRequest("GET", "/api/standups/m1/tracks/tr1/audio");
        // The request carries the same bounds as the file name, here with two decimals.
        QCOMPARE(QString::fromUtf8(fetched.rawQuery), QStringLiteral("format=wav&start=3.80&end=5.80"));
        // The line is still playing, so the second call stops it. The third call starts it again
        // from the file, and the count of requests stays at 1.
        QVERIFY(awaitVoid(meeting.playLine(0)));
        QVERIFY(waitFor([&] { return !AudioPlayback::instance().isPlaying(path); }, 5000));
        QVERIFY(awaitVoid(meeting.playLine(0)));
        QCOMPARE(_platform.requestCount("GET", "/api/standups/m1/tracks/tr1/audio"), 1);
        QVERIFY(meeting.downloadingName().isEmpty());
    }

    // A copy of a video being saved goes on through a rebuilt overview: the new card shows its
    // progress and its end.
    void aVideoSavedThroughAReload()
    {
        Poller::TestClock clock;
        // The status "processing" is what makes the page load the record again after 15 s, and
        // that reload is what rebuilds the overview.
        Json ended = meetingOf("processing", true);
        ended["videos"] = Json::array({Json{{"id", "v1"}, {"available", true}, {"title", "Запись"}, {"url", "/media/v1.mp4"}}});
        _platform.replyJson("GET", "/api/standups/m1", 200, ended);
        const QByteArray video(100000, 'v');
        // The 100000 bytes are sent in 20 pieces of 5000 with a pause between them, so the
        // download is still running when the overview is rebuilt. A reply in one piece could be
        // over before the clock moves.
        _platform.reply("GET", "/media/v1.mp4", FakeReply(200, video).chunked(5000, 40));
        QTemporaryDir folder;
        auto picker = std::make_unique<TrackSavePicker>();
        // The chosen name has no extension. The message at the end names "Запись.mp4", so the
        // extension is added while saving.
        picker->answer = folder.filePath(QStringLiteral("Запись"));
        NativePicker::setBackend(std::move(picker));
        StandupMeetingScreen screen(QStringLiteral("m1"), StandupJoin::none);
        screen.resize(layoutcheck::windowSize);
        screen.show();
        QVERIFY(waitFor([&] { return screen.findChild<QPushButton *>(QStringLiteral("video.save")) != nullptr; }, 5000));
        screen.findChild<QPushButton *>(QStringLiteral("video.save"))->click();
        QVERIFY(waitFor([&] { return screen.findChild<VideoRecordingView *>()->state()->progress().has_value(); }, 5000));
        // Kept just to be compared with the new view's address. The old card may be deleted by the
        // reload, so this pointer is not followed after the clock has moved.
        VideoRecordingView *before = screen.findChild<VideoRecordingView *>();
        // The changed title makes the reloaded record differ from the one on the page, so the
        // overview has a reason to be built again.
        ended["title"] = "Планёрка, переименована";
        _platform.replyJson("GET", "/api/standups/m1", 200, ended);
        clock.advance(15s);
        // Waits until one view is left and it is not the old one; for a moment both the old card
        // and the new one may exist.
        QVERIFY(waitFor([&] { return screen.findChildren<VideoRecordingView *>().size() == 1 && screen.findChild<VideoRecordingView *>() != before; }, 5000));
        VideoRecordingView *after = screen.findChild<VideoRecordingView *>();
        // The new view has not started a save itself. That it shows progress means the running
        // copy is held outside the card and found again by the new one.
        QVERIFY(after->state()->progress().has_value());
        QVERIFY(!after->findChild<QPushButton *>(QStringLiteral("video.save"))->isVisibleTo(after));
        QVERIFY(waitFor([&] { return !after->state()->progress().has_value(); }, 10000));
        QLabel *snack = nullptr;
        // The assignment inside the condition keeps the label as soon as it appears. It is
        // searched from the window, because the message need not be a child of the page.
        QVERIFY(waitFor([&] { return (snack = screen.window()->findChild<QLabel *>(QStringLiteral("snackBar"))) != nullptr; }, 5000));
        QCOMPARE(snack->text(), QStringLiteral("Видео сохранено: ") + folder.filePath(QStringLiteral("Запись.mp4")));
        // The picker backend is shared by the whole program, so it is reset before the next test.
        NativePicker::setBackend(nullptr);
    }

    // A phrase's row plays it, shows the wait while its audio comes (a click then does nothing), and
    // offers to stop it while it plays.
    void aPhraseRow()
    {
        Poller::TestClock clock;
        _platform.replyJson("GET", "/api/standups/m1", 200, meetingOf("ended", true));
        // The first line belongs to tr1 and can be played. The second names the track "gone",
        // which the record does not list, so its row has to stay plain text. The track_at of 20
        // gives a piece file other than the one in the test with track_at 4.
        _platform.replyJson("GET", "/api/standups/m1/transcript", 200,
                            Json{{"items", Json::array({Json{{"id", 1}, {"at_s", 2}, {"track_at", 20}, {"dur_s", 1}, {"speaker", "Аня"}, {"text", "Привет"}, {"track_id", "tr1"}},
                                                        Json{{"id", 2}, {"at_s", 9}, {"speaker", "Боря"}, {"text", "Без дорожки"}, {"track_id", "gone"}}})}});
        // The delay of 400 ms keeps the row in its waiting state long enough for the mark to be
        // seen and for a second click to fall into it.
        _platform.reply("GET", "/api/standups/m1/tracks/tr1/audio", 200, QByteArray("RIFF-wave")).withDelay(400);
        StandupMeetingScreen screen(QStringLiteral("m1"), StandupJoin::none);
        screen.resize(layoutcheck::windowSize);
        screen.show();
        QVERIFY(waitFor([&] { return screen.state()->transcriptLines().size() == 2 && !screen.state()->transcriptBusy(); }, 5000));
        const QString path = screen.state()->piecePath(0);
        offUi([path] { files::remove(path); });
        auto *list = screen.findChild<QListWidget *>(QStringLiteral("transcript"));
        QVERIFY(waitFor([&] { return list->count() == 2; }, 5000));
        QCOMPARE(list->item(0)->toolTip(), QStringLiteral("Прослушать фразу — проверить, как сказано"));
        QVERIFY(list->item(1)->toolTip().isEmpty());
        QVERIFY(!list->item(1)->text().contains(QStringLiteral("▶")));
        // The signal is sent directly in place of a mouse click, so the test does not depend on
        // where the row is on the screen.
        Q_EMIT list->itemClicked(list->item(0));
        QVERIFY(waitFor([&] { return list->item(0)->text().contains(QStringLiteral("⟳")); }, 5000));
        QVERIFY(list->item(0)->toolTip().isEmpty());
        // This click falls into the running download. It must neither cancel the phrase nor fetch
        // it again: playing still begins below, and the count of requests is 1.
        Q_EMIT list->itemClicked(list->item(0));
        QVERIFY(waitFor([&] { return AudioPlayback::instance().isPlaying(path); }, 5000));
        QVERIFY(waitFor([&] { return list->item(0)->toolTip() == QStringLiteral("Остановить"); }, 5000));
        QCOMPARE(_platform.requestCount("GET", "/api/standups/m1/tracks/tr1/audio"), 1);
        Q_EMIT list->itemClicked(list->item(0));
        QVERIFY(waitFor([&] { return !AudioPlayback::instance().isPlaying(path); }, 5000));
        Q_EMIT list->itemClicked(list->item(1));
        // Gives queued work of the click a chance to run, since there is no visible change to wait
        // for when nothing should happen.
        QVERIFY(queuedRun());
        QCOMPARE(_platform.requestCount("GET", "/api/standups/m1/tracks/gone/audio"), 0);
    }

    // A phrase download cut short leaves no file and says so; the next try fetches it whole.
    void aPhraseCutShortIsFetchedAgain()
    {
        Poller::TestClock clock;
        _platform.replyJson("GET", "/api/standups/m1", 200, meetingOf("ended", true));
        _platform.replyJson("GET", "/api/standups/m1/transcript", 200,
                            Json{{"items", Json::array({Json{{"id", 1}, {"at_s", 2}, {"track_at", 9}, {"dur_s", 1}, {"text", "Привет"}, {"track_id", "tr1"}}})}});
        // The reply breaks off at 32000 of the 64000 bytes, so half of the phrase arrives before
        // the failure.
        const QByteArray wave(64000, 'w');
        _platform.reply("GET", "/api/standups/m1/tracks/tr1/audio", FakeReply(200, wave).cutAfter(32000));
        StandupMeetingState meeting(QStringLiteral("m1"), StandupJoin::none, StandupMeetingState::Services::global());
        QStringList snacks;
        connect(&meeting, &StandupMeetingState::snack, this, [&](const QString &text) { snacks << text; });
        QVERIFY(awaitVoid(meeting.start()));
        const QString path = meeting.piecePath(0);
        offUi([path] { files::remove(path); });
        QVERIFY(awaitVoid(meeting.playLine(0)));
        // One failed attempt gives exactly one message, and no download may be left marked as
        // running.
        QCOMPARE(snacks.size(), 1);
        QVERIFY(meeting.downloadingName().isEmpty());
        // An existing piece is played without a request, so a half file left here would be taken
        // for the whole phrase from then on.
        QCOMPARE(offUi([path] { return files::kindOf(path); }), files::Kind::Missing);
        QVERIFY(!AudioPlayback::instance().isPlaying(path));
        _platform.reply("GET", "/api/standups/m1/tracks/tr1/audio", 200, wave);
        QVERIFY(awaitVoid(meeting.playLine(0)));
        QVERIFY(waitFor([&] { return AudioPlayback::instance().isPlaying(path); }, 5000));
        // The file must equal the full reply byte for byte. This rules out a second download that
        // was appended to the first half.
        QCOMPARE(offUi([path] { return files::read(path, files::Cap::audio); }), wave);
        // Stops the phrase, because the player is shared and would otherwise still be playing when
        // the next test begins.
        QVERIFY(awaitVoid(meeting.playLine(0)));
        QVERIFY(waitFor([&] { return !AudioPlayback::instance().isPlaying(path); }, 5000));
    }

    // A whole track is saved as OGG: ".ogg" appended unless the chosen name ends so in any case; the
    // proposed name is the speaker and the meeting's day.
    void savingATrack_data()
    {
        // chosen is what the dialog returns, written the name the file must have, scheduled the
        // meeting's start and proposed the name offered in the dialog.
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("scheduled");
        QTest::addColumn<QString>("proposed");
        // The first row has a full date and a name without an extension. In the second, "2026-03"
        // holds no complete day, so the day is left out of the proposed name and the space after
        // the speaker remains.
        QTest::newRow("no extension") << "Аня" << "Аня.ogg" << "2026-03-02T06:30:00Z" << "Аня 2026-03-02.ogg";
        QTest::newRow("upper case") << "Аня.OGG" << "Аня.OGG" << "2026-03" << "Аня .ogg";
    }
    void savingATrack()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QFETCH(QString, scheduled);
        QFETCH(QString, proposed);
        Poller::TestClock clock;
        Json record = meetingOf("ended", true);
        record["scheduled_at"] = scheduled.toStdString();
        _platform.replyJson("GET", "/api/standups/m1", 200, record);
        _platform.reply("GET", "/api/standups/m1/tracks/tr1/audio", 200, QByteArray("OggS-track"));
        QTemporaryDir folder;
        auto picker = std::make_unique<TrackSavePicker>();
        TrackSavePicker *asked = picker.get();
        picker->answer = folder.filePath(chosen);
        NativePicker::setBackend(std::move(picker));
        StandupMeetingState meeting(QStringLiteral("m1"), StandupJoin::none, StandupMeetingState::Services::global());
        QStringList snacks;
        connect(&meeting, &StandupMeetingState::snack, this, [&](const QString &text) { snacks << text; });
        QVERIFY(awaitVoid(meeting.load()));
        QVERIFY(awaitVoid(meeting.saveTrack(meeting.tracks().first())));
        NativePicker::setBackend(nullptr);
        QCOMPARE(asked->suggested, QStringList{proposed});
        // A whole track is asked for by its format alone. The start and end that a phrase sends
        // are absent, and the format is ogg where a phrase uses wav.
        QCOMPARE(QString::fromUtf8(_platform.lastRequest("GET", "/api/standups/m1/tracks/tr1/audio").rawQuery), QStringLiteral("format=ogg"));
        const QString target = folder.filePath(written);
        // The message names the path that was written, with the extension added, and not the path
        // the dialog returned.
        QCOMPARE(snacks, QStringList{QStringLiteral("Дорожка сохранена: ") + target});
        QCOMPARE(offUi([target] { return files::read(target, files::Cap::audio); }), QByteArray("OggS-track"));
    }

    void theEditorSendsOnlyWhatChanged_data()
    {
        // Each row is one edit, written as field=value, with the JSON that this edit alone has to
        // produce from the same loaded task.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QByteArray>("sent");
        // Removing the time sends the day along with an empty due_time, while "day only" below
        // sends due_date without a time, and a removed day is sent as null.
        QTest::newRow("time removed") << "time=" << QByteArray(R"({"due_date":"2026-03-05","due_time":""})");
        // An emptied choice is sent as null, not as an empty string; the same goes for the
        // project.
        QTest::newRow("nobody") << "assignee=" << QByteArray(R"({"assignee_id":null})");
        QTest::newRow("no project") << "project=" << QByteArray(R"({"project_id":null})");
        // An empty title is not sent. The form still counts as changed, and saving still sends a
        // PATCH, whose body is the empty object.
        QTest::newRow("title emptied") << "title=" << QByteArray(R"({})");
        QTest::newRow("title trimmed") << "title=  Новый  " << QByteArray(R"({"title":"Новый"})");
        // Details keep their outer spaces, unlike the title in the row above, which is trimmed
        // before it is sent.
        QTest::newRow("details as typed") << "details= x " << QByteArray(R"({"details":" x "})");
        QTest::newRow("day only") << "day=2026-03-09" << QByteArray(R"({"due_date":"2026-03-09"})");
        QTest::newRow("day removed") << "day=" << QByteArray(R"({"due_date":null})");
    }
    void theEditorSendsOnlyWhatChanged()
    {
        QFETCH(QString, edit);
        QFETCH(QByteArray, sent);
        // due_at is 16:00 UTC and the form shows local time, so with the zone from initTestCase it
        // would read 19:00. The setting stays in force for the tests declared below, none of which
        // compares a clock time.
        qputenv("TZ", "UTC");
        tzset();
        _platform.replyJson("GET", "/api/team-tasks/t1", 200,
                            Json{{"task", {{"title", "Отчёт"}, {"details", ""}, {"status", "open"}, {"assignee_id", "u1"}, {"project_id", "p1"}, {"due_date", "2026-03-05"}, {"due_at", "2026-03-05T16:00:00Z"}}},
                                 {"can_edit", true}});
        TeamTaskState state(QStringLiteral("t1"));
        QVERIFY(awaitVoid(state.load()));
        QCOMPARE(state.form().time, QStringLiteral("16:00"));
        QVERIFY(!state.dirty());
        // The text is split at the first "=", and everything after it is the value, with its
        // spaces. "time=" thus gives an empty value, which clears the field.
        const QString key = edit.section(QLatin1Char('='), 0, 0);
        const QString value = edit.section(QLatin1Char('='), 1);
        // The chain of conditions below picks one field of the form and assigns to it through this
        // reference. A key that matches none of the names ends at form.day, which is how the "day"
        // rows work.
        TeamTaskState::Form &form = state.form();
        (key == QLatin1String("time") ? form.time : key == QLatin1String("assignee") ? form.assignee : key == QLatin1String("project") ? form.project
         : key == QLatin1String("title") ? form.title : key == QLatin1String("details") ? form.details : form.day) = value;
        QVERIFY(state.dirty());
        // Both sides are compared as parsed JSON, so the order of the keys plays no part. The set
        // is checked before the save and the same value again in the request.
        QVERIFY(state.changeSet() == *json::parse(sent));
        _platform.replyJson("PATCH", "/api/team-tasks/t1", 200, Json::object());
        QVERIFY(awaitVoid(state.saveForm()));
        QVERIFY(_platform.lastRequest("PATCH", "/api/team-tasks/t1").json() == *json::parse(sent));
        QVERIFY(!state.saving());
    }

    // The editor's form as an administrator sees it, with its status moves, and the read-only page of
    // someone who may not edit; wide and in a 420 px panel, both themes.
    void theEditorsWidgets_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QStringList>("actions");
        // For an open task the possible moves are "done" and "cancel"; "confirm" and "reopen" must
        // be absent. The reader gets no button at all, not even a disabled one.
        QTest::newRow("administrator") << true << true << QStringList{"team-task.save", "team-task.done", "team-task.cancel"};
        QTest::newRow("no right to edit") << false << false << QStringList{};
    }
    void theEditorsWidgets()
    {
        QFETCH(bool, admin);
        QFETCH(bool, editable);
        QFETCH(QStringList, actions);
        // The assignee u3 is missing from the members, and u2 is marked as outside the team. The
        // two cases produce the same remark in the list in different ways.
        _platform.replyJson("GET", "/api/team-tasks/t1", 200,
                            Json{{"task", {{"title", "Отчёт для заказчика"}, {"details", "Собрать цифры"}, {"status", "open"}, {"assignee_id", "u3"}, {"assignee", "Вика"},
                                           {"project_id", "p1"}, {"due_date", "2026-03-05"}}},
                                 {"team", {{"admin", admin}}},
                                 {"can_edit", editable},
                                 {"members", Json::array({Json{{"id", "u1"}, {"name", "Аня"}}, Json{{"id", "u2"}, {"name", "Гость"}, {"in_team", false}}})},
                                 {"projects", Json::array({Json{{"id", "p1"}, {"name", "Сайт"}}})}});
        TeamTaskScreen screen(QStringLiteral("t1"));
        screen.resize(layoutcheck::windowSize);
        screen.show();
        // Searched as a plain QWidget, because the widget of this name is a combo box for the
        // administrator and a label for the reader.
        QVERIFY(waitFor([&] { return screen.findChild<QWidget *>(QStringLiteral("assignee")) != nullptr; }, 5000));
        QVERIFY(queuedRun());
        QStringList shown;
        // The names are tried in a fixed order, so the expected lists have to follow it.
        for (const QString &name : {QStringLiteral("team-task.save"), QStringLiteral("team-task.confirm"), QStringLiteral("team-task.done"),
                                    QStringLiteral("team-task.reopen"), QStringLiteral("team-task.cancel")})
            if (screen.findChild<QPushButton *>(name))
                shown << name;
        QCOMPARE(shown, actions);
        // The type of the widget is the check: a failed cast gives null, which means that the
        // assignee can be read but not chosen.
        QCOMPARE(bool(qobject_cast<QComboBox *>(screen.findChild<QWidget *>(QStringLiteral("assignee")))), admin);
        QCOMPARE(bool(screen.findChild<QLabel *>(QStringLiteral("readOnlyNote"))), !editable);
        // An assignee the platform does not offer is added to the list, outside the team, and chosen.
        if (auto *who = qobject_cast<QComboBox *>(screen.findChild<QWidget *>(QStringLiteral("assignee")))) {
            // The second member of the reply is at index 2, so one entry stands before the
            // members.
            QCOMPARE(who->itemText(2), QStringLiteral("Гость · не в команде"));
            QCOMPARE(who->currentText(), QStringLiteral("Вика · не в команде"));
        } else {
            QCOMPARE(qobject_cast<QLabel *>(screen.findChild<QWidget *>(QStringLiteral("assignee")))->text(), QStringLiteral("Вика"));
        }
        LAYOUT_CHECK(&screen, layoutcheck::windowSize, QStringLiteral("team task"));
        LAYOUT_CHECK(&screen, layoutcheck::panelSize, QStringLiteral("team task, 420 px"));
        testshots::shoot(&screen, QStringLiteral("team-task-") + (admin ? QStringLiteral("admin") : QStringLiteral("reader")));
    }

    // "Спросить Юльви" opens the assistant's page about this task; the task loads again once it closes.
    void askingYulviAboutATask()
    {
        _platform.replyJson("GET", "/api/team-tasks/t1", 200, Json{{"task", {{"title", "Отчёт"}, {"status", "open"}}}, {"can_edit", true}});
        testui::NavigatorHost host;
        QStackedWidget &stack = host.stack;
        Navigator &navigator = host.navigator;
        stack.resize(1280, 720);
        auto *screen = new TeamTaskScreen(QStringLiteral("t1"));
        navigator.push(screen, QStringLiteral("standups/task"));
        stack.show();
        QVERIFY(waitFor([&] { return screen->state()->reply().has_value(); }, 5000));
        // Counted once the first load has finished, so the last check sees exactly one further
        // load after the assistant's page has closed.
        const int loads = _platform.requestCount("GET", "/api/team-tasks/t1");
        screen->findChild<QPushButton *>(QStringLiteral("team-task.ask-yulvi"))->click();
        QVERIFY(waitFor([&] { return navigator.depth() == 2; }, 5000));
        auto *ask = qobject_cast<YulviAskScreen *>(navigator.currentPage());
        QVERIFY(ask);
        QCOMPARE(ask->state()->kind(), QStringLiteral("task"));
        QCOMPARE(ask->state()->title(), QStringLiteral("Отчёт"));
        // The depth is read right after the click without a wait, so the assistant's page has to
        // close at once. The reload of the task is awaited separately.
        ask->findChild<QPushButton *>(QStringLiteral("page.back"))->click();
        QCOMPARE(navigator.depth(), 1);
        QVERIFY(waitFor([&] { return _platform.requestCount("GET", "/api/team-tasks/t1") == loads + 1; }, 5000));
    }

    // A status move reloads the task, and a save's reply does too: what the user typed since the load
    // (before the move, or while the save was out) stays in the fields.
    void aReloadKeepsWhatWasTyped_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("action");
        QTest::newRow("Подтвердить") << "draft" << "team-task.confirm";
        QTest::newRow("Сделано") << "open" << "team-task.done";
        QTest::newRow("Отменить задачу") << "open" << "team-task.cancel";
        QTest::newRow("a save's reply") << "open" << "team-task.save";
    }
    void aReloadKeepsWhatWasTyped()
    {
        QFETCH(QString, status);
        QFETCH(QString, action);
        // The save row differs from the moves in three ways: its reply is delayed, the served task
        // has the new title instead of a new status, and the remaining change set is checked at
        // the end.
        const bool saving = action == QLatin1String("team-task.save");
        // Builds the served task from a title and a status; the details are the same in each
        // answer, so what is typed into them can come from the user alone.
        const auto taskWith = [](const QString &title, const QString &state) {
            return Json{{"task", {{"title", json::str(title)}, {"details", "Собрать цифры"}, {"status", json::str(state)}}}, {"can_edit", true}, {"team", {{"admin", true}}}};
        };
        _platform.replyJson("GET", "/api/team-tasks/t1", 200, taskWith(QStringLiteral("Отчёт"), status));
        // The 400 ms keep the save open while the details are typed. The moves need no delay,
        // because the title was changed before them.
        _platform.replyJson("PATCH", "/api/team-tasks/t1", 200, Json::object()).withDelay(saving ? 400 : 0);
        TeamTaskScreen screen(QStringLiteral("t1"));
        screen.resize(layoutcheck::windowSize);
        screen.show();
        QVERIFY(waitFor([&] { return screen.findChild<QLineEdit *>(QStringLiteral("title")) != nullptr; }, 5000));
        auto *title = screen.findChild<QLineEdit *>(QStringLiteral("title"));
        typeText(title, QStringLiteral(" за март"));
        // The text is read back from the field, so the later comparison does not depend on where
        // the caret stood while typing.
        const QString typedTitle = title->text();
        // After the move the platform has the new status and the old text; after a save, the title sent.
        _platform.replyJson("GET", "/api/team-tasks/t1", 200, taskWith(saving ? typedTitle : QStringLiteral("Отчёт"), saving ? status : QStringLiteral("done")));
        // The version rises when the task is loaded again. Waiting for a higher number tells the
        // reloaded form from the one that was there before the click.
        const quint64 version = screen.state()->version();
        screen.findChild<QPushButton *>(action)->click();
        // The request has to be out before the next typing, so that the details are certain not to
        // be part of what was sent.
        QVERIFY(_platform.waitForRequests("PATCH", "/api/team-tasks/t1", 1));
        auto *details = screen.findChild<QPlainTextEdit *>(QStringLiteral("details"));
        details->setFocus();
        typeText(details, QStringLiteral("Дописано: "));
        // The field is looked up by name each time, because a reload may have replaced the widget
        // and an old pointer would then be invalid.
        const QString typedDetails = screen.findChild<QPlainTextEdit *>(QStringLiteral("details"))->toPlainText();
        QVERIFY(waitFor([&] { return screen.state()->version() > version && !screen.state()->saving(); }, 5000));
        QVERIFY(queuedRun());
        QCOMPARE(screen.findChild<QLineEdit *>(QStringLiteral("title"))->text(), typedTitle);
        QCOMPARE(screen.findChild<QPlainTextEdit *>(QStringLiteral("details"))->toPlainText(), typedDetails);
        // The field typed in keeps the focus and the caret after the typed text.
        QCOMPARE(screen.focusWidget(), screen.findChild<QPlainTextEdit *>(QStringLiteral("details")));
        // The text was typed at the start, in front of the loaded details, so the caret belongs
        // after its 10 characters and not at the end or back at 0.
        QCOMPARE(screen.findChild<QPlainTextEdit *>(QStringLiteral("details"))->textCursor().position(), int(QStringLiteral("Дописано: ").size()));
        QVERIFY(screen.state()->dirty());
        // The saved title now equals the platform's and drops out of the change set, leaving the
        // details alone. After a move the title is still unsaved too, so this exact comparison
        // holds for the save row.
        if (saving)
            QVERIFY(screen.state()->changeSet() == (Json{{"details", typedDetails.toStdString()}}));
    }

    void aFarDeadlineOpensThePickerInRange()
    {
        // No load is needed: the picker's first day depends on the form's day and the date passed
        // in, and a fixed date keeps the result independent of the calendar.
        TeamTaskState state(QStringLiteral("t1"));
        const QDate today(2026, 3, 1);
        state.form().day = QStringLiteral("2028-05-10");
        // 730 days after 1 March 2026 is 29 February 2028. The deadline of 10 May 2028 lies beyond
        // that, so the picker opens on the last day it allows.
        QCOMPARE(state.pickerStart(today), today.addDays(730));
        state.form().day = QStringLiteral("2020-01-01");
        // The lower limit is 365 days back, here 1 March 2025, and a deadline in 2020 is raised to
        // it. An empty day, checked last, gives today.
        QCOMPARE(state.pickerStart(today), today.addDays(-365));
        state.form().day.clear();
        QCOMPARE(state.pickerStart(today), today);
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its generated meta-object code has to be
// included below, after the class; without it the program would not link.
TRELK_TEST_MAIN(TestStandupMeeting)
#include "test_standup_meeting.moc"
