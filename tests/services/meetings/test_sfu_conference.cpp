// The one meeting room over a scripted room client: a join leaves the open room first and keeps nothing
// of a failed one, audio-only joins, the metadata's video map, speakers replaced, the room's own goodbye
// after leave, the assistant recognised only among the others, frame grabs and failed switches.
#include "services/meetings/sfu_conference.h"
#include "services/projects/project_work.h"
#include "services/shell/exit_guard.h"

#include "fake_room_client.h"
#include "test_env.h"

#include <QTest>

using namespace testenv;

namespace {

// Tests the SfuConference singleton against a fake room client. The test writes failures,
// participants and metadata into roomScript(), the client acts on them and logs its calls there,
// and roomEvent() plays what a room would report by itself. Because the singleton outlives each
// test, init() must bring it back to no room and a blank script. The tests then compare the logged
// calls, whose order matters, with the state and the error text the room shows.
RoomTrack videoTrack(const QString &sid, RoomTrack::Source source = RoomTrack::Source::camera, bool subscribed = true)
{
    return {sid, source, true, subscribed};
}

// Builds token and address from the conference id, so the log and the token list show which join
// they belong to. A join that gives no result counts as refused.
bool joinRoom(const QString &conference, bool withVideo = true, const QString &project = QStringLiteral("p1"))
{
    return await(SfuConference::instance().join(project, conference, QStringLiteral("secret-") + conference,
                                                QStringLiteral("wss://rooms.example/") + conference, withVideo))
        .value_or(false);
}

} // namespace

