// The voice interview call against the fake platform's assistant room and a scripted meeting room, on a
// test clock: the refusals and failures of a start, the poll and its readings, the no-show rule, the end
// in each phase, a finish while the room is still being entered, "again" after a failure and during an
// end, and a poll reply slower than the poll.
#include "core/poller.h"
#include "services/interviews/yulvi_interview_call.h"
#include "services/meetings/sfu_conference.h"
#include "services/platform_client/interviews_api.h"

#include "fake_platform.h"
#include "fake_room_client.h"
#include "queued_run.h"
#include "round_trip.h"
#include "test_env.h"

#include <QTest>

using namespace testenv;
using namespace std::chrono_literals;

namespace {

const QString yulvi = QStringLiteral("00000000-0000-4000-8000-00000000115a");
const QString startPath = QStringLiteral("/api/projects/p1/interview/yulvi-room");
const QString livePath = QStringLiteral("/api/projects/p1/interview/yulvi-room/c1");
const QString endPath = QStringLiteral("/api/projects/p1/interview/yulvi-room/c1/end");

Json question(const char *id, const char *status, const char *text = "Вопрос")
{
    return Json{{"id", id}, {"text", text}, {"status", status}};
}

Json startReply()
{
    return Json{{"livekit", {{"url", "wss://rooms.example"}, {"token", "room-token"}}},
                {"conference_id", "c1"},
                {"session_id", "s2"},
                {"questions", Json::array({question("q1", "open"), question("q2", "asked"), question("q3", "answered")})}};
}

QStringList ids(const QList<Question> &questions)
{
    QStringList list;
    for (const Question &question : questions)
        list << question.id;
    return list;
}

} // namespace

