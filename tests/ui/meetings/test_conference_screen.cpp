// The meetings tab over the fake platform with a scripted room and a scripted WebRTC stack: which room a
// join reply leads to, creating with an emptied topic or an id the platform does not give, a client's
// view, a failed conference's card, the live title, an end the platform refuses, and a frame sent as a
// reference with no picture left behind; the list and the mesh room at the window's size in both themes.
#include "services/meetings/conference_service.h"
#include "services/meetings/sfu_conference.h"
#include "ui/meetings/conference_screen.h"
#include "ui/meetings/conference_screen_state.h"
#include "ui/meetings/interview_bar.h"
#include "ui/meetings/local_recordings.h"
#include "ui/meetings/local_recordings_state.h"
#include "ui/meetings/meetings_step.h"
#include "ui/projects/project_screen_state.h"
#include "services/platform_client/project_sockets.h"

#include "ui/common/app_style.h"
#include "ui/common/error_notice.h"
#include "ui/common/navigator.h"

#include "fake_platform.h"
#include "fake_room_client.h"
#include "fake_web_rtc_stack.h"
#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"
#include "navigator_host.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QStackedWidget>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>

using namespace testenv;

namespace {

// The p1 in the path has to match the id that conferenceProject() gives. The paths for joining,
// leaving and ending are built by adding the conference's id to it.
const QString confListPath = QStringLiteral("/api/projects/p1/conferences");

// func is the role of the signed-in user in the project. The tests use "developer" for the full
// view and "client" for the one without creating, grabbing frames or the interview bar.
Project conferenceProject(const QString &func)
{
    Project project;
    project.id = QStringLiteral("p1");
    project.name = QStringLiteral("Магазин");
    project.func = func;
    return project;
}

// The extra fields are copied last, so one with the name id, title or status replaces the value
// given before it.
Json confItem(const char *id, const char *title, const char *status, Json extra = Json::object())
{
    Json item{{"id", id}, {"title", title}, {"status", status}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        item[it.key()] = it.value();
    return item;
}

// Compared as a list taken before and after, not with an empty one, because the temp folder may
// already hold such files from elsewhere.
QStringList confFramesLeft()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("frame-*")}, QDir::Files);
}

// Turns a ready answer into the task that captureMesh() expects from its callback. The input is
// taken by value, so the coroutine owns its copy even when the caller passed a temporary.
// Callbacks that call this are plain lambdas, and their captures need not outlive the call.
QCoro::Task<std::optional<ConferenceScreenState::RefInput>> confAnswer(std::optional<ConferenceScreenState::RefInput> input)
{
    co_return input;
}

// Counts tiles that are not hidden below root, even when root itself was never shown.
QList<QWidget *> confTiles(QWidget *root)
{
    QList<QWidget *> tiles;
    for (QWidget *tile : root->findChildren<QWidget *>(QStringLiteral("meshPeerTile")))
        if (tile->isVisibleTo(root))
            tiles << tile;
    return tiles;
}

// One entry per visible button of that name, so the size of the list also tells how many cards or
// tiles offer the action.
QStringList confVisibleTexts(QWidget *root, const QString &name)
{
    QStringList texts;
    for (auto *button : root->findChildren<QPushButton *>(name))
        if (button->isVisibleTo(root))
            texts << button->text();
    return texts;
}

} // namespace

// Both conference services are singletons that outlive a screen, so a conference left running by
// one test would be seen by the next. That is why init() leaves both before anything else.
class TestConferenceScreen : public QObject {
    Q_OBJECT

    FakePlatform _platform;

    // Has to be called before the screen is built, since the screen asks for the list on its own
    // while opening.
    void listIs(const Json &items) { _platform.replyJson("GET", confListPath, 200, Json{{"items", items}}); }

