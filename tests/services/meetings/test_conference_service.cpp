// The mesh conference against a scripted WebRTC stack, with the signalling frames it sends recorded:
// frames it must ignore, the peers list, overlapping frames of one new peer, peers never announced,
// offers and answers, the microphone across joins, the end of a screen share, leaving peers and frame grabs.
#include "services/meetings/conference_service.h"

#include "core/detached.h"

#include "fake_web_rtc_stack.h"
#include "test_env.h"

#include <QTest>

using namespace testenv;

namespace {

// The room that joined() ends up in: a join to conference c1 is announced as conf:c1. Frames are
// addressed here unless a test says otherwise, so this and the id in joined() change together.
const QString room = QStringLiteral("conf:c1");

// Builds an incoming frame as onSignal() takes it. The payload is taken by value and moved in; a
// test of a foreign room passes its own `inRoom`.
Json frameOf(const char *type, const QString &from, Json payload = Json::object(), const QString &inRoom = room)
{
    return Json{{"type", type}, {"room", inRoom.toStdString()}, {"from", from.toStdString()}, {"payload", std::move(payload)}};
}

// The list of those already in the room; it has no single sender, so `from` is empty. Order and
// repeated ids are kept as given, which thePeersListIsOfferedToInOrderOnce depends on.
Json peersFrame(const QStringList &ids)
{
    // Begun as an array, so that an empty list of ids still goes out as a list.
    Json list = Json::array();
    for (const QString &id : ids)
        list.push_back(id.toStdString());
    return frameOf("conf.peers", QString(), Json{{"peers", list}});
}

// The default text comes back in the fake stack's log, for example as "remote pc1 offer
// remote-offer", so a changed default breaks the comparisons there.
Json offerFrom(const QString &from, const char *sdp = "remote-offer")
{
    return frameOf("signal", from, Json{{"sdp", sdp}, {"sdpType", "offer"}});
}

// The mid is a string and the index a number, both zero here: the stack logs the default as
// "candidate pc1 cand-1 0 0".
Json candidateFrom(const QString &from, const char *candidate = "cand-1")
{
    return frameOf("signal", from, Json{{"candidate", candidate}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}});
}

} // namespace

// The service is one instance for the whole run, so what a test leaves in it reaches the next
// unless init() clears it. Expected names carry the fake stack's counters: connections are pc1,
// pc2 in the order made, and camera and screen streams share one count, so a screen opened after
// cam1 is screen2 with the track scr2. An extra stream or connection made early in a test shifts
// the names after it.
class TestConferenceService : public QObject {
    Q_OBJECT

    ConferenceService &mesh = ConferenceService::instance();
    // What the service has sent, in order. Tests clear it after joining when the join frame would
    // get in the way of their checks.
    QList<Json> sent;

    // Waits until the service has dealt with the frame, so frames sent through here never overlap.
    // By default a failed QVERIFY leaves only this helper: the test is marked failed but carries
    // on.
    void signal(const char *type, const Json &frame) { QVERIFY(awaitVoid(mesh.onSignal(QString::fromUtf8(type), frame))); }

    // Picks the signal frames whose payload has the key `kind` and gives each as receiver and sdp
    // type, such as "a offer". Join and leave frames are passed over by their type.
    QStringList sentTo(const char *kind) const
    {
        QStringList found;
        for (const Json &message : sent)
            if (json::string(message, "type") == QLatin1String("signal") && json::field(json::object(message, "payload"), kind))
                found << json::string(message, "to") + QLatin1Char(' ') + json::string(json::object(message, "payload"), "sdpType");
        return found;
    }

    // Joins with whatever the fake stack is scripted to do, so failures and delays must be set
    // after init(), and a failure of the camera before this call.
    void joined()
    {
        const std::optional<bool> ok = await(mesh.join(QStringLiteral("p1"), QStringLiteral("c1")));
        QVERIFY(ok && *ok);
    }

private Q_SLOTS:
    // Set once for the whole run: the callback holds this test object, and init() empties the list
    // it fills without setting it again.
    void initTestCase()
    {
        mesh.setSendSignal([this](const Json &message) { sent << message; });
    }

