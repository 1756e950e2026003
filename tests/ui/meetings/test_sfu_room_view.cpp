// The room view over a scripted room: the tile grid by the number of others, the track a tile shows, the
// assistant's placeholder, the controls each host gets with their busy states, and the fullscreen view
// falling back when the share stops and when the participant goes; at the window's size in both themes.
#include "services/meetings/sfu_conference.h"
#include "ui/common/navigator.h"
#include "ui/meetings/sfu_room_view.h"
#include "ui/meetings/interview_bar.h"
#include "ui/meetings/local_recordings.h"
#include "ui/meetings/sfu_room_view_state.h"

#include "ui/common/app_style.h"

#include "fake_room_client.h"
#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"
#include "navigator_host.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using namespace testenv;

namespace {

// The identity that marks a participant as the assistant: the tests give it to a remote, and the
// view then shows her placeholder and offers to let her go instead of inviting her.
const QString yulvi = QStringLiteral("00000000-0000-4000-8000-00000000115a");

// The last flag says the track has been received; both helpers set it, and a test that needs a
// track still on its way writes the braces out itself.
RoomTrack camera(const QString &sid) { return {sid, RoomTrack::Source::camera, true, true}; }
RoomTrack screen(const QString &sid) { return {sid, RoomTrack::Source::screenShare, true, true}; }

// The shown tiles in reading order, so index 0 is the top left one. Pairs compare y first and then
// x: tiles at x,y of 300,0 and 0,200 and 0,0 come out as 0,0 then 300,0 then 0,200. The positions
// are relative to the parent, so the order holds while the tiles share one.
QList<QWidget *> tilesOf(QWidget *view)
{
    QList<QWidget *> tiles;
    for (QWidget *tile : view->findChildren<QWidget *>(QStringLiteral("peerTile")))
        if (tile->isVisibleTo(view))
            tiles << tile;
    std::sort(tiles.begin(), tiles.end(), [](QWidget *a, QWidget *b) { return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x()); });
    return tiles;
}

// The sid of the track drawn inside the widget. Empty stands for no renderer at all as well as for
// one without a sid, so the tests read an empty answer as no video.
QString rendererOf(QWidget *widget)
{
    auto *renderer = widget->findChild<QWidget *>(QStringLiteral("renderer"));
    return renderer ? renderer->property("sid").toString() : QString();
}

// The host that offers the least: no project, and onCapture, onVideo and onYulvi left empty. Each
// test adds just the callback or project it is about.
SfuRoomViewState::Host plainHost()
{
    return {std::nullopt, QStringLiteral("Разбор"), [] {}, [] {}, nullptr, nullptr, nullptr};
}

// Only func matters to the view's controls here: "client" loses the end button and the interview
// bar, another value keeps them.
Project projectAs(const QString &func)
{
    Project project;
    project.id = QStringLiteral("p1");
    project.func = func;
    return project;
}

} // namespace

