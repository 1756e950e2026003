// A stop that comes while a start waits holds, for every start and stop pair of the program: the
// start then leaves nothing open, listening or written, and says nothing to the user; a later start
// works again.
#include "core/start_gate.h"
#include "services/meetings/conference_service.h"
#include "services/meetings/interview_recorder.h"
#include "services/meetings/sfu_conference.h"
#include "services/prototypes/mockup_server.h"
#include "ui/meetings/dictation_state.h"

#include "fake_platform.h"
#include "fake_room_client.h"
#include "fake_web_rtc_stack.h"
#include "off_ui.h"
#include "raw_http.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <qcoro/qcorosignal.h>

using namespace testenv;

namespace {

// A microphone whose opening waits at a gate while one is set. `open` counts the recordings started
// and not stopped: whatever a service drops without stopping stays counted.
struct Mic {
    // Null lets an opening through at once. It is shared so that a recorder still waiting can keep
    // its gate after the test has dropped this one.
    std::shared_ptr<RoomGate> gate;
    // Counts arrivals at the gate and does not go down when they pass, so it says that an opening
    // got this far, not that it is still there.
    int waiting = 0;
    int open = 0;
};
// One for the whole program, because the services make their recorders through the factory and the
// test has no hold on them. init() sets it back before each row.
Mic mic;

// Writes a WAV header to the given path, then waits at the gate, then counts itself as open. With
// the file on disk before the wait, a start that is stopped meanwhile has something to remove,
// which the empty folder checks rely on.
class GatedRecorder final : public AudioRecorder {
public:
    QCoro::Task<bool> hasPermission() override { co_return true; }
    QCoro::Task<QList<InputDevice>> listInputDevices() override { co_return {}; }
    QCoro::Task<void> start(RecordConfig config, QString path) override
    {
        _path = path;
        const QByteArray header = wavHeader(config.sampleRate, config.channels, 0);
        auto writing = onWorker([path, header] {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(header);
        });
        co_await std::move(writing);
        // The local copy keeps the gate alive across the wait. The check for an open gate comes
        // first because a gate released earlier has already sent its signal, and waiting for
        // another would last until the timeout.
        if (const std::shared_ptr<RoomGate> gate = mic.gate; gate && !gate->open) {
            ++mic.waiting;
            // The result of the wait is dropped, so after 30 seconds the opening goes on as if the
            // gate had been released.
            auto waiting = qCoro(gate.get(), &RoomGate::opened, std::chrono::seconds(30));
            co_await std::move(waiting);
        }
        _open = true;
        ++mic.open;
    }
    QCoro::Task<void> pause() override { co_return; }
    QCoro::Task<void> resume() override { co_return; }
    QCoro::Task<std::optional<QString>> stop() override
    {
        // A second stop, or one that comes before the opening is through, leaves the count alone.
        // If a service stops a recorder at the gate, the opening still raises the count to 1
        // later, and it takes another stop to bring it back to 0.
        if (std::exchange(_open, false))
            --mic.open;
        co_return _path;
    }
    void onAmplitude(std::chrono::milliseconds, std::function<void(double)>, std::function<void(QString)>) override {}
    void cancelAmplitude() override {}

private:
    QString _path;
    bool _open = false;
};

// Runs the task on and tells when it has ended.
template<typename T>
std::shared_ptr<bool> launch(QCoro::Task<T> task)
{
    // Shared between the caller and the coroutine: a failed check returns from the test early,
    // while the task may still run and set the flag afterwards.
    auto ended = std::make_shared<bool>(false);
    // The lambda captures nothing and takes its data as parameters, which are kept in the
    // coroutine's frame; captures would go with the temporary closure at the first suspension. A
    // task that throws counts as ended too.
    [](QCoro::Task<T> running, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        try {
            co_await std::move(running);
        } catch (...) {
        }
        *done = true;
    }(std::move(task), ended);
    return ended;
}

QStringList filesIn(const QString &folder)
{
    // A folder that does not exist also gives an empty list.
    return offUi([folder] { return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot); });
}

// The ids in this path are the ones viewerOpen() passes to open(), so the scripted replies match
// its reads.
const char *const mockupPath = "/api/projects/p1/mockups/m1";
const QString room = QStringLiteral("conf:c1");

Json meshFrame(const char *type, const QString &from, Json payload = Json::object())
{
    return Json{{"type", type}, {"room", room.toStdString()}, {"from", from.toStdString()}, {"payload", std::move(payload)}};
}

// Each value stands for one row of the table and for the helper method of the same name that plays
// it through.
enum class Pair { interviewStart, answerTrack, dictation, viewerOpen, roomJoin, meshPeer };

} // namespace