    // join() and the other actions started by a click are not awaited, so the tests wait for this
    // to know that they have ended.
    static bool idle(ConferenceScreen &screen) { return !screen.state()->busy(); }
    // The list, the mesh room and the SFU room are pages of one stacked layout; the object name of
    // the current page tells which one the user sees.
    static QWidget *page(ConferenceScreen &screen) { return screen.findChild<QStackedLayout *>()->currentWidget(); }

private Q_SLOTS:
    void initTestCase()
    {
        applyTrelkTheme(false);
        isolateUserFolders();
        QVERIFY(signedInTo(_platform));
        // Without a sender the signals of the mesh conference go nowhere.
        // signallingGoesOutOnTheProjectSocket() installs the relay for itself and takes it away
        // again.
        ConferenceService::instance().setSendSignal(nullptr);
    }
    void init()
    {
        // The order matters: leaving comes before the new fakes, so that it ends on the old ones
        // and does not write into the fresh scripts, and before the clearing, so that requests
        // made by leaving are not counted in the next test.
        QVERIFY(awaitVoid(SfuConference::instance().leave()));
        QVERIFY(awaitVoid(ConferenceService::instance().leave()));
        useFakeRooms();
        useFakeRtc();
        _platform.clearReplies();
        _platform.clearRequests();
        // Clearing removed these replies too, so they are set again for each test.
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/app-events"), 200, Json::object());
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/events"), 200, Json::object());
        // The default list has one live and one scheduled conference; tests that wait for two
        // entries rely on it.
        listIs(Json::array({confItem("c1", "Разбор макета", "live"), confItem("c2", "Старт", "scheduled")}));
    }
    // The services live on after this class, so they must not keep factories that build the fakes.
    void cleanupTestCase()
    {
        SfuConference::setRoomFactory(nullptr);
        ConferenceService::setStackFactory(nullptr);
    }