    // The order matters. Leaving first closes the previous test's conference on the stack it was
    // made with, the fresh fake then starts with an empty log and counters at one, and clearing
    // last drops the leave frame just sent. Before the first test there is nothing to leave, and
    // that must succeed too.
    void init()
    {
        QVERIFY(awaitVoid(mesh.leave()));
        useFakeRtc();
        sent.clear();
    }

    void joinOpensTheCameraAndAnnouncesItself()
    {
        joined();
        // The whole log is compared: joining opens the camera and makes no connection until a peer
        // is known.
        QCOMPARE(rtcScript().calls, QStringList{QStringLiteral("media 1280x720")});
        QCOMPARE(sent.size(), 1);
        QCOMPARE(json::string(sent[0], "type"), QStringLiteral("join"));
        QCOMPARE(json::string(sent[0], "room"), room);
        QVERIFY(mesh.active());
        QCOMPARE(mesh.localStream()->id, QStringLiteral("cam1"));

        QVERIFY(awaitVoid(mesh.leave()));
        QCOMPARE(json::string(sent.last(), "type"), QStringLiteral("leave"));
        QVERIFY(rtcScript().calls.contains(QStringLiteral("stop mic1")));
        QVERIFY(rtcScript().calls.contains(QStringLiteral("stop vid1")));
        QVERIFY(!mesh.active());
        // The project outlives the conference: leaving ends the activity but does not forget which
        // project it was for.
        QCOMPARE(mesh.project(), QStringLiteral("p1"));
    }

    // A refusal is an ordinary false from join(), with the reason in error(). Nothing may be sent,
    // or others would see a participant who never came in.
    void aRefusedCameraLeavesTheServiceIdle()
    {
        rtcScript().mediaFailure = QStringLiteral("NotAllowedError");
        const std::optional<bool> ok = await(mesh.join(QStringLiteral("p1"), QStringLiteral("c1")));
        QVERIFY(ok && !*ok);
        QCOMPARE(mesh.error(), QStringLiteral("Не удалось включить камеру или микрофон: NotAllowedError"));
        QVERIFY(!mesh.active());
        QVERIFY(sent.isEmpty());
    }

    void framesOutsideTheConferenceChangeNothing_data()
    {
        QTest::addColumn<bool>("join");
        QTest::addColumn<QString>("frameRoom");
        // The room is the right one here, so what must stop the frames is that nobody has joined.
        QTest::newRow("no conference") << false << room;
        QTest::newRow("another room") << true << QStringLiteral("conf:c2");
        QTest::newRow("no room") << true << QString();
    }
    void framesOutsideTheConferenceChangeNothing()
    {
        QFETCH(bool, join);
        QFETCH(QString, frameRoom);
        if (join)
            joined();
        // Taken after the join, which itself logs the opening of the camera; only what the frames
        // add would show as a difference.
        const QStringList before = rtcScript().calls;
        sent.clear();
        Json peers = peersFrame({QStringLiteral("a")});
        peers["room"] = frameRoom.toStdString();
        signal("conf.peers", peers);
        Json joinedFrame = frameOf("conf.peer_joined", QStringLiteral("b"), Json::object(), frameRoom);
        signal("conf.peer_joined", joinedFrame);
        // An sdp without a type counts as an offer, and the frame before it announces b, so a
        // service that let both through would connect and answer.
        signal("signal", frameOf("signal", QStringLiteral("b"), Json{{"sdp", "x"}}, frameRoom));
        QCOMPARE(rtcScript().calls, before);
        QVERIFY(sent.isEmpty());
        QVERIFY(mesh.peers().isEmpty());
    }