// Needed to keep a Pair in a test data column. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Pair)

class TestStartGate : public QObject {
    Q_OBJECT
    FakePlatform _platform;
    QTemporaryDir _dir;
    QList<Json> _signals;

    // Each row gets its own subfolder, named by its tag with dashes for spaces: "answer track"
    // becomes "answer-track". Files left by one row therefore can't upset the empty folder checks
    // of another.
    QString folder() const { return _dir.filePath(QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))); }

    // Must come before the start that is to be held. The counter goes back to zero so that
    // micWaits() answers for this opening and not for an earlier one.
    void holdTheMicrophone()
    {
        mic.gate = std::make_shared<RoomGate>();
        mic.waiting = 0;
    }
    bool micWaits() { return waitFor([] { return mic.waiting > 0; }, 10000); }

    void interviewStart()
    {
        InterviewRecorder &recorder = InterviewRecorder::instance();
        holdTheMicrophone();
        const auto started = launch(recorder.start(folder(), std::nullopt));
        QVERIFY(micWaits());
        // The wrapper makes a plain void task of the stop. Its closure is a temporary that lives
        // to the end of the full expression, so the captured reference is good while awaitVoid
        // runs. The gate is still closed here, so the stop arrives in the middle of the start.
        QVERIFY(awaitVoid([&recorder]() -> QCoro::Task<void> { co_await recorder.stop(); }()));
        mic.gate->release();
        // The start has to end before the count is read: until the recorder passes the gate the
        // count is 0 anyway. After that it has gone to 1, and 0 means that the late recording was
        // stopped.
        QVERIFY(waitFor([started] { return *started; }, 10000));
        QVERIFY(waitFor([] { return mic.open == 0; }, 10000));
        QVERIFY(!recorder.recording());
        QVERIFY(recorder.error().isEmpty());
        QVERIFY(waitFor([this] { return filesIn(folder()).isEmpty(); }, 10000));
        // The next start is not refused by a flag the abandoned one left.
        mic.gate.reset();
        QCOMPARE(await(recorder.start(folder(), std::nullopt)), std::optional<bool>(true));
        QVERIFY(awaitVoid([&recorder]() -> QCoro::Task<void> { co_await recorder.stop(); }()));
    }

    void answerTrack()
    {
        InterviewRecorder &recorder = InterviewRecorder::instance();
        // The gate is set after this start, so the recording itself opens freely and the one
        // opening held back is that of the answer.
        QCOMPARE(await(recorder.start(folder(), std::nullopt)), std::optional<bool>(true));
        holdTheMicrophone();
        const auto begun = launch(recorder.beginAnswer(std::nullopt));
        QVERIFY(micWaits());
        QVERIFY(awaitVoid([&recorder]() -> QCoro::Task<void> { co_await recorder.stop(); }()));
        mic.gate->release();
        QVERIFY(waitFor([begun] { return *begun; }, 10000));
        // The running recording already counts 1 before the answer begins. One stop has to bring
        // down both it and the answer's recorder, which opens after the stop.
        QVERIFY(waitFor([] { return mic.open == 0; }, 10000));
        QVERIFY(!recorder.recording());
        QCOMPARE(recorder.phase(), AnswerPhase::none);
        QVERIFY(waitFor([this] { return filesIn(folder()).isEmpty(); }, 10000));
        mic.gate.reset();
        QCOMPARE(await(recorder.start(folder(), std::nullopt)), std::optional<bool>(true));
        QCOMPARE(await(recorder.beginAnswer(std::nullopt)), std::optional<bool>(true));
        QVERIFY(awaitVoid([&recorder]() -> QCoro::Task<void> { co_await recorder.stop(); }()));
    }

    void dictation()
    {
        // Made on the heap because the second half deletes it in the middle of a recording.
        auto *state = new DictationState([](QString) {}, {}, [](bool) {});
        holdTheMicrophone();
        state->start();
        QVERIFY(micWaits());
        state->stop();
        mic.gate->release();
        QVERIFY(waitFor([] { return mic.open == 0; }, 10000));
        // There is no launched task to watch here, so the voice's own busy flag tells when the
        // abandoned start is through.
        QVERIFY(waitFor([state] { return !state->voice().busy(); }, 10000));
        QVERIFY(!state->voice().recording());
        QVERIFY(waitFor([] { return filesIn(DictationState::folder()).isEmpty(); }, 10000));
        // A host closed while recording takes the recording with it.
        mic.gate.reset();
        state->start();
        QVERIFY(waitFor([state] { return state->voice().recording(); }, 10000));
        // Shows that there is a file to remove, without which the empty folder after the delete
        // would prove nothing.
        QCOMPARE(filesIn(DictationState::folder()).size(), 1);
        delete state;
        QVERIFY(waitFor([] { return mic.open == 0; }, 10000));
        QVERIFY(waitFor([] { return filesIn(DictationState::folder()).isEmpty(); }, 10000));
    }

    void viewerOpen()
    {
        MockupServer &server = MockupServer::instance();
        _platform.clearRequests();
        // The delayed reply does the work of the gate: the opening waits for this read while
        // close() runs.
        _platform.replyOnce("GET", mockupPath, FakeReply::json(200, Json{{"id", "m1"}})).withDelay(300);
        auto url = std::make_shared<std::optional<QString>>();
        // Unlike launch(), this keeps the result. The outer optional fills when open() ends, and
        // an empty address inside it is what a stopped opening gives.
        [](MockupServer &viewer, std::shared_ptr<std::optional<QString>> into) -> QCoro::Task<void> {
            auto opening = viewer.open({"p1", "m1", "team", "u1"});
            const QString address = co_await std::move(opening);
            *into = address;
        }(server, url);
        QVERIFY(_platform.waitForRequests("GET", mockupPath, 1));
        QVERIFY(awaitVoid(server.close()));
        QVERIFY(waitFor([url] { return url->has_value(); }, 10000));
        QCOMPARE(**url, QString());
        QCOMPARE(server.port(), 0);
        QVERIFY(!server.session());

        // Of two openings, the older one's read landing last changes nothing of the newer one.
        _platform.replyOnce("GET", mockupPath, FakeReply::json(200, Json{{"id", "old"}, {"pins", Json::array({Json{{"id", "stale"}}})}})).withDelay(400);
        _platform.replyOnce("GET", mockupPath, FakeReply::json(200, Json{{"id", "m1"}, {"pins", Json::array()}}));
        const auto older = launch(server.open({"p1", "m1", "team", "u1"}));
        // Two requests are one from the first half and one from the older opening. Waiting for the
        // second makes sure that the older opening has taken the slow reply before the newer one
        // asks.
        QVERIFY(_platform.waitForRequests("GET", mockupPath, 2));
        const std::optional<QString> newer = await(server.open({"p1", "m1", "client", "u1"}));
        QVERIFY(newer && !newer->isEmpty());
        // The older read has to land before the checks below, or they would pass without testing
        // it. The roles differ, "team" and "client", so the session tells whose opening won.
        QVERIFY(waitFor([older] { return *older; }, 10000));
        QCOMPARE(server.session()->role, QStringLiteral("client"));
        const QByteArray key = QUrlQuery(QUrl(*newer)).queryItemValue(QStringLiteral("key")).toUtf8();
        // Asks over the socket, with the key taken from the address, so the check covers what a
        // viewer is served and not just the server's fields.
        RawHttp state(quint16(server.port()), "GET", "/api/state", {{"X-Viewer-Key", key}});
        state.finish();
        QCOMPARE(state.status(), 200);
        QVERIFY2(state.body().contains(R"("id":"m1")") && !state.body().contains("stale"), state.body().constData());
        QVERIFY(awaitVoid(server.close()));
    }

    void roomJoin()
    {
        SfuConference &conference = SfuConference::instance();
        useFakeRooms();
        roomScript().connectGate = std::make_shared<RoomGate>();
        // Set together with the gate, so the connection fails after the user has left. That late
        // failure must not show up as an error.
        roomScript().connectFailure = QStringLiteral("could not establish signal connection: Failed to fetch");
        const auto joined = launch(conference.join(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("t"), QStringLiteral("wss://r/c1")));
        // A recorded call means that the join has reached the room client, so the leave below
        // falls into the connecting.
        QVERIFY(waitFor([] { return !roomScript().calls.isEmpty(); }, 10000));
        QVERIFY(awaitVoid(conference.leave()));
        roomScript().connectGate->release();
        QVERIFY(waitFor([joined] { return *joined; }, 10000));
        QVERIFY(!conference.active());
        QCOMPARE(conference.error(), QString());
        QCOMPARE(roomScript().alive, 0);

        // A join still wanted tells of its failure in Russian, the client's words in the details.
        roomScript().connectGate.reset();
        // The scripted failure is still in place and the gate is gone: the same failure is now
        // reported, because nobody left.
        QCOMPARE(await(conference.join(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("t"), QStringLiteral("wss://r/c1"))),
                 std::optional<bool>(false));
        QCOMPARE(conference.error(), QStringLiteral("Не удалось войти в комнату"));
        QCOMPARE(conference.errorDetails(), roomScript().connectFailure);
        SfuConference::setRoomFactory(nullptr);
    }

    void meshPeer()
    {
        ConferenceService &mesh = ConferenceService::instance();
        useFakeRtc();
        _signals.clear();
        mesh.setSendSignal([this](const Json &message) { _signals << message; });
        QCOMPARE(await(mesh.join(QStringLiteral("p1"), QStringLiteral("c1"))), std::optional<bool>(true));
        // Set after the join, this slows down just the connection to the peer, leaving 200 ms in
        // which the peer can go.
        rtcScript().connectDelayMs = 200;
        const auto connecting = launch(mesh.onSignal(QStringLiteral("conf.peers"), meshFrame("conf.peers", {}, Json{{"peers", Json::array({"b"})}})));
        QVERIFY(waitFor([] { return !rtcScript().callsStarting(QStringLiteral("connect")).isEmpty(); }, 10000));
        QVERIFY(awaitVoid(mesh.onSignal(QStringLiteral("conf.peer_left"), meshFrame("conf.peer_left", QStringLiteral("b")))));
        QVERIFY(waitFor([connecting] { return *connecting; }, 10000));
        QVERIFY(waitFor([] { return !rtcScript().callsStarting(QStringLiteral("close")).isEmpty(); }, 10000));
        QVERIFY(mesh.peers().isEmpty());
        QVERIFY(rtcScript().callsStarting(QStringLiteral("offer")).isEmpty());
        // Frames from the join itself may be in the list, so each is checked for its addressee
        // instead of expecting an empty list.
        for (const Json &message : _signals)
            QVERIFY2(json::string(message, "to") != QLatin1String("b"), json::dump(message).constData());
        QVERIFY(awaitVoid(mesh.leave()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        isolateUserFolders();
        QVERIFY(signedInTo(_platform));
        AudioRecorder::setFactory([] { return std::make_unique<GatedRecorder>(); });
    }
    void cleanupTestCase()
    {
        // The factory and the signal sender belong to objects that outlive this one, and the
        // sender's lambda points to it.
        AudioRecorder::setFactory({});
        ConferenceService::instance().setSendSignal({});
    }

    void init()
    {
        mic = Mic{};
        offUi([this] { return QDir().mkpath(folder()); });
    }

    void aStopDuringTheStartHolds_data()
    {
        QTest::addColumn<Pair>("pair");
        QTest::newRow("interview recording") << Pair::interviewStart;
        QTest::newRow("answer track") << Pair::answerTrack;
        QTest::newRow("dictation") << Pair::dictation;
        QTest::newRow("prototype viewer") << Pair::viewerOpen;
        QTest::newRow("room join") << Pair::roomJoin;
        QTest::newRow("mesh peer") << Pair::meshPeer;
    }
    void aStopDuringTheStartHolds()
    {
        QFETCH(Pair, pair);
        // A failed check inside a helper returns from the helper alone, yet marks the row as
        // failed. Nothing after the call depends on its success.
        switch (pair) {
        case Pair::interviewStart:
            interviewStart();
            break;
        case Pair::answerTrack:
            answerTrack();
            break;
        case Pair::dictation:
            dictation();
            break;
        case Pair::viewerOpen:
            viewerOpen();
            break;
        case Pair::roomJoin:
            roomJoin();
            break;
        case Pair::meshPeer:
            meshPeer();
            break;
        }
    }

    // The form itself: a stop or a newer start makes an older one stale, and the flag goes with it.
    void aStartHoldsUntilAStopOrANewerStart()
    {
        StartGate gate;
        std::optional<StartGate::Start> first = gate.begin();
        QVERIFY(first && first->holds() && gate.starting());
        // While a start is under way begin() gives nothing, whereas supersede() below gives a new
        // start and makes the older one stale.
        QVERIFY(!gate.begin());
        const StartGate::Mark shown = gate.mark();
        gate.stop();
        QVERIFY(!first->holds() && !shown.holds() && !gate.starting());
        StartGate::Start second = gate.supersede();
        StartGate::Start third = gate.supersede();
        QVERIFY(!second.holds() && third.holds());
        // Dropping a start that is already stale must not clear the flag, which by now belongs to
        // the third one. A default mark belongs to no gate and does not hold.
        first.reset();
        QVERIFY(gate.starting());
        QVERIFY(!StartGate::Mark().holds());
    }
};

TRELK_TEST_MAIN(TestStartGate)
#include "test_start_gate.moc"