// The conference singleton and the room script outlive a single test, so init() and cleanup()
// bring them back to a known state around each one. A test fills the script, opens the view and
// lets the queued work run before it reads any widget; later changes go into the script first and
// are then announced with roomEvent().
class TestSfuRoomView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // As the program does before its first widget.
        applyTrelkTheme(false);
    }
    // The order matters: the fake factory is in place before the join, and a room still open is
    // left before its script is replaced. A join that gives no answer in time counts as a refused
    // one through value_or(false), and a failure here keeps the test itself from running.
    void init()
    {
        useFakeRooms();
        awaitVoid(SfuConference::instance().leave());
        roomScript() = FakeRoomScript{};
        QVERIFY(await(SfuConference::instance().join({}, QStringLiteral("c1"), QStringLiteral("t"), QStringLiteral("wss://r"), true)).value_or(false));
    }
    // Runs after a failed test too. The test's own view is a local and is gone by now, so the
    // leave is not drawn anywhere.
    void cleanup() { awaitVoid(SfuConference::instance().leave()); }
    // Without a factory SfuConference goes back to its real room client.
    void cleanupTestCase() { SfuConference::setRoomFactory(nullptr); }

    // The columns value counts distinct left edges and stops at 2, so five others make three rows.
    // The chip counts the user as well: 5 others give 6.
    void theGridFollowsTheOthers_data()
    {
        QTest::addColumn<int>("others");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("participants");
        QTest::newRow("alone") << 0 << 0 << "участников: 1";
        QTest::newRow("one") << 1 << 1 << "участников: 2";
        QTest::newRow("two") << 2 << 2 << "участников: 3";
        QTest::newRow("five") << 5 << 2 << "участников: 6";
    }
    void theGridFollowsTheOthers()
    {
        QFETCH(int, others);
        QFETCH(int, columns);
        QFETCH(QString, participants);
        // The name is left empty on purpose: the tile then has to fall back to the identity, which
        // the last check reads.
        for (int i = 0; i < others; ++i)
            roomScript().remotes << participant(QStringLiteral("person-%1-identity").arg(i), {}, {camera(QStringLiteral("TR_%1").arg(i))});
        SfuRoomView view(plainHost());
        view.resize(layoutcheck::windowSize);
        view.show();
        QVERIFY(queuedRun());
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("waiting"))->isVisible(), others == 0);
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("participantsChip"))->text(), participants);
        const QList<QWidget *> tiles = tilesOf(&view);
        QCOMPARE(tiles.size(), others);
        // Tiles of one column share their left edge, so the set's size is the number of columns.
        // With five tiles the last one is alone in its row and must still start at a column's
        // edge; centred, it would add a third value.
        QSet<int> lefts;
        for (QWidget *tile : tiles) {
            lefts << tile->x();
            // Tiles are 1.6 times as wide as high, with a pixel left for rounding: a width of 481
            // gives 300.625, so heights 300 and 301 both pass.
            QVERIFY(qAbs(tile->width() / 1.6 - tile->height()) <= 1);
        }
        QCOMPARE(int(lefts.size()), columns);
        if (others)
            // A name cut to the identity's first 8 characters.
            QCOMPARE(tiles.first()->findChild<QLabel *>(QStringLiteral("peerName"))->text(), QStringLiteral("person-0"));
    }

    // Covers three states of video: a share next to a camera, a camera not yet received, and the
    // user's own camera that comes on later.
    void aTileShowsTheShareBeforeTheCamera()
    {
        // The camera stands before the share in the list, so a tile that simply took the first
        // track would show TR_cam and fail.
        roomScript().remotes = {participant(QStringLiteral("a"), QStringLiteral("Анна"), {camera(QStringLiteral("TR_cam")), screen(QStringLiteral("TR_screen"))}),
                                participant(QStringLiteral("b"), QStringLiteral("Борис"), {{QStringLiteral("TR_late"), RoomTrack::Source::camera, true, false}})};
        SfuRoomViewState::Host host = plainHost();
        QStringList captured;
        // The callback gets the participant, not the track. The list is declared before the view,
        // so the reference stays good for as long as the view can call it.
        host.onCapture = [&captured](const RoomParticipant &who) { captured << who.identity; };
        SfuRoomView view(host);
        view.resize(layoutcheck::windowSize);
        view.show();
        QVERIFY(queuedRun());
        const QList<QWidget *> tiles = tilesOf(&view);
        QCOMPARE(tiles.size(), 2);
        QCOMPARE(rendererOf(tiles[0]), QStringLiteral("TR_screen"));
        tiles[0]->findChild<QToolButton *>(QStringLiteral("conference.capture"))->click();
        QCOMPARE(captured, QStringList{QStringLiteral("a")});
        QVERIFY(tiles[0]->findChild<QToolButton *>(QStringLiteral("conference.fullscreen")));
        // A track not yet received is no video: neither the grab nor the fullscreen.
        QVERIFY(rendererOf(tiles[1]).isEmpty());
        QVERIFY(!tiles[1]->findChild<QToolButton *>(QStringLiteral("conference.capture")));
        QVERIFY(!tiles[1]->findChild<QToolButton *>(QStringLiteral("conference.fullscreen")));
        // The local camera is mirrored in the preview.
        roomScript().local.tracks = {camera(QStringLiteral("TR_me"))};
        // An event with default fields is enough to make the view read the script again, here for
        // the local track set just above.
        roomEvent({});
        // Searched inside the preview, because the renderers of the remote tiles have the same
        // object name.
        auto *preview = view.findChild<QWidget *>(QStringLiteral("localPreview"))->findChild<QWidget *>(QStringLiteral("renderer"));
        QVERIFY(preview);
        QVERIFY(preview->property("mirror").toBool());
    }

    void theAssistantWithoutVideo()
    {
        roomScript().remotes = {participant(yulvi, QStringLiteral("Юльви"))};
        SfuRoomView view(plainHost());
        view.resize(layoutcheck::windowSize);
        view.show();
        QVERIFY(queuedRun());
        // value(0) gives null for an empty list, so a missing tile fails the check below instead
        // of reading past the end.
        QWidget *tile = tilesOf(&view).value(0);
        QVERIFY(tile);
        QCOMPARE(tile->findChild<QLabel *>(QStringLiteral("yulviHint"))->text(), QStringLiteral("ИИ-ассистент — позовите по имени: «Юльви, …»"));
        QVERIFY(!tile->findChild<QToolButton *>(QStringLiteral("conference.fullscreen")));
        // The last field is the whole list of current speakers, not a change to it; the empty list
        // sent next therefore ends the highlight.
        roomEvent({RoomEvent::Kind::speakers, false, {}, {yulvi}});
        // Speaking restyles the tile in place. The pointer has to stay the same, as the checks
        // below go on using it.
        QVERIFY(tilesOf(&view).value(0) == tile);
        QVERIFY(tile->styleSheet().contains(QStringLiteral("#2eb85c")));
        roomEvent({RoomEvent::Kind::speakers, false, {}, {}});
        QVERIFY(tile->styleSheet().contains(QStringLiteral("transparent")));
        LAYOUT_CHECK(&view, layoutcheck::windowSize, QStringLiteral("room with the assistant"));
        // A long two-line failure in a narrow window wraps in the status line.
        roomScript().micFailure = QStringLiteral("устройство занято другой программой, которая держит его с начала разговора и не отпускает");
        // The toggle itself completes although the microphone fails: the failure is shown in the
        // room's status line and is not thrown to the caller.
        QVERIFY(awaitVoid(SfuConference::instance().toggleMic()));
        QVERIFY(view.findChild<QLabel *>(QStringLiteral("roomError"))->isVisible());
        LAYOUT_CHECK(&view, QSize(640, 560), QStringLiteral("narrow room with an error"));
        testshots::shoot(&view, QStringLiteral("room-narrow-error"));
        testshots::shoot(&view, QStringLiteral("room-yulvi"));
    }

    // The rules behind the rows: video needs either onVideo or a project, recording needs a
    // project, ending is denied to the client alone, and the interview bar needs a project in
    // which the user is not the client.
    void theControlsEachHostGets_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("end");
        QTest::addColumn<bool>("record");
        QTest::addColumn<bool>("interviewBar");
        QTest::newRow("no project") << "none" << false << true << false << false;
        QTest::newRow("no project, own video") << "onVideo" << true << true << false << false;
        QTest::newRow("project member") << "member" << true << true << true << true;
        QTest::newRow("project client") << "client" << true << false << true << false;
    }
    void theControlsEachHostGets()
    {
        QFETCH(QString, host);
        QFETCH(bool, video);
        QFETCH(bool, end);
        QFETCH(bool, record);
        QFETCH(bool, interviewBar);
        SfuRoomViewState::Host given = plainHost();
        // Only the presence of the callback counts, so its body does nothing.
        if (host == "onVideo")
            given.onVideo = [](bool) -> QCoro::Task<void> { co_return; };
        // The value "dev" stands for a member who is not the client.
        if (host == "member" || host == "client")
            given.project = projectAs(host == "client" ? QStringLiteral("client") : QStringLiteral("dev"));
        SfuRoomView view(given);
        view.resize(layoutcheck::windowSize);
        view.show();
        QVERIFY(queuedRun());
        QCOMPARE(view.findChild<QPushButton *>(QStringLiteral("conference.video"))->isVisible(), video);
        QCOMPARE(view.findChild<QPushButton *>(QStringLiteral("conference.end"))->isVisible(), end);
        QVERIFY(view.findChild<QPushButton *>(QStringLiteral("conference.leave"))->isVisible());
        // Found by type, as no name is given. The record button and the interview bar may be
        // absent or merely hidden, and both count as not given; the buttons above have to exist
        // for every host.
        const ConfRecordButton *recordButton = view.findChild<ConfRecordButton *>();
        QCOMPARE(recordButton && recordButton->isVisible(), record);
        const ConferenceInterviewBar *bar = view.findChild<ConferenceInterviewBar *>();
        QCOMPARE(bar && bar->isVisible(), interviewBar);
        // Only a host that says the assistant may come gets her button.
        QVERIFY(!view.findChild<QPushButton *>(QStringLiteral("conference.yulvi"))->isVisible());
        if (host == "member")
            testshots::shoot(&view, QStringLiteral("room-member"));
    }

    // Holds a video call open to see its button locked, lets it fail, and then checks that the
    // button texts follow the room's state.
    void aBusyCallCannotStartTwice()
    {
        auto gate = std::make_shared<RoomGate>();
        QList<bool> videoCalls;
        QList<bool> yulviCalls;
        SfuRoomViewState::Host host = plainHost();
        // The coroutine reaches gate and videoCalls through the closure, not through copies in its
        // own frame, so the host that keeps the closure has to live until the call ends.
        host.onVideo = [gate, &videoCalls](bool start) -> QCoro::Task<void> {
            videoCalls << start;
            // The signal is awaited only while the gate is shut, since an opening that has already
            // happened would not be signalled again. The ten seconds keep a forgotten release from
            // hanging the test.
            if (!gate->open) {
                auto waiting = qCoro(gate.get(), &RoomGate::opened, std::chrono::seconds(10));
                co_await std::move(waiting);
            }
            // Thrown after the gate opens, so the failure arrives while the button is busy; the
            // view puts its own words in front of this text.
            throw AppError(QStringLiteral("нет прав"));
        };
        host.onYulvi = [&yulviCalls](bool invite) -> QCoro::Task<void> {
            yulviCalls << invite;
            co_return;
        };
        SfuConference::instance().setYulviAvailable(true);
        SfuRoomView view(host);
        view.resize(layoutcheck::windowSize);
        view.show();
        QVERIFY(queuedRun());
        QStringList told;
        connect(view.state(), &SfuRoomViewState::failed, this, [&told](const QString &text) { told << text; });
        auto *video = view.findChild<QPushButton *>(QStringLiteral("conference.video"));
        QCOMPARE(video->text(), QStringLiteral("Записать видео"));
        video->click();
        QVERIFY(!video->isEnabled());
        // click() does nothing on a disabled button, so the list still holds one call.
        video->click();
        QCOMPARE(videoCalls, QList<bool>{true});
        gate->release();
        // A call that ends in an exception has to unlock the button just like one that succeeds.
        QVERIFY(waitFor([video] { return video->isEnabled(); }, 5000));
        QCOMPARE(told, QStringList{QStringLiteral("Видеозапись не включилась: нет прав")});
        auto *yulviButton = view.findChild<QPushButton *>(QStringLiteral("conference.yulvi"));
        QCOMPARE(yulviButton->text(), QStringLiteral("Позвать Юльви"));
        yulviButton->click();
        QVERIFY(waitFor([&] { return yulviCalls.size() == 1; }, 5000));
        QCOMPARE(yulviCalls, QList<bool>{true});
        // One event brings both changes: her identity among the remotes turns the invitation into
        // a release, and the metadata's video entry turns the recording button into a stop and
        // names who started it.
        roomScript().remotes = {participant(yulvi, {})};
        roomScript().metadata = R"({"video":{"by":"Вера"}})";
        roomEvent({RoomEvent::Kind::metadata, false, roomScript().metadata, {}});
        QCOMPARE(yulviButton->text(), QStringLiteral("Отпустить Юльви"));
        QCOMPARE(video->text(), QStringLiteral("Остановить видео"));
        QCOMPARE(video->toolTip(), QStringLiteral("Видео пишется на сервер — включил(а) Вера"));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("videoChip"))->text(), QStringLiteral("▶ идёт видеозапись · Вера"));
    }

    // Takes the participant's video away in two steps while the fullscreen page stays open.
    void theFullscreenViewFallsBack()
    {
        roomScript().remotes = {participant(QStringLiteral("a"), QStringLiteral("Анна"), {camera(QStringLiteral("TR_cam")), screen(QStringLiteral("TR_screen"))})};
        testui::NavigatorHost host;
        QStackedWidget &stack = host.stack;
        Navigator &navigator = host.navigator;
        auto *view = new SfuRoomView(plainHost());
        navigator.push(view);
        stack.resize(layoutcheck::windowSize);
        stack.show();
        QVERIFY(queuedRun());
        tilesOf(view).value(0)->findChild<QToolButton *>(QStringLiteral("conference.fullscreen"))->click();
        QCOMPARE(navigator.depth(), 2);
        QCOMPARE(navigator.routes().last().name, QStringLiteral("dialog/conference-fullscreen"));
        // The same page is kept through all the steps: it follows the participant, not the track
        // it was opened on.
        QWidget *fullscreen = navigator.currentPage();
        QCOMPARE(rendererOf(fullscreen), QStringLiteral("TR_screen"));
        roomScript().remotes = {participant(QStringLiteral("a"), QStringLiteral("Анна"), {camera(QStringLiteral("TR_cam"))})};
        roomEvent({});
        QCOMPARE(rendererOf(fullscreen), QStringLiteral("TR_cam"));
        roomScript().remotes.clear();
        roomEvent({});
        QVERIFY(rendererOf(fullscreen).isEmpty());
        QVERIFY(fullscreen->findChild<QLabel *>(QStringLiteral("showEnded"))->isVisible());
        // The display name went away with the participant, so the page is left with the identity.
        QCOMPARE(fullscreen->findChild<QLabel *>(QStringLiteral("fullscreenName"))->text(), QStringLiteral("a"));
        // The page does not close by itself when the participant goes; Escape takes it off and the
        // room view is on top again.
        QTest::keyClick(fullscreen, Qt::Key_Escape);
        QCOMPARE(navigator.depth(), 1);
    }
};

TRELK_TEST_MAIN(TestSfuRoomView)
#include "test_sfu_room_view.moc"