    void thePeersListIsOfferedToInOrderOnce()
    {
        joined();
        sent.clear();
        // Four ids with a repeated: a, b and c become pc1, pc2 and pc3, and the second a makes
        // neither a connection nor an offer.
        signal("conf.peers", peersFrame({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
        QCOMPARE(rtcScript().callsStarting(QStringLiteral("connect ")),
                 (QStringList{QStringLiteral("connect pc1"), QStringLiteral("connect pc2"), QStringLiteral("connect pc3")}));
        QCOMPARE(sentTo("sdp"), (QStringList{QStringLiteral("a offer"), QStringLiteral("b offer"), QStringLiteral("c offer")}));
        QCOMPARE(json::string(json::object(sent[0], "payload"), "sdp"), QStringLiteral("offer-of-pc1"));
        QCOMPARE(json::string(sent[0], "room"), room);
        QCOMPARE(rtcScript().senders.value(QStringLiteral("pc2")), (QStringList{QStringLiteral("mic1"), QStringLiteral("vid1")}));
        QCOMPARE(mesh.peers().size(), 3);
        QCOMPARE(mesh.peers()[2].id, QStringLiteral("c"));
    }

    // The delay keeps the connection unfinished while the next two frames come in, and the frames
    // are started detached because signal() would wait for each in turn. All three must share the
    // one connection being made. The newcomer is answered and not offered to: an offer from our
    // side as well would show up in sentTo().
    void anOfferAndACandidateTogetherMakeOnePeer()
    {
        joined();
        rtcScript().connectDelayMs = 100;
        runDetached(mesh.onSignal(QStringLiteral("conf.peer_joined"), frameOf("conf.peer_joined", QStringLiteral("x"))), "test");
        runDetached(mesh.onSignal(QStringLiteral("signal"), offerFrom(QStringLiteral("x"))), "test");
        runDetached(mesh.onSignal(QStringLiteral("signal"), candidateFrom(QStringLiteral("x"))), "test");
        QVERIFY(waitFor([] { return rtcScript().callsStarting(QStringLiteral("candidate ")).size() == 1; }, 5000));
        QVERIFY(waitFor([this] { return sentTo("sdp").size() == 1; }, 5000));
        QCOMPARE(rtcScript().callsStarting(QStringLiteral("connect ")).size(), 1);
        QCOMPARE(mesh.peers().size(), 1);
        QCOMPARE(sentTo("sdp"), QStringList{QStringLiteral("x answer")});
        QCOMPARE(rtcScript().callsStarting(QStringLiteral("candidate ")), QStringList{QStringLiteral("candidate pc1 cand-1 0 0")});
        // The offer was applied before the candidate reached the connection.
        QVERIFY(rtcScript().calls.indexOf(QStringLiteral("remote pc1 offer remote-offer")) < rtcScript().calls.indexOf(QStringLiteral("candidate pc1 cand-1 0 0")));
    }

    // An offer and a candidate that outrun conf.peer_joined are held, not lost: no connection is
    // made for them until the announcement, which then lets both through. The checks after it
    // wait, as the held frames may be dealt with after onSignal() is done.
    void signalsBeforeTheAnnouncementWaitForIt()
    {
        joined();
        signal("signal", offerFrom(QStringLiteral("late")));
        signal("signal", candidateFrom(QStringLiteral("late")));
        QVERIFY(rtcScript().callsStarting(QStringLiteral("connect ")).isEmpty());
        QVERIFY(sentTo("sdp").isEmpty());
        signal("conf.peer_joined", frameOf("conf.peer_joined", QStringLiteral("late")));
        QVERIFY(waitFor([this] { return sentTo("sdp").size() == 1; }, 5000));
        QVERIFY(waitFor([] { return rtcScript().callsStarting(QStringLiteral("candidate ")).size() == 1; }, 5000));
        QCOMPARE(rtcScript().callsStarting(QStringLiteral("connect ")).size(), 1);
        QCOMPARE(sentTo("sdp"), QStringList{QStringLiteral("late answer")});
    }

    void aPeerNeverAnnouncedGetsNothingAndIsDroppedAfterTheHold()
    {
        joined();
        sent.clear();
        // More than the hold keeps: the oldest goes.
        for (int i = 0; i <= ConferenceService::heldMax; ++i)
            signal("signal", candidateFrom(QStringLiteral("stranger"), QStringLiteral("c%1").arg(i).toUtf8().constData()));
        // The hold is shared by all senders. The loop sent heldMax + 1 candidates, which pushed
        // out c0; this offer pushes out c1. With a heldMax of 4, say, c2, c3, c4 and the offer
        // would remain: heldMax - 1 candidates for the stranger and one frame for the ghost.
        signal("signal", offerFrom(QStringLiteral("ghost")));
        QVERIFY(rtcScript().callsStarting(QStringLiteral("connect ")).isEmpty());
        QVERIFY(sent.isEmpty());
        QVERIFY(mesh.peers().isEmpty());

        signal("conf.peer_joined", frameOf("conf.peer_joined", QStringLiteral("stranger")));
        QVERIFY(waitFor([] { return rtcScript().callsStarting(QStringLiteral("candidate ")).size() == ConferenceService::heldMax - 1; }, 5000));
        QVERIFY(!rtcScript().calls.contains(QStringLiteral("candidate pc1 c0 0 0")));
        QVERIFY(!rtcScript().calls.contains(QStringLiteral("candidate pc1 c1 0 0")));

        QCOMPARE(mesh.heldSignals(), 1);
        // Waits out the real hold time with two seconds to spare, so this test lasts about as long
        // as the hold.
        QVERIFY(waitFor([this] { return mesh.heldSignals() == 0; }, ConferenceService::heldMs + 2000));
        signal("conf.peer_joined", frameOf("conf.peer_joined", QStringLiteral("ghost")));
        // One connection for the stranger and one for the ghost: the announcement still makes a
        // peer, but the expired offer is neither applied nor answered.
        QVERIFY(rtcScript().callsStarting(QStringLiteral("connect ")).size() == 2);
        QVERIFY(sentTo("sdp").isEmpty());
        QVERIFY(rtcScript().callsStarting(QStringLiteral("remote ")).isEmpty());
    }

    void signalPayloads_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QStringList>("stackCalls");
        QTest::addColumn<QStringList>("replies");
        QTest::newRow("neither sdp nor candidate") << jsonLine("{'note':'hi'}") << QStringList() << QStringList();
        QTest::newRow("an answer") << jsonLine("{'sdp':'s1','sdpType':'answer'}") << QStringList{QStringLiteral("remote pc1 answer s1")} << QStringList();
        QTest::newRow("sdp without a type is an offer")
            << jsonLine("{'sdp':'s2'}") << QStringList{QStringLiteral("remote pc1 offer s2"), QStringLiteral("answer pc1")} << QStringList{QStringLiteral("x answer")};
        // A null mid and an absent index are treated alike; the log shows each as "-".
        QTest::newRow("candidate without mid and index")
            << jsonLine("{'candidate':'k','sdpMid':null}") << QStringList{QStringLiteral("candidate pc1 k - -")} << QStringList();
        QTest::newRow("index given as a float") << jsonLine("{'candidate':'k','sdpMid':'v','sdpMLineIndex':1.0}")
                                                << QStringList{QStringLiteral("candidate pc1 k v 1")} << QStringList();
    }
    void signalPayloads()
    {
        QFETCH(QString, payload);
        QFETCH(QStringList, stackCalls);
        QFETCH(QStringList, replies);
        joined();
        signal("conf.peer_joined", frameOf("conf.peer_joined", QStringLiteral("x")));
        // Counted after the announcement, so that the connection it makes is left out and the rest
        // of the log belongs to the one payload.
        const qsizetype before = rtcScript().calls.size();
        sent.clear();
        signal("signal", frameOf("signal", QStringLiteral("x"), json::decode(payload.toUtf8())));
        QCOMPARE(rtcScript().calls.mid(before), stackCalls);
        QCOMPARE(sentTo("sdp"), replies);
        QCOMPARE(mesh.peers().size(), 1);
    }

    void aRejoinStartsWithTheMicrophoneOn()
    {
        joined();
        QVERIFY(awaitVoid(mesh.toggleMic()));
        QVERIFY(!mesh.micOn());
        QVERIFY(rtcScript().calls.contains(QStringLiteral("enable mic1 off")));
        QVERIFY(awaitVoid(mesh.toggleCamera()));
        QVERIFY(rtcScript().calls.contains(QStringLiteral("enable vid1 off")));
        QVERIFY(awaitVoid(mesh.leave()));
        // Leaving keeps the microphone's state as it was; it is the next join that turns it on
        // again.
        QVERIFY(!mesh.micOn());
        joined();
        QVERIFY(mesh.micOn());
        QVERIFY(mesh.cameraOn());
        // mic2 is the track of the second join. The state shown and the track itself must agree,
        // so it may not have been switched off along the way.
        QVERIFY(!rtcScript().calls.contains(QStringLiteral("enable mic2 off")));
    }

    void theCameraComesBackAfterAShareAndTheMicrophoneStays()
    {
        joined();
        signal("conf.peers", peersFrame({QStringLiteral("a")}));
        QVERIFY(awaitVoid(mesh.toggleScreenShare()));
        QVERIFY(mesh.sharing());
        QCOMPARE(mesh.localStream()->id, QStringLiteral("screen2"));
        QVERIFY(rtcScript().calls.contains(QStringLiteral("add screen2 mic1")));
        // For a peer already connected the screen takes the camera's place among the senders, so
        // the microphone stays first.
        QCOMPARE(rtcScript().senders.value(QStringLiteral("pc1")), (QStringList{QStringLiteral("mic1"), QStringLiteral("scr2")}));
        // A peer arriving during the share gets the screen and the microphone.
        signal("conf.peers", peersFrame({QStringLiteral("b")}));
        // This connection is built from the shared stream, where the microphone was added after
        // the screen, hence the other order. When the share ends, the camera again replaces the
        // screen in place, and the two orders stay different.
        QCOMPARE(rtcScript().senders.value(QStringLiteral("pc2")), (QStringList{QStringLiteral("scr2"), QStringLiteral("mic1")}));

        QVERIFY(awaitVoid(mesh.toggleScreenShare()));
        QVERIFY(!mesh.sharing());
        QCOMPARE(mesh.localStream()->id, QStringLiteral("cam1"));
        QCOMPARE(rtcScript().senders.value(QStringLiteral("pc1")), (QStringList{QStringLiteral("mic1"), QStringLiteral("vid1")}));
        QCOMPARE(rtcScript().senders.value(QStringLiteral("pc2")), (QStringList{QStringLiteral("vid1"), QStringLiteral("mic1")}));
        QVERIFY(rtcScript().calls.contains(QStringLiteral("stop scr2")));
        // The screen stream only borrows the camera stream's microphone, so ending the share must
        // stop the screen's track alone.
        QVERIFY(!rtcScript().calls.contains(QStringLiteral("stop mic1")));
        QVERIFY(mesh.error().isEmpty());

        rtcScript().displayFailure = QStringLiteral("NotReadableError");
        QVERIFY(awaitVoid(mesh.toggleScreenShare()));
        QCOMPARE(mesh.error(), QStringLiteral("Демонстрация экрана не включилась: NotReadableError"));
        QVERIFY(!mesh.sharing());
    }

    void theLastPeerLeaving()
    {
        joined();
        signal("conf.peers", peersFrame({QStringLiteral("a")}));
        QCOMPARE(mesh.peers().size(), 1);
        signal("conf.peer_left", frameOf("conf.peer_left", QStringLiteral("a")));
        QVERIFY(mesh.peers().isEmpty());
        QVERIFY(rtcScript().calls.contains(QStringLiteral("close pc1")));
        // Its later signals are no longer answered.
        sent.clear();
        signal("signal", offerFrom(QStringLiteral("a")));
        QVERIFY(sent.isEmpty());
    }

    // The leave overtakes a connection still being made. When that connection is ready at last
    // there is no conference for it, so it must be closed, with no peer kept and no offer sent.
    void aLeaveWhileAPeerIsMadeKeepsNoPeer()
    {
        joined();
        rtcScript().connectDelayMs = 100;
        runDetached(mesh.onSignal(QStringLiteral("conf.peers"), peersFrame({QStringLiteral("a")})), "test");
        QVERIFY(awaitVoid(mesh.leave()));
        QVERIFY(waitFor([] { return rtcScript().calls.contains(QStringLiteral("close pc1")); }, 5000));
        QVERIFY(mesh.peers().isEmpty());
        QVERIFY(sentTo("sdp").isEmpty());
    }

    void frameGrabs()
    {
        joined();
        signal("conf.peers", peersFrame({QStringLiteral("a")}));
        // The outer optional tells whether the call finished, the inner one whether there is a
        // frame. A peer without video gives no frame, no error, and no request to the stack.
        std::optional<std::optional<QByteArray>> bytes = await(mesh.captureFrom(QStringLiteral("a")));
        QVERIFY(bytes && !*bytes);
        QVERIFY(mesh.error().isEmpty());
        QVERIFY(rtcScript().callsStarting(QStringLiteral("grab")).isEmpty());

        // The audio track comes first, so a grab that took the first track instead of the video
        // one would not return the frame of rv.
        remoteTrack(QStringLiteral("pc1"), RtcStream{QStringLiteral("r1"), {{QStringLiteral("ra"), QStringLiteral("audio")}, {QStringLiteral("rv"), QStringLiteral("video")}}});
        QVERIFY(mesh.peers()[0].hasVideo());
        bytes = await(mesh.captureFrom(QStringLiteral("a")));
        QVERIFY(bytes && *bytes);
        QCOMPARE(**bytes, fakeFrame(QStringLiteral("rv")));

        rtcScript().grabFailure = QStringLiteral("видео ещё не пришло");
        bytes = await(mesh.captureFrom(QStringLiteral("a")));
        QVERIFY(bytes && !*bytes);
        QCOMPARE(mesh.error(), QStringLiteral("Кадр не снялся: видео ещё не пришло"));
    }

    void candidatesOfOurSideGoToThePeer()
    {
        joined();
        signal("conf.peers", peersFrame({QStringLiteral("a")}));
        sent.clear();
        // The listener is called directly and the count is checked without waiting: a candidate
        // must be sent before the callback returns.
        rtcScript().listeners.value(QStringLiteral("pc1")).candidate(RtcCandidate{QStringLiteral("ours"), QStringLiteral("0"), 0});
        rtcScript().listeners.value(QStringLiteral("pc1")).candidate(RtcCandidate{QStringLiteral("bare"), std::nullopt, std::nullopt});
        QCOMPARE(sent.size(), 2);
        // Compared as bytes, so the order of the keys counts as well. In the bare candidate below,
        // a missing mid or index is written as null and not left out.
        QCOMPARE(json::dump(sent[0]), QByteArray(R"({"type":"signal","room":"conf:c1","to":"a","payload":{"candidate":"ours","sdpMid":"0","sdpMLineIndex":0}})"));
        QCOMPARE(json::dump(json::object(sent[1], "payload")), QByteArray(R"({"candidate":"bare","sdpMid":null,"sdpMLineIndex":null})"));
    }
};

TRELK_TEST_MAIN(TestConferenceService)
#include "test_conference_service.moc"