class TestSfuConference : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The order matters: the fake factory is in place before anything joins, and the script is
    // cleared after leave(), whose disconnect would otherwise be logged into the new test. Clients
    // are numbered from #1 again in each test.
    void init()
    {
        SfuConference &room = SfuConference::instance();
        useFakeRooms();
        awaitVoid(room.leave());
        roomScript() = FakeRoomScript{};
    }
    void cleanupTestCase() { SfuConference::setRoomFactory(nullptr); }

    void joinLeavesTheOpenRoomFirst()
    {
        SfuConference &room = SfuConference::instance();
        QVERIFY(joinRoom(QStringLiteral("c1")));
        // The microphone and the camera are switched on only after the connection stands.
        QCOMPARE(roomScript().calls, QStringList({"connect wss://rooms.example/c1 #1", "mic on", "camera on"}));
        QVERIFY(room.active());
        QVERIFY(room.cameraOn());
        // An open room also marks its project as live and makes the exit guard warn, so both have
        // to follow when the room goes away.
        QVERIFY(ProjectWork::conferenceLive(QStringLiteral("p1")));
        QCOMPARE(ExitGuard::activeWork(), QStringList{QStringLiteral("Конференция — вы из неё выйдете")});

        roomScript().connectFailure = QStringLiteral("сервер отказал");
        QVERIFY(!joinRoom(QStringLiteral("c2")));
        // mid(3) skips the three calls of the first join. Room #1 is left before #2 connects, so a
        // refused second join does not bring the first one back. Client #2 is disconnected too,
        // although it never connected.
        QCOMPARE(roomScript().calls.mid(3), QStringList({"disconnect #1", "connect wss://rooms.example/c2 #2", "disconnect #2"}));
        QVERIFY(!room.active());
        QVERIFY(room.conferenceId().isEmpty());
        QCOMPARE(room.error(), QStringLiteral("Не удалось войти в комнату: сервер отказал"));
        // Counts the clients that still exist: the failed join must not hold on to its own.
        QCOMPARE(roomScript().alive, 0);
        QVERIFY(room.peers().isEmpty());
        QVERIFY(!ProjectWork::conferenceLive(QStringLiteral("p1")));
    }

    void audioOnlyJoinTurnsOnTheMicrophoneAlone()
    {
        SfuConference &room = SfuConference::instance();
        QVERIFY(joinRoom(QStringLiteral("c1"), false));
        QCOMPARE(roomScript().calls, QStringList({"connect wss://rooms.example/c1 #1", "mic on"}));
        QVERIFY(!room.cameraOn());
        QVERIFY(room.micOn());
        QCOMPARE(roomScript().tokens, QStringList{QStringLiteral("secret-c1")});
    }

    void aMicrophoneThatFailsAtJoinKeepsNoRoom()
    {
        SfuConference &room = SfuConference::instance();
        // The connection itself succeeds here; the microphone fails after it. The join still
        // counts as failed as a whole, with the same opening words in the error as a refused
        // connection.
        roomScript().micFailure = QStringLiteral("нет устройства");
        QVERIFY(!joinRoom(QStringLiteral("c1")));
        QVERIFY(!room.active());
        QCOMPARE(room.error(), QStringLiteral("Не удалось войти в комнату: нет устройства"));
        QCOMPARE(roomScript().alive, 0);
    }

    void metadataGivesTheVideoMap_data()
    {
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<QString>("video");
        QTest::newRow("map") << R"({"video":{"by":"Вера","id":7}})" << R"({"by":"Вера","id":7})";
        // Valid JSON with the right key but a text under it: only a map counts as video.
        QTest::newRow("not a map") << R"({"video":"on"})" << "";
        // The key sits inside a list, so the top level is no map and there is nothing to look up.
        QTest::newRow("a list") << R"([{"video":{}}])" << "";
        QTest::newRow("not JSON") << "video: yes" << "";
        QTest::newRow("empty") << "" << "";
    }
    void metadataGivesTheVideoMap()
    {
        QFETCH(QString, metadata);
        QFETCH(QString, video);
        SfuConference &room = SfuConference::instance();
        roomScript().metadata = metadata;
        QVERIFY(joinRoom(QStringLiteral("c1")));
        QCOMPARE(room.video() ? QString::fromUtf8(json::dump(*room.video())) : QString(), video);
        // The same reading for a change told by the room.
        roomEvent({RoomEvent::Kind::metadata, false, R"({"video":{"by":"Олег"}})", {}});
        // Plants a good map first. For the rows without one, the next event then has to remove it;
        // an absence left over from the join would prove nothing.
        QVERIFY(room.video().has_value());
        roomEvent({RoomEvent::Kind::metadata, false, metadata, {}});
        QCOMPARE(room.video() ? QString::fromUtf8(json::dump(*room.video())) : QString(), video);
        // Metadata that can't be used is no error to show; the room just has no video map.
        QVERIFY(room.error().isEmpty());
    }

    void eventsReplaceSpeakersAndRecording()
    {
        SfuConference &room = SfuConference::instance();
        QVERIFY(joinRoom(QStringLiteral("c1")));
        // Connected after the join, so the changes told during the join are not counted.
        int notified = 0;
        const QMetaObject::Connection counting = connect(&room, &Notifier::changed, this, [&notified] { ++notified; });
        roomEvent({RoomEvent::Kind::speakers, false, {}, {QStringLiteral("a"), QStringLiteral("b")}});
        QCOMPARE(room.speakers(), QSet<QString>({QStringLiteral("a"), QStringLiteral("b")}));
        // The new list replaces the old one: "a" and "b" are gone, not joined by "c".
        roomEvent({RoomEvent::Kind::speakers, false, {}, {QStringLiteral("c")}});
        QCOMPARE(room.speakers(), QSet<QString>({QStringLiteral("c")}));
        roomEvent({RoomEvent::Kind::speakers, false, {}, {}});
        QVERIFY(room.speakers().isEmpty());
        roomEvent({RoomEvent::Kind::recording, true, {}, {}});
        QVERIFY(room.recording());
        roomEvent({RoomEvent::Kind::other, false, {}, {}});
        // Three speaker events, one recording event and one of kind other: each tells of a change
        // exactly once, even the one that sets nothing checked here.
        QCOMPARE(notified, 5);
        // The room outlives this function while the lambda refers to a local counter, so the
        // connection must end here.
        disconnect(counting);
    }

    void droppedAndLeftRooms()
    {
        SfuConference &room = SfuConference::instance();
        QVERIFY(joinRoom(QStringLiteral("c1")));
        roomEvent({RoomEvent::Kind::disconnected, false, {}, {}});
        // A connection lost from the room's side sets the error but keeps the conference active,
        // unlike leave(). The next join clears that error.
        QCOMPARE(room.error(), QStringLiteral("Связь с комнатой прервалась"));
        QVERIFY(room.active());

        QVERIFY(joinRoom(QStringLiteral("c2")));
        QVERIFY(room.error().isEmpty());
        // This flag and the speakers belong to the open room; they are set here so that leave()
        // has something to reset.
        room.setYulviAvailable(true);
        roomEvent({RoomEvent::Kind::speakers, false, {}, {QStringLiteral("a")}});
        // The fake says goodbye during its disconnect, as a real room does.
        awaitVoid(room.leave());
        // The same disconnected event that set an error above must not do so when the user is the
        // one leaving.
        QVERIFY(room.error().isEmpty());
        QVERIFY(!room.active());
        // The project is kept after leaving, though the room's other state is dropped.
        QCOMPARE(room.project(), QStringLiteral("p1"));
        QVERIFY(room.speakers().isEmpty());
        QVERIFY(!room.yulviAvailable());
        QVERIFY(room.peers().isEmpty());
        QCOMPARE(roomScript().alive, 0);
    }

    void aLeaveDuringTheJoinKeepsNoRoom()
    {
        SfuConference &room = SfuConference::instance();
        auto gate = std::make_shared<RoomGate>();
        // Holds the fake's connect until release(), so that leave() can be placed in the middle of
        // a join.
        roomScript().connectGate = gate;
        // Called directly, because joinRoom would wait for the result and the gate would never
        // open.
        auto joining = room.join(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("t"), QStringLiteral("wss://r"));
        // The fake logs the connect before it waits at the gate, so a logged call means that the
        // join is now held there.
        QVERIFY(waitFor([] { return !roomScript().calls.isEmpty(); }, 5000));
        QVERIFY(awaitVoid(room.leave()));
        gate->release();
        // The join ends with a plain false, not without a result: it notices after connecting that
        // it was left meanwhile.
        QCOMPARE(await(std::move(joining)), std::optional<bool>(false));
        QVERIFY(!room.active());
        // A join given up by the user is not a failure, so no text is shown, and the microphone
        // must not come on afterwards.
        QVERIFY(room.error().isEmpty());
        QCOMPARE(roomScript().alive, 0);
        QVERIFY(!roomScript().calls.contains(QStringLiteral("mic on")));
    }

    void leaveOwnLeavesOnlyItsConference()
    {
        SfuConference &room = SfuConference::instance();
        QVERIFY(joinRoom(QStringLiteral("c1")));
        awaitVoid(room.leaveOwn(QStringLiteral("c2")));
        // An empty id must match no conference; it does not mean "whichever is open".
        awaitVoid(room.leaveOwn(QString()));
        QVERIFY(room.active());
        QVERIFY(!roomScript().calls.contains(QStringLiteral("disconnect #1")));
        awaitVoid(room.leaveOwn(QStringLiteral("c1")));
        QVERIFY(!room.active());
    }

    void theAssistantIsOneOfTheOthers()
    {
        SfuConference &room = SfuConference::instance();
        // The local participant carries the assistant's identity here, and it must not count.
        roomScript().local = participant(QStringLiteral("00000000-0000-4000-8000-00000000115a"), {});
        QVERIFY(joinRoom(QStringLiteral("c1")));
        QVERIFY(!room.yulviHere());
        // The remotes change without any event, so yulviHere() has to look at the participants at
        // the time of the call.
        roomScript().remotes = {participant(QStringLiteral("00000000-0000-4000-8000-00000000115a"), QStringLiteral("Юльви"))};
        QVERIFY(room.yulviHere());
        // The same display name under another identity: recognition goes by identity, not by name.
        roomScript().remotes = {participant(QStringLiteral("00000000-0000-4000-8000-00000000115b"), QStringLiteral("Юльви"))};
        QVERIFY(!room.yulviHere());
    }

    void frameGrabs()
    {
        SfuConference &room = SfuConference::instance();
        // No room is open yet. The grab gives none and the same text as for a participant without
        // usable video.
        QVERIFY(!await(room.captureFrom(QStringLiteral("a")))->has_value());
        QCOMPARE(room.error(), QStringLiteral("У участника нет видео"));

        // "a" has a camera track that is not subscribed, so there is nothing to grab. "b" lists
        // its microphone first, so taking the first track instead of the first video would pick
        // the wrong one.
        roomScript().remotes = {participant(QStringLiteral("a"), {}, {videoTrack(QStringLiteral("TR_wait"), RoomTrack::Source::camera, false)}),
                                participant(QStringLiteral("b"), {}, {{QStringLiteral("TR_mic"), RoomTrack::Source::microphone, false, true},
                                                                       videoTrack(QStringLiteral("TR_b"))})};
        QVERIFY(joinRoom(QStringLiteral("c1")));
        QVERIFY(!await(room.captureFrom(QStringLiteral("a")))->has_value());
        QCOMPARE(room.error(), QStringLiteral("У участника нет видео"));
        // The fake puts the track's sid into the frame, which shows that TR_b was grabbed.
        QCOMPARE(await(room.captureFrom(QStringLiteral("b")))->value(), QByteArrayLiteral("\x89PNG frame of TR_b"));
        roomScript().grabFailure = QStringLiteral("видео ещё не пришло");
        QVERIFY(!await(room.captureFrom(QStringLiteral("b")))->has_value());
        // A failed grab has its own text with the cause, apart from the one for no video.
        QCOMPARE(room.error(), QStringLiteral("Кадр не снялся: видео ещё не пришло"));
    }

    void aFailedSwitchPutsTheFlagBack_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("error");
        QTest::newRow("microphone") << "mic" << "Микрофон не переключился: занят";
        QTest::newRow("camera") << "camera" << "Камера не переключилась: занят";
        // This text belongs to starting a share. The first failure in the test hits the stop, so
        // the row needs extra steps to get to it.
        QTest::newRow("screen") << "screen" << "Демонстрация не началась: занят";
    }
    void aFailedSwitchPutsTheFlagBack()
    {
        QFETCH(QString, what);
        QFETCH(QString, error);
        SfuConference &room = SfuConference::instance();
        QVERIFY(joinRoom(QStringLiteral("c1")));
        // After a join with video the microphone and the camera are on and sharing is off, so the
        // first toggle turns two of them off and starts the third.
        const auto flag = [&] { return what == "mic" ? room.micOn() : what == "camera" ? room.cameraOn() : room.sharing(); };
        const auto toggle = [&] { return what == "mic" ? room.toggleMic() : what == "camera" ? room.toggleCamera() : room.toggleScreenShare(); };
        const bool before = flag();
        QVERIFY(awaitVoid(toggle()));
        QCOMPARE(flag(), !before);
        QVERIFY(room.error().isEmpty());
        (what == "mic" ? roomScript().micFailure : what == "camera" ? roomScript().cameraFailure : roomScript().screenFailure) = QStringLiteral("занят");
        QVERIFY(awaitVoid(toggle()));
        // The failed switch leaves the flag where the good one put it. For the microphone: on
        // after the join, off after the first toggle, still off after the failed attempt to turn
        // it on.
        QCOMPARE(flag(), !before);
        QVERIFY(room.error().endsWith(QStringLiteral(": занят")));
        if (what != "screen") {
            QCOMPARE(room.error(), error);
        } else {
            // Starting again fails with the start's own text.
            roomScript().screenFailure.clear();
            // With the failure cleared, this toggle ends the share, so that the next one is a
            // start.
            QVERIFY(awaitVoid(toggle()));
            QVERIFY(!room.sharing());
            roomScript().screenFailure = QStringLiteral("занят");
            QVERIFY(awaitVoid(toggle()));
            QVERIFY(!room.sharing());
            QCOMPARE(room.error(), error);
        }
    }
};

TRELK_TEST_MAIN(TestSfuConference)
#include "test_sfu_conference.moc"