    // Only a non-empty url leads to the SFU room; a token alone does not. With no url the
    // assistant counts as absent even when the reply says it is available. The flag has to be a
    // JSON boolean: the text "true" is read as false.
    void aJoinReplyChoosesTheRoom_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("sfu");
        QTest::addColumn<bool>("yulvi");
        QTest::newRow("no livekit") << jsonLine("{}") << false << false;
        QTest::newRow("empty url") << jsonLine("{'livekit':{'url':'','token':'t'}}") << false << false;
        QTest::newRow("absent url") << jsonLine("{'livekit':{'token':'t'},'yulvi':{'available':true}}") << false << false;
        QTest::newRow("url, assistant there") << jsonLine("{'livekit':{'url':'wss://sfu','token':'t1'},'yulvi':{'available':true}}") << true << true;
        QTest::newRow("url, assistant not a flag") << jsonLine("{'livekit':{'url':'wss://sfu'},'yulvi':{'available':'true'}}") << true << false;
    }
    void aJoinReplyChoosesTheRoom()
    {
        QFETCH(QString, reply);
        QFETCH(bool, sfu);
        QFETCH(bool, yulvi);
        _platform.reply("POST", confListPath + QStringLiteral("/c1/join"), FakeReply(200, reply.toUtf8()).withHeader("Content-Type", "application/json"));
        ConferenceScreen screen(conferenceProject(QStringLiteral("developer")), ConferenceService::instance(), SfuConference::instance());
        screen.resize(layoutcheck::windowSize);
        screen.show();
        QVERIFY(waitFor([&] { return screen.state()->conferences().size() == 2; }, 5000));
        // Before joining the title is a general word; the name of the conference replaces it only
        // once the user is inside.
        QCOMPARE(screen.state()->liveTitle(), QStringLiteral("Встреча"));
        auto *enter = screen.findChild<QPushButton *>(QStringLiteral("conference.join"));
        QVERIFY(enter);
        // Clicked instead of awaited, so that the state in the middle of joining can be checked.
        // busy is already set when the click returns, which blocks a second action before the
        // reply comes.
        enter->click();
        QVERIFY(screen.state()->busy());
        QVERIFY(!screen.findChild<QPushButton *>(QStringLiteral("conference.create"))->isEnabled());
        QVERIFY(waitFor([&] { return idle(screen); }, 5000));
        QCOMPARE(SfuConference::instance().active(), sfu);
        QCOMPARE(ConferenceService::instance().active(), !sfu);
        QCOMPARE(SfuConference::instance().yulviAvailable(), yulvi);
        // The first recorded call shows the path taken: the SFU room connects straight to the url,
        // while the mesh room begins by asking for camera media.
        if (sfu)
            QCOMPARE(roomScript().calls.first(), QStringLiteral("connect wss://sfu #1"));
        else
            QCOMPARE(rtcScript().calls.first(), QStringLiteral("media 1280x720"));
        QCOMPARE(page(screen)->objectName(), sfu ? QStringLiteral("sfuRoom") : QStringLiteral("meshRoom"));
        if (sfu) {
            // The button exists on the SFU page in either case; only its visibility follows the
            // assistant's flag.
            auto *yulviButton = page(screen)->findChild<QPushButton *>(QStringLiteral("conference.yulvi"));
            QVERIFY(yulviButton);
            QCOMPARE(yulviButton->isVisibleTo(&screen), yulvi);
        }
        QCOMPARE(screen.state()->liveTitle(), QStringLiteral("Разбор макета"));
        // One request came from opening the screen and another follows the join, so that the list
        // shows the new state.
        QVERIFY(waitFor([&] { return _platform.requestCount("GET", confListPath) >= 2; }, 5000));

        // Both kinds of room report leaving to the same address, exactly once, and then give way
        // to the list.
        QVERIFY(awaitVoid(screen.state()->leave()));
        QCOMPARE(_platform.requestCount("POST", confListPath + QStringLiteral("/c1/leave")), 1);
        QCOMPARE(page(screen)->objectName(), QStringLiteral("conferenceList"));
    }

    // An empty topic and one made of spaces send nothing. "  Созвон " is trimmed before it is
    // sent, and a reply without an id ends there: the conference is created but not joined.
    void creating_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("posts");
        QTest::addColumn<bool>("joins");
        QTest::newRow("emptied") << QString() << QString() << 0 << false;
        QTest::newRow("spaces") << QStringLiteral("   ") << QString() << 0 << false;
        QTest::newRow("no id back") << QStringLiteral("  Созвон ") << jsonLine("{'ok':true}") << 1 << false;
        QTest::newRow("an id back") << QStringLiteral("Созвон") << jsonLine("{'id':'c9'}") << 1 << true;
    }
    void creating()
    {
        QFETCH(QString, typed);
        QFETCH(QString, reply);
        QFETCH(int, posts);
        QFETCH(bool, joins);
        _platform.reply("POST", confListPath, FakeReply(200, reply.toUtf8()).withHeader("Content-Type", "application/json"));
        // Set for the rows that must not join as well, so that a wrong join would succeed and show
        // in the counts below.
        _platform.replyJson("POST", confListPath + QStringLiteral("/c9/join"), 200, Json::object());
        ConferenceScreen screen(conferenceProject(QStringLiteral("developer")), ConferenceService::instance(), SfuConference::instance());
        // The first load has to be over, because the counts of list requests below are exact.
        QVERIFY(waitFor([&] { return _platform.requestCount("GET", confListPath) == 1; }, 5000));
        QVERIFY(awaitVoid(screen.state()->create(typed)));
        QCOMPARE(_platform.requestCount("POST", confListPath), posts);
        if (posts) {
            QVERIFY(_platform.lastRequest("POST", confListPath).json() == (Json{{"title", "Созвон"}}));
            // One load on opening and one after creating make 2; joining adds the third.
            QCOMPARE(_platform.requestCount("GET", confListPath), joins ? 3 : 2);
        }
        QCOMPARE(_platform.requestCount("POST", confListPath + QStringLiteral("/c9/join")), joins ? 1 : 0);
        QCOMPARE(ConferenceService::instance().active(), joins);
        QVERIFY(!screen.state()->busy());
        // A reply without an id is not reported as an error; the screen simply returns to idle.
        QVERIFY(screen.state()->loadError().isEmpty());
    }

    void aClientSeesNoCreateAndNoFrameGrab()
    {
        _platform.replyJson("POST", confListPath + QStringLiteral("/c1/join"), 200, Json::object());
        ConferenceScreen screen(conferenceProject(QStringLiteral("client")), ConferenceService::instance(), SfuConference::instance());
        screen.resize(layoutcheck::windowSize);
        screen.show();
        QVERIFY(waitFor([&] { return screen.state()->conferences().size() == 2; }, 5000));
        QVERIFY(!screen.findChild<QPushButton *>(QStringLiteral("conference.create"))->isVisibleTo(&screen));
        // Joined directly through the state, as the test is about what the room shows and not
        // about the button that leads there.
        QVERIFY(awaitVoid(screen.state()->join(QStringLiteral("c1"))));
        // Hands the signal to the service as if it had come over the socket. It announces one
        // peer, a, in the room of c1.
        QVERIFY(awaitVoid(ConferenceService::instance().onSignal(QStringLiteral("conf.peers"), Json{{"type", "conf.peers"}, {"room", "conf:c1"}, {"payload", {{"peers", {"a"}}}}})));
        // The picture is needed for the check to mean anything: a tile without video offers no
        // grabbing to a developer either, so only with it does the empty list below follow from
        // the client's role.
        remoteTrack(QStringLiteral("pc1"), RtcStream{QStringLiteral("r1"), {{QStringLiteral("rv"), QStringLiteral("video")}}});
        QCOMPARE(confTiles(&screen).size(), 1);
        QVERIFY(confVisibleTexts(&screen, QStringLiteral("conference.capture")).isEmpty());
    }

    void theMeshRoomShowsItsPeers()
    {
        _platform.replyJson("POST", confListPath + QStringLiteral("/c1/join"), 200, Json::object());
        ConferenceScreen screen(conferenceProject(QStringLiteral("developer")), ConferenceService::instance(), SfuConference::instance());
        screen.resize(layoutcheck::windowSize);
        screen.show();
        QVERIFY(waitFor([&] { return screen.state()->conferences().size() == 2; }, 5000));
        QVERIFY(awaitVoid(screen.state()->join(QStringLiteral("c1"))));
        // The label stays in the room and is shown and hidden with the peers, so the same pointer
        // is used through the whole test.
        auto *waiting = screen.findChild<QLabel *>(QStringLiteral("waiting"));
        QVERIFY(waiting->isVisibleTo(&screen));
        LAYOUT_CHECK(&screen, layoutcheck::windowSize, QStringLiteral("mesh room, alone"));
        QVERIFY(awaitVoid(ConferenceService::instance().onSignal(QStringLiteral("conf.peers"), Json{{"type", "conf.peers"}, {"room", "conf:c1"}, {"payload", {{"peers", {"a", "b"}}}}})));
        // Only the first connection receives a stream. Two peers thus give two tiles but a single
        // button for grabbing a frame.
        remoteTrack(QStringLiteral("pc1"), RtcStream{QStringLiteral("r1"), {{QStringLiteral("ra"), QStringLiteral("audio")}, {QStringLiteral("rv"), QStringLiteral("video")}}});
        QVERIFY(!waiting->isVisibleTo(&screen));
        QCOMPARE(confVisibleTexts(&screen, QStringLiteral("conference.capture")), QStringList{QStringLiteral("В эталоны")});
        // Looked up inside the local preview, because the name renderer alone could lead to a
        // peer's picture. The user's own camera must be mirrored there.
        auto *preview = screen.findChild<QWidget *>(QStringLiteral("localPreview"))->findChild<QWidget *>(QStringLiteral("renderer"));
        QVERIFY(preview);
        QCOMPARE(preview->property("sid").toString(), QStringLiteral("vid1"));
        QVERIFY(preview->property("mirror").toBool());
        auto *mic = screen.findChild<QWidget *>(QStringLiteral("conference.mic"));
        // The tooltip names what a click will do, not the current state, so it turns over when the
        // microphone is switched off.
        QCOMPARE(mic->toolTip(), QStringLiteral("Выключить микрофон"));
        QVERIFY(awaitVoid(ConferenceService::instance().toggleMic()));
        QCOMPARE(mic->toolTip(), QStringLiteral("Включить микрофон"));
        // Two tiles side by side, 1.6 times as wide as high.
        const QList<QWidget *> tiles = confTiles(&screen);
        QCOMPARE(tiles.size(), 2);
        QCOMPARE(tiles[0]->y(), tiles[1]->y());
        // The slack of two pixels covers rounding: 400 by 250 matches exactly, and at a height of
        // 251 the product is 401.6, still close enough.
        QVERIFY(qAbs(tiles[0]->width() - 1.6 * tiles[0]->height()) < 2);
        LAYOUT_CHECK(&screen, layoutcheck::windowSize, QStringLiteral("mesh room, two peers"));
        testshots::shoot(&screen, QStringLiteral("conference-mesh"));

        // The peers leave one by one; after the last one the user is alone again and the waiting
        // label returns.
        QVERIFY(awaitVoid(ConferenceService::instance().onSignal(QStringLiteral("conf.peer_left"), Json{{"type", "conf.peer_left"}, {"room", "conf:c1"}, {"from", "a"}})));
        QVERIFY(awaitVoid(ConferenceService::instance().onSignal(QStringLiteral("conf.peer_left"), Json{{"type", "conf.peer_left"}, {"room", "conf:c1"}, {"from", "b"}})));
        QVERIFY(waiting->isVisibleTo(&screen));
    }

    void cardsOfTheList()
    {
        // Covers the edges of a card: a status without a translation, an empty list of videos, a
        // conference with no extra fields, and an entry that has nothing but a numeric id and
        // still must get its card.
        listIs(Json::array({confItem("c1", "Разбор", "failed", Json{{"participants", 3}, {"videos", Json::array({Json{{"id", "v1"}}})}}),
                            confItem("c2", "Без видео", "ended", Json{{"videos", Json::array()}}), confItem("c3", "Планёрка", "scheduled"),
                            Json{{"id", 4}}}));
        ConferenceScreen screen(conferenceProject(QStringLiteral("developer")), ConferenceService::instance(), SfuConference::instance());
        screen.resize(layoutcheck::windowSize);
        screen.show();
        QVERIFY(waitFor([&] { return screen.state()->conferences().size() == 4; }, 5000));
        QStringList subtitles;
        for (QLabel *label : screen.findChildren<QLabel *>(QStringLiteral("conferenceSubtitle")))
            subtitles << label->text();
        // An unknown status such as failed is shown as it came, the known ones are translated, and
        // the entry without a status gets an empty line. The number of participants is added only
        // where the platform sent it.
        QCOMPARE(subtitles, (QStringList{QStringLiteral("failed · участников: 3"), QStringLiteral("завершена"), QStringLiteral("запланирована"), QString()}));
        // An empty list of videos counts as none, so the button appears on the first card alone.
        QCOMPARE(confVisibleTexts(&screen, QStringLiteral("conference.videos")), QStringList{QStringLiteral("Видео")});
        QCOMPARE(confVisibleTexts(&screen, QStringLiteral("conference.join")).size(), 2);
        QVERIFY(!screen.findChild<QLabel *>(QStringLiteral("conferencesEmpty"))->isVisibleTo(&screen));
        LAYOUT_CHECK(&screen, layoutcheck::windowSize, QStringLiteral("conference list"));
        testshots::shoot(&screen, QStringLiteral("conference-list"));
    }

    void theTileButtonOpensTheReferenceDialog()
    {
        _platform.replyJson("POST", confListPath + QStringLiteral("/c1/join"), 200, Json::object());
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/mockup-refs"), 200, Json{{"id", "r1"}});
        // The screen is pushed on a navigator here instead of being shown by itself, with the
        // host's stack as the window.
        testui::NavigatorHost host;
        QStackedWidget &stack = host.stack;
        Navigator &navigator = host.navigator;
        auto *screen = new ConferenceScreen(conferenceProject(QStringLiteral("developer")), ConferenceService::instance(), SfuConference::instance());
        navigator.push(screen);
        stack.resize(layoutcheck::windowSize);
        stack.show();
        QVERIFY(awaitVoid(screen->state()->join(QStringLiteral("c1"))));
        QVERIFY(awaitVoid(ConferenceService::instance().onSignal(QStringLiteral("conf.peers"), Json{{"type", "conf.peers"}, {"room", "conf:c1"}, {"payload", {{"peers", {"a"}}}}})));
        remoteTrack(QStringLiteral("pc1"), RtcStream{QStringLiteral("r1"), {{QStringLiteral("rv"), QStringLiteral("video")}}});
        confTiles(screen).value(0)->findChild<QPushButton *>(QStringLiteral("conference.capture"))->click();
        QDialog *dialog = nullptr;
        // The click only begins grabbing the frame, and the dialog opens later. It is a window of
        // its own, so it is searched for among the top-level widgets and not inside the screen.
        QVERIFY(waitFor([&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String("conference-reference") && top->isVisible())
                    dialog = qobject_cast<QDialog *>(top);
            return dialog != nullptr;
        }, 5000));
        QVERIFY(!dialog->findChild<QLabel *>(QStringLiteral("referencePicture"))->pixmap().isNull());
        QCOMPARE(dialog->width(), 560);
        dialog->findChild<QLineEdit *>(QStringLiteral("referenceTitle"))->setText(QStringLiteral("Корзина"));
        testshots::shoot(dialog, QStringLiteral("conference-reference"));
        dialog->findChild<QPushButton *>(QStringLiteral("conference-reference.save"))->click();
        // Saving runs on after the click, so the test waits for the upload to arrive before it
        // reads the body.
        QVERIFY(_platform.waitForRequests("POST", QStringLiteral("/api/projects/p1/mockup-refs"), 1, 5000));
        // The body is multipart: the header of the field, an empty line, then the value. Matching
        // the line breaks on both sides proves that the whole value is the title and not just a
        // part of it.
        QVERIFY(_platform.lastRequest("POST", QStringLiteral("/api/projects/p1/mockup-refs")).body.contains("name=\"title\"\r\n\r\nКорзина\r\n"));
    }

    void signallingGoesOutOnTheProjectSocket()
    {
        // The hooks have to be filled in first, since the next line calls one of them to connect
        // the conference's signals with the project's sockets.
        installMeetingsHooks();
        ProjectScreenState::hooks().installConferenceRelay();
        // Kept in a variable until the end of the test: the subscription belongs to this pointer
        // and would end with a temporary.
        const std::unique_ptr<ProjectSubscription> subscription = ProjectSockets::attach(QStringLiteral("p1"), [](const QString &, const Json &) {});
        QVERIFY(_platform.waitForWsClients(1));
        // Interview bars of earlier screens may hold sockets of their own; any client in the room will do.
        const auto inRoom = [&](const QString &room) {
            for (const auto &client : _platform.wsClients())
                if (client.rooms.contains(room))
                    return true;
            return false;
        };
        // The socket has to be in the project's room before the conference starts, as the signals
        // go out over it.
        QVERIFY(waitFor([&] { return inRoom(QStringLiteral("project:p1")); }, 5000));
        // join() gives a bool, which awaitVoid() does not take; the empty continuation drops it.
        // Whether the join worked is seen from the room that appears next.
        QVERIFY(awaitVoid(ConferenceService::instance().join(QStringLiteral("p1"), QStringLiteral("c1")).then([](bool) {})));
        QVERIFY(waitFor([&] { return inRoom(QStringLiteral("conf:c1")); }, 5000));
        // Takes the relay away again, so that later tests are back to the silent service set up in
        // initTestCase().
        ConferenceService::instance().setSendSignal(nullptr);
    }

    // The mesh room's own recording button and the interview bar; a share reaches the same button, which
    // then starts the recording's next part from the screen.
    void theMeshRoomRecordsAndAsks_data()
    {
        QTest::addColumn<QString>("func");
        QTest::addColumn<bool>("interviewBar");
        QTest::newRow("member") << QStringLiteral("developer") << true;
        QTest::newRow("client") << QStringLiteral("client") << false;
    }
    void theMeshRoomRecordsAndAsks()
    {
        QFETCH(QString, func);
        QFETCH(bool, interviewBar);
        installMeetingsHooks();
        _platform.replyJson("POST", confListPath + QStringLiteral("/c1/join"), 200, Json::object());
        ConferenceScreen screen(conferenceProject(func), ConferenceService::instance(), SfuConference::instance());
        screen.resize(layoutcheck::windowSize);
        screen.show();
        QVERIFY(awaitVoid(screen.state()->join(QStringLiteral("c1"))));
        // Found by its type, as is the bar below. Recording is offered to both roles; only the
        // interview bar depends on func.
        auto *button = screen.findChild<ConfRecordButton *>();
        QVERIFY(button && button->isVisibleTo(&screen));
        QVERIFY(!button->state()->wholeScreen());
        const ConferenceInterviewBar *bar = screen.findChild<ConferenceInterviewBar *>();
        // A bar that was not created and one that is hidden both count as no bar.
        QCOMPARE(bar && bar->isVisibleTo(&screen), interviewBar);
        QVERIFY(awaitVoid(ConferenceService::instance().toggleScreenShare()));
        QVERIFY(ConferenceService::instance().sharing());
        // Sharing must not rebuild the button: a new one would come with a new state, while this
        // one has to carry a recording across the switch.
        QCOMPARE(screen.findChild<ConfRecordButton *>(), button);
        QVERIFY(button->state()->wholeScreen());
        // Ending the share puts the button back to recording without the whole screen.
        QVERIFY(awaitVoid(ConferenceService::instance().toggleScreenShare()));
        QVERIFY(!button->state()->wholeScreen());
        LAYOUT_CHECK(&screen, layoutcheck::windowSize, QStringLiteral("mesh room with its recording button"));
        if (interviewBar)
            testshots::shoot(&screen, QStringLiteral("conference-mesh-member"));
    }

    void anEndTheyRefuseStillLeavesAndShowsAboveTheList()
    {
        _platform.replyJson("POST", confListPath + QStringLiteral("/c1/join"), 200, Json::object());
        _platform.reply("POST", confListPath + QStringLiteral("/c1/end"), FakeReply(403, R"({"message":"Завершить может только организатор"})").withHeader("Content-Type", "application/json"));
        ConferenceScreen screen(conferenceProject(QStringLiteral("developer")), ConferenceService::instance(), SfuConference::instance());
        screen.resize(layoutcheck::windowSize);
        screen.show();
        QVERIFY(waitFor([&] { return screen.state()->conferences().size() == 2; }, 5000));
        QVERIFY(awaitVoid(screen.state()->join(QStringLiteral("c1"))));
        // The callback is the question put to the user. A no leaves the conference running and
        // sends nothing, which the two checks below confirm.
        QVERIFY(awaitVoid(screen.state()->end([]() -> QCoro::Task<bool> { co_return false; })));
        QVERIFY(ConferenceService::instance().active());
        QCOMPARE(_platform.requestCount("POST", confListPath + QStringLiteral("/c1/end")), 0);
        // After a yes the user leaves even though the platform answers 403. The refusal is not
        // lost: its message becomes the error above the list.
        QVERIFY(awaitVoid(screen.state()->end([]() -> QCoro::Task<bool> { co_return true; })));
        QVERIFY(!ConferenceService::instance().active());
        QCOMPARE(_platform.requestCount("POST", confListPath + QStringLiteral("/c1/end")), 1);
        QCOMPARE(screen.state()->loadError(), QStringLiteral("Завершить может только организатор"));
        QCOMPARE(page(screen)->objectName(), QStringLiteral("conferenceList"));
        QVERIFY(screen.findChild<ErrorNotice *>()->isVisibleTo(&screen));
        LAYOUT_CHECK(&screen, layoutcheck::windowSize, QStringLiteral("conference list with an error"));
    }

    // The saved row expects the screen's own text, the refused one the message from the platform's
    // reply.
    void aFrameGoesAsAReferenceAndLeavesNoFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("snack");
        QTest::newRow("saved") << 200 << QStringLiteral("Эталон сохранён — агент увидит его в задании");
        QTest::newRow("refused") << 413 << QStringLiteral("Файл слишком большой");
    }
    void aFrameGoesAsAReferenceAndLeavesNoFile()
    {
        QFETCH(int, status);
        QFETCH(QString, snack);
        // Taken before anything is grabbed, so that files which were already there do not count
        // against the test.
        const QStringList before = confFramesLeft();
        _platform.replyJson("POST", confListPath + QStringLiteral("/c1/join"), 200, Json::object());
        _platform.reply("POST", QStringLiteral("/api/projects/p1/mockup-refs"),
                        FakeReply(status, status == 200 ? QByteArray(R"({"id":"r1"})") : QByteArray(R"({"message":"Файл слишком большой"})"))
                            .withHeader("Content-Type", "application/json"));
        ConferenceScreen screen(conferenceProject(QStringLiteral("developer")), ConferenceService::instance(), SfuConference::instance());
        QStringList snacks;
        connect(screen.state(), &ConferenceScreenState::snack, this, [&](const QString &text) { snacks << text; });
        QVERIFY(awaitVoid(screen.state()->join(QStringLiteral("c1"))));
        QVERIFY(awaitVoid(ConferenceService::instance().onSignal(QStringLiteral("conf.peers"), Json{{"type", "conf.peers"}, {"room", "conf:c1"}, {"payload", {{"peers", {"a"}}}}})));

        // The peer is known but has sent no picture yet, so there is nothing to grab and the user
        // is told so. The prepared answer leads to no upload, as the count at the end shows.
        QVERIFY(awaitVoid(screen.state()->captureMesh(QStringLiteral("a"), [](QByteArray) { return confAnswer(ConferenceScreenState::RefInput{}); })));
        QCOMPARE(snacks, QStringList{QStringLiteral("Кадр не снялся")});
        remoteTrack(QStringLiteral("pc1"), RtcStream{QStringLiteral("r1"), {{QStringLiteral("rv"), QStringLiteral("video")}}});
        QByteArray shown;
        QVERIFY(awaitVoid(screen.state()->captureMesh(QStringLiteral("a"), [&shown](QByteArray picture) {
            shown = picture;
            return confAnswer(ConferenceScreenState::RefInput{QStringLiteral("  Форма заказа "), QStringLiteral(" такую же\n")});
        })));
        // The question receives the same bytes that the upload carries, so the user decides on
        // exactly the picture that is sent.
        QCOMPARE(shown, fakeFrame(QStringLiteral("rv")));
        const FakeRequest upload = _platform.lastRequest("POST", QStringLiteral("/api/projects/p1/mockup-refs"));
        // Title and note lose the spaces and line breaks around them before they are sent.
        QVERIFY(upload.body.contains("name=\"title\"\r\n\r\nФорма заказа\r\n"));
        QVERIFY(upload.body.contains("name=\"note\"\r\n\r\nтакую же\r\n"));
        // The name also ties the upload to confFramesLeft(): the grabbed picture has the frame-
        // prefix that the helper looks for.
        QVERIFY(upload.body.contains("filename=\"frame-"));
        QVERIFY(upload.body.contains(".png\""));
        QVERIFY(upload.body.contains(fakeFrame(QStringLiteral("rv"))));
        QCOMPARE(snacks.last(), snack);
        // Holds in both rows, so the temporary picture is removed after a refused upload as well
        // as after a saved one.
        QCOMPARE(confFramesLeft(), before);

        // Cancelled: nothing sent and nothing left.
        QVERIFY(awaitVoid(screen.state()->captureMesh(QStringLiteral("a"), [](QByteArray) { return confAnswer(std::nullopt); })));
        // One upload in total for the three attempts: the first had no picture, the second was
        // sent, and this one was cancelled.
        QCOMPARE(_platform.requestCount("POST", QStringLiteral("/api/projects/p1/mockup-refs")), 1);
        QCOMPARE(confFramesLeft(), before);
    }
};

TRELK_TEST_MAIN(TestConferenceScreen)
#include "test_conference_screen.moc"