class TestYulviInterviewCall : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    std::unique_ptr<Poller::TestClock> _clock;
    QDateTime _now;
    Json _live;

    YulviInterviewCall &call() { return YulviInterviewCall::instance(); }

    // Every poll's reply notifies once it is applied.
    int _notified = 0;

    void startLive()
    {
        const int before = _notified;
        QVERIFY(awaitVoid(call().start(QStringLiteral("p1"), QStringLiteral("s1"))));
        QCOMPARE(call().phase(), YulviCallPhase::live);
        const int live = _notified;
        QVERIFY(live > before);
        QVERIFY(_platform.waitForRequests("GET", livePath, 1));
        QVERIFY(waitFor([this, live] { return _notified > live; }, 5000));
    }
    int polls() const { return _platform.requestCount("GET", livePath); }
    void poll()
    {
        const int before = polls();
        const int notified = _notified;
        _clock->advance(3s);
        QVERIFY(_platform.waitForRequests("GET", livePath, before + 1));
        QVERIFY(waitFor([this, notified] { return _notified > notified; }, 5000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        isolateUserFolders();
        _settings = signedInTo(_platform);
        QVERIFY(_settings);
        connect(&call(), &Notifier::changed, this, [this] { ++_notified; });
    }

    void init()
    {
        useFakeRooms();
        awaitVoid(SfuConference::instance().leave());
        roomScript() = FakeRoomScript{};
        call().resetForTest();
        _clock = std::make_unique<Poller::TestClock>();
        _now = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
        YulviInterviewCall::limits() = {};
        YulviInterviewCall::limits().now = [this] { return _now; };
        _platform.clearReplies();
        _platform.clearRequests();
        _live = Json{{"yulvi", {{"state", "here"}, {"speaking", true}}}, {"questions", startReply()["questions"]}, {"agent", {{"state", "idle"}}}};
        _platform.replyJson("POST", startPath, 200, startReply());
        _platform.handle("GET", livePath, [this](const FakeRequest &) { return FakeReply::json(200, _live); });
        _platform.replyJson("POST", endPath, 200, Json{{"document_id", "d9"}});
    }

    void cleanup()
    {
        // A poll still on its way lands before the next case counts.
        QVERIFY(waitFor([this] { return !call().polling(); }, 5000));
        call().resetForTest();
        QVERIFY(roundTrip(_platform));
        awaitVoid(SfuConference::instance().leave());
        _clock.reset();
        YulviInterviewCall::limits() = {};
    }
    void cleanupTestCase() { SfuConference::setRoomFactory(nullptr); }

    void anotherMeetingRefusesWithoutAsking()
    {
        QVERIFY(await(SfuConference::instance().join(QStringLiteral("p9"), QStringLiteral("other"), QStringLiteral("t"), QStringLiteral("wss://r"))).value_or(false));
        QVERIFY(awaitVoid(call().start(QStringLiteral("p1"), QStringLiteral("s1"))));
        QCOMPARE(call().phase(), YulviCallPhase::failed);
        QCOMPARE(call().problem(), QStringLiteral("Сейчас идёт другая встреча — сначала выйдите из неё."));
        QCOMPARE(_platform.requestCount("POST", startPath), 0);
        QVERIFY(SfuConference::instance().active());
    }

    void startGoesLiveInAnAudioRoom()
    {
        auto gate = std::make_shared<RoomGate>();
        roomScript().connectGate = gate;
        auto first = call().start(QStringLiteral("p1"), QStringLiteral("s 1"));
        QVERIFY(waitFor([] { return !roomScript().calls.isEmpty(); }, 5000));
        QCOMPARE(call().phase(), YulviCallPhase::starting);
        QVERIFY(call().activeFor(QStringLiteral("p1")));
        QVERIFY(!call().activeFor(QStringLiteral("p2")));
        // A second start while the first runs changes nothing.
        QVERIFY(awaitVoid(call().start(QStringLiteral("p2"), QStringLiteral("x"))));
        QCOMPARE(call().projectId(), QStringLiteral("p1"));
        gate->release();
        QVERIFY(awaitVoid(std::move(first)));
        QCOMPARE(_platform.requestCount("POST", startPath), 1);
        QCOMPARE(_platform.lastRequest("POST", startPath).rawQuery, QByteArray("interview=s+1"));
        QCOMPARE(call().phase(), YulviCallPhase::live);
        QCOMPARE(call().interviewId(), QStringLiteral("s2"));
        QCOMPARE(call().startedAt(), std::optional<QDateTime>(_now));
        QCOMPARE(roomScript().calls, QStringList({"connect wss://rooms.example #1", "mic on"}));
        QCOMPARE(roomScript().tokens, QStringList{QStringLiteral("room-token")});
        QVERIFY(_platform.waitForRequests("GET", livePath, 1));
        QCOMPARE(_platform.lastRequest("GET", livePath).rawQuery, QByteArray("interview=s2"));
    }

    void startFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("roomFailure");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("code");
        QTest::newRow("no room access") << 200 << R"({"conference_id":"c1"})" << "" << "Сервер не выдал пропуск в комнату" << "";
        QTest::newRow("disabled") << 403 << R"({"code":"YULVI_DISABLED","message":"off"})" << ""
                                  << "Юльви не настроена на этой платформе — голосом не выйдет." << "YULVI_DISABLED";
        QTest::newRow("busy") << 409 << R"({"code":"YULVI_BUSY","message":"Юльви сейчас в другом разговоре"})" << ""
                              << "Юльви сейчас в другом разговоре" << "YULVI_BUSY";
        QTest::newRow("room refused") << 200 << "" << "сервер отказал" << "Не удалось войти в комнату: сервер отказал" << "";
    }
    void startFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, roomFailure);
        QFETCH(QString, problem);
        QFETCH(QString, code);
        if (!body.isEmpty())
            _platform.reply("POST", startPath, status, body.toUtf8()).withHeader("Content-Type", "application/json");
        roomScript().connectFailure = roomFailure;
        QVERIFY(awaitVoid(call().start(QStringLiteral("p1"), QStringLiteral("s1"))));
        QCOMPARE(call().phase(), YulviCallPhase::failed);
        QCOMPARE(call().problem(), problem);
        QCOMPARE(call().errorCode(), code);
        QVERIFY(!call().activeFor(QStringLiteral("p1")));
        // A room the platform opened for nothing is ended in the background.
        if (!roomFailure.isEmpty())
            QVERIFY(_platform.waitForRequests("POST", endPath, 1));
        QCOMPARE(polls(), 0);
    }

    void thePollReadsWhatYulviDoes()
    {
        startLive();
        QCOMPARE(call().assistantState(), QStringLiteral("here"));
        QVERIFY(call().speaking());
        QVERIFY(call().assistantSeen());
        QVERIFY(!call().current());
        // The current question and the skipped one are never remaining, whatever their status.
        _live["yulvi"]["interview"] = Json{{"current", {{"id", "q1"}, {"text", "Вопрос"}}}, {"answered", Json::array({"q3"})}, {"skipped", Json::array({"q2"})}};
        poll();
        QCOMPARE(call().current()->id, QStringLiteral("q1"));
        QVERIFY(ids(call().remaining()).isEmpty());
        QCOMPARE(ids(call().answered()), QStringList{QStringLiteral("q3")});
        // Without "interview" the current question and both sets stay.
        _live["yulvi"] = Json{{"state", "here"}, {"thinking", true}};
        _live["agent"] = Json{{"state", "thinking"}};
        poll();
        QCOMPARE(call().current()->id, QStringLiteral("q1"));
        QCOMPARE(call().skippedIds(), QSet<QString>{QStringLiteral("q2")});
        QCOMPARE(call().answeredIds(), QSet<QString>{QStringLiteral("q3")});
        QVERIFY(call().thinking());
        QCOMPARE(call().agentState(), QStringLiteral("thinking"));
        // A current question missing from the list comes from the reply itself.
        _live["yulvi"]["interview"] = Json{{"current", {{"id", 77}, {"text", "Новый вопрос"}}}};
        _live.erase("agent");
        poll();
        QCOMPARE(call().current()->id, QStringLiteral("77"));
        QCOMPARE(call().current()->text, QStringLiteral("Новый вопрос"));
        QCOMPARE(call().current()->status, QStringLiteral("asked"));
        QCOMPARE(call().agentState(), QStringLiteral("idle"));
        QCOMPARE(ids(call().remaining()), QStringList({QStringLiteral("q1"), QStringLiteral("q2")}));
        // A failed poll keeps the call live with a problem.
        _platform.handle("GET", livePath, [](const FakeRequest &) { return FakeReply(502); });
        poll();
        QCOMPARE(call().phase(), YulviCallPhase::live);
        QVERIFY2(call().problem().startsWith(QStringLiteral("Платформа не ответила: ")), qPrintable(call().problem()));
    }

    void problemsOfTheAssistant()
    {
        _live["yulvi"] = Json{{"state", "joining"}};
        startLive();
        QVERIFY(call().problem().isEmpty());
        _now = _now.addSecs(46);
        poll();
        QCOMPARE(call().problem(), QStringLiteral("Юльви не пришла в комнату. Позовите её снова или закончите."));
        // She comes in: the text goes at once, before the next poll.
        const int before = polls();
        roomScript().remotes = {participant(yulvi, QStringLiteral("Юльви"))};
        roomEvent({});
        QVERIFY(call().problem().isEmpty());
        QCOMPARE(polls(), before);
        QVERIFY(call().assistantSeen());
        roomScript().remotes.clear();
        _live["yulvi"] = Json{{"state", "gone"}};
        poll();
        QCOMPARE(call().problem(), QStringLiteral("Юльви вышла из разговора. Позовите её снова или закончите."));
        _live["yulvi"] = Json{{"state", "unreachable"}};
        poll();
        QCOMPARE(call().problem(), QStringLiteral("Сервис Юльви не отвечает — разговор может прерваться."));
    }

    void finishInEachPhase_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("ends");
        QTest::newRow("idle") << "idle" << 0;
        QTest::newRow("failed") << "failed" << 0;
        QTest::newRow("ended") << "ended" << 1;
        QTest::newRow("live") << "live" << 1;
    }
    void finishInEachPhase()
    {
        QFETCH(QString, phase);
        QFETCH(int, ends);
        if (phase == "failed")
            _platform.replyJson("POST", startPath, 403, Json{{"code", "YULVI_DISABLED"}});
        if (phase != "idle")
            QVERIFY(awaitVoid(call().start(QStringLiteral("p1"), QStringLiteral("s1"))));
        if (phase == "ended")
            QVERIFY(awaitVoid(call().finish()));
        QVERIFY(awaitVoid(call().finish()));
        QCOMPARE(_platform.requestCount("POST", endPath), ends);
        if (phase == "live" || phase == "ended") {
            QCOMPARE(call().phase(), YulviCallPhase::ended);
            QCOMPARE(call().documentId(), QStringLiteral("d9"));
            QVERIFY(!SfuConference::instance().active());
            // Going live polled once; a poll is marked from its start, so ticks after the end start none.
            QVERIFY(_platform.waitForRequests("GET", livePath, 1));
            _clock->advance(9s);
            QVERIFY(!call().polling());
            QVERIFY(roundTrip(_platform));
            QCOMPARE(polls(), 1);
        }
    }

    void endsThatSayLess_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("problem");
        QTest::newRow("no document") << 200 << "";
        QTest::newRow("refused") << 500 << "Разговор закрыт, но платформа не подтвердила: ";
    }
    void endsThatSayLess()
    {
        QFETCH(int, status);
        QFETCH(QString, problem);
        _platform.replyJson("POST", endPath, status, Json{{"ok", true}});
        QVERIFY(awaitVoid(call().start(QStringLiteral("p1"), QStringLiteral("s1"))));
        QVERIFY(awaitVoid(call().finish()));
        QCOMPARE(call().phase(), YulviCallPhase::ended);
        QVERIFY(call().documentId().isEmpty());
        QVERIFY(problem.isEmpty() ? call().problem().isEmpty() : call().problem().startsWith(problem));
        QVERIFY(!SfuConference::instance().active());
    }

    void finishWhileTheRoomIsEntered()
    {
        auto gate = std::make_shared<RoomGate>();
        roomScript().connectGate = gate;
        auto starting = call().start(QStringLiteral("p1"), QStringLiteral("s1"));
        QVERIFY(waitFor([] { return !roomScript().calls.isEmpty(); }, 5000));
        QVERIFY(awaitVoid(call().finish()));
        QCOMPARE(call().phase(), YulviCallPhase::ended);
        QCOMPARE(_platform.requestCount("POST", endPath), 1);
        gate->release();
        QVERIFY(awaitVoid(std::move(starting)));
        // The start that resumed never goes live and leaves the room it entered.
        QCOMPARE(call().phase(), YulviCallPhase::ended);
        QVERIFY(!SfuConference::instance().active());
        // A poll of the test's own through the same client: by its reply, one the start had sent has come.
        QVERIFY(await(InterviewsApi::yulviInterviewLive(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("s2"))));
        QCOMPARE(polls(), 1);
    }

    void againAfterAFailureAndDuringAnEnd()
    {
        _platform.replyJson("POST", startPath, 409, Json{{"code", "YULVI_BUSY"}, {"message", "занята"}});
        QVERIFY(awaitVoid(call().start(QStringLiteral("p1"), QStringLiteral("s1"))));
        QCOMPARE(call().phase(), YulviCallPhase::failed);
        _platform.replyJson("POST", startPath, 200, startReply());
        QVERIFY(awaitVoid(call().again()));
        QCOMPARE(call().phase(), YulviCallPhase::live);
        QCOMPARE(_platform.requestCount("POST", startPath), 2);

        // "Again" while the end is still under way waits for it, then starts once.
        _platform.reply("POST", endPath, FakeReply::json(200, Json{{"document_id", "d1"}}).withDelay(300));
        auto finishing = call().finish();
        QCOMPARE(call().phase(), YulviCallPhase::ending);
        // A finish while ending does nothing more.
        QVERIFY(awaitVoid(call().finish()));
        QCOMPARE(call().phase(), YulviCallPhase::ending);
        auto again = call().again();
        QVERIFY(awaitVoid(std::move(again)));
        QVERIFY(awaitVoid(std::move(finishing)));
        QCOMPARE(call().phase(), YulviCallPhase::live);
        QCOMPARE(_platform.requestCount("POST", startPath), 3);
        QCOMPARE(_platform.requestCount("POST", endPath), 1);
        QVERIFY(SfuConference::instance().active());
        QVERIFY(queuedRun());
        QCOMPARE(call().phase(), YulviCallPhase::live);
    }

    void aSlowPollNeverOverlaps()
    {
        _platform.handle("GET", livePath, [this](const FakeRequest &) { return FakeReply::json(200, _live).withDelay(400); });
        QVERIFY(awaitVoid(call().start(QStringLiteral("p1"), QStringLiteral("s1"))));
        QVERIFY(_platform.waitForRequests("GET", livePath, 1));
        for (int i = 0; i < 3; ++i)
            _clock->advance(3s);
        // A poll of the test's own through the same client: by its reply, any the ticks had sent has come.
        QVERIFY(await(InterviewsApi::yulviInterviewLive(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("s2"))));
        QCOMPARE(polls(), 2);
        QVERIFY(waitFor([this] { return call().assistantState() == QLatin1String("here"); }, 5000));
        _clock->advance(3s);
        QVERIFY(_platform.waitForRequests("GET", livePath, 3));
    }
};

TRELK_TEST_MAIN(TestYulviInterviewCall)
#include "test_yulvi_interview_call.moc"
