// The recorder card's steps over a scripted system recorder and a clock of the test's own: what is
// disabled when, one track per double press, the asked report, the answer's question and duration, an
// empty track, the end with a track open, a refused microphone, and a recording of another project.
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/poller.h"
#include "services/meetings/interview_recorder.h"
#include "ui/common/app_style.h"
#include "ui/interviews/interview_recorder_card.h"
#include "ui/interviews/interview_screen_state.h"

#include "client_round_trip.h"
#include "fake_platform.h"
#include "interview_fixture.h"
#include "test_env.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using namespace interviewtest;

class TestInterviewFlow : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    TranscribeQueue *_queue = nullptr;
    QStringList _snacks;
    QList<int> _finishAsked;
    bool _finishYes = true;
    std::unique_ptr<Poller::TestClock> _ticks;

    std::unique_ptr<InterviewScreenState> loaded(const QString &projectId = QStringLiteral("p1"))
    {
        InterviewScreenState::Ui ui;
        ui.snack = [this](QString text) { _snacks << text; };
        ui.confirmFinish = [this](int left) -> QCoro::Task<bool> {
            _finishAsked << left;
            co_return _finishYes;
        };
        InterviewScreenState::Services services = InterviewScreenState::Services::global();
        services.queue = _queue;
        auto state = std::make_unique<InterviewScreenState>(Project{.id = projectId, .slug = projectId}, std::move(ui), services);
        state->start();
        if (!testenv::waitFor([&] { return state->state().has_value(); }, 10000))
            return nullptr;
        return state;
    }

    // The application events posted so far, once `expected` of them have come and nothing more can.
    QStringList events(int expected)
    {
        QStringList out;
        const auto collect = [&] {
            out.clear();
            for (const FakeRequest &request : _platform.requests())
                if (request.method == "POST" && request.path.endsWith(QStringLiteral("/app-events")) && request.path != testenv::clientRoundTripPath)
                    out << request.path.section(QLatin1Char('/'), 3, 3) + QLatin1Char(' ') + json::string(request.json(), "action");
            return out.size() >= expected;
        };
        (void)testenv::waitFor(collect, 10000);
        if (!testenv::clientRoundTrip(_platform))
            return {QStringLiteral("the test's own event did not come")};
        collect();
        return out;
    }

    // The asked reports of the question, once `expected` of them have come and nothing more can.
    int asks(const QString &questionId, int expected)
    {
        const QString path = at("/interview/questions/") + questionId + QStringLiteral("/ask");
        (void)testenv::waitFor([&] { return _platform.requestCount("POST", path) >= expected; }, 10000);
        if (!testenv::clientRoundTrip(_platform))
            return -1;
        return _platform.requestCount("POST", path);
    }

    // Started, and its start event has reached the platform, so no test sees another's.
    bool recordStarted(InterviewScreenState &state)
    {
        const QString path = QStringLiteral("/api/projects/") + state.project().id + QStringLiteral("/app-events");
        const int before = _platform.requestCount("POST", path);
        return testenv::awaitVoid(state.recording()._start()) && state.recorder().recording()
               && _platform.waitForRequests("POST", path, before + 1);
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        QVERIFY(testenv::signedInTo(_platform));
        AudioRecorder::setFactory([] { return std::make_unique<ScriptedRecorder>(); });
        InterviewRecorder::setClock([] { return clockNow(); });
    }

    void init()
    {
        recorderStage() = {};
        clockNow() = QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7));
        _ticks = std::make_unique<Poller::TestClock>();
        _platform.clearReplies();
        _platform.clearRequests();
        _snacks.clear();
        _finishAsked.clear();
        _finishYes = true;
        _queue = new TranscribeQueue(this);
        quietPlatform(_platform, interview(Json::array({question("q1", "Кто ваши клиенты?"), question("q2", "Сколько заказов в день?", "asked")})));
        _platform.replyJson("POST", at("/interview/questions/*/ask"), 200, Json::object());
    }

    void cleanup()
    {
        (void)testenv::await(InterviewRecorder::instance().stop());
        delete _queue;
        _queue = nullptr;
        _ticks.reset();
    }

    // "Я задал вопрос" waits for a recording and a question, is disabled while its track opens, and a
    // double press opens one track.
    void askButtonAndDoublePress()
    {
        quietPlatform(_platform, interview(Json::array()));
        auto empty = loaded();
        QVERIFY(empty);
        InterviewRecorderCard card(empty.get());
        QVERIFY(recordStarted(*empty));
        card.refresh();
        auto *ask = card.findChild<QPushButton *>(QStringLiteral("interview.question.ask"));
        QVERIFY(!ask->isEnabled());
        QVERIFY(testenv::awaitVoid(empty->recording()._askPressed()));
        QVERIFY(!recorderStage().calls.contains(QStringLiteral("answer start")));
        empty.reset();

        quietPlatform(_platform, interview(Json::array({question("q1", "Кто ваши клиенты?")})));
        auto state = loaded();
        QVERIFY(state);
        InterviewRecorderCard shown(state.get());
        recorderStage().answerOpeningMs = 200;
        runDetached(state->recording()._askPressed(), "first press");
        QVERIFY(state->recording().opening());
        shown.refresh();
        auto *opening = shown.findChild<QPushButton *>(QStringLiteral("interview.question.ask"));
        QCOMPARE(opening->text(), QStringLiteral("Открываю запись ответа…"));
        QVERIFY(!opening->isEnabled());
        QVERIFY(testenv::awaitVoid(state->recording()._askPressed()));
        QVERIFY(testenv::waitFor([&] { return !state->recording().opening(); }, 5000));
        QCOMPARE(recorderStage().calls.count(QStringLiteral("answer start")), 1);
        QCOMPARE(state->recorder().phase(), AnswerPhase::recording);
        QCOMPARE(asks(QStringLiteral("q1"), 1), 1);
    }

    void askedReport_data()
    {
        QTest::addColumn<QString>("questionId");
        QTest::addColumn<int>("reports");
        QTest::newRow("open: reported as asked") << QStringLiteral("q1") << 1;
        QTest::newRow("already asked: no second report") << QStringLiteral("q2") << 0;
    }

    void askedReport()
    {
        QFETCH(QString, questionId);
        QFETCH(int, reports);
        auto state = loaded();
        QVERIFY(state);
        QVERIFY(recordStarted(*state));
        state->select(questionId);
        QVERIFY(testenv::awaitVoid(state->recording()._askPressed()));
        QCOMPARE(state->recorder().phase(), AnswerPhase::recording);
        QCOMPARE(asks(questionId, reports), reports);
    }

    void answerDuration_data()
    {
        QTest::addColumn<int>("recordedMs");
        QTest::addColumn<int>("seconds");
        QTest::newRow("59.9 s") << 59900 << 59;
        QTest::newRow("60 s") << 60000 << 60;
    }

    // The answer belongs to the question its track was opened for, even when another is picked during
    // the track; its duration is in whole seconds; the current question is the first again afterwards.
    void answerDuration()
    {
        QFETCH(int, recordedMs);
        QFETCH(int, seconds);
        auto state = loaded();
        QVERIFY(state);
        QVERIFY(recordStarted(*state));
        QVERIFY(testenv::awaitVoid(state->recording()._askPressed()));
        state->select(QStringLiteral("q2"));
        clockNow() = clockNow().addMSecs(recordedMs);
        QVERIFY(testenv::awaitVoid(state->recording()._answerDone()));
        QCOMPARE(_queue->jobs().size(), 1);
        const TranscribeJob &job = *_queue->jobs().first();
        QCOMPARE(job.kind, JobKind::answer);
        QCOMPARE(job.projectId, QStringLiteral("p1"));
        QCOMPARE(job.questionId, QStringLiteral("q1"));
        QCOMPARE(job.questionTitle, QStringLiteral("Кто ваши клиенты?"));
        QCOMPARE(job.durationS, seconds);
        QVERIFY(state->selectedId().isEmpty());
        QCOMPARE(state->_inFlight().size(), 1);
        QCOMPARE(state->_current()->id, QStringLiteral("q2"));
        QCOMPARE(asks(QStringLiteral("q1"), 1), 1);
    }

    // The tab's state is freed at a tab switch while the track goes on: the answer still goes to the
    // question its track was opened for, also when the switch came while the track opened.
    void answerOutlivesTheTab_data()
    {
        QTest::addColumn<int>("openingMs");
        QTest::newRow("switched once the track is open") << 0;
        QTest::newRow("switched while the track opens") << 200;
    }
    void answerOutlivesTheTab()
    {
        QFETCH(int, openingMs);
        auto before = loaded();
        QVERIFY(before);
        QVERIFY(recordStarted(*before));
        before->select(QStringLiteral("q2"));
        recorderStage().answerOpeningMs = openingMs;
        runDetached(before->recording()._askPressed(), "ask before the switch");
        before.reset();
        QVERIFY(testenv::waitFor([] { return InterviewRecorder::instance().phase() == AnswerPhase::recording; }, 5000));
        auto after = loaded();
        QVERIFY(after);
        QCOMPARE(after->_current()->id, QStringLiteral("q1"));
        QVERIFY(testenv::awaitVoid(after->recording()._answerDone()));
        QCOMPARE(_queue->jobs().size(), 1);
        QCOMPARE(_queue->jobs().first()->questionId, QStringLiteral("q2"));
        QCOMPARE(_queue->jobs().first()->questionTitle, QStringLiteral("Сколько заказов в день?"));
    }

    // A track too short to hold audio: the snack bar, nothing queued, the chosen question stays.
    void emptyTrack()
    {
        recorderStage().answerBytes = 10;
        auto state = loaded();
        QVERIFY(state);
        QVERIFY(recordStarted(*state));
        state->select(QStringLiteral("q2"));
        QVERIFY(testenv::awaitVoid(state->recording()._askPressed()));
        QVERIFY(testenv::awaitVoid(state->recording()._answerDone()));
        QCOMPARE(_snacks, QStringList{QStringLiteral("Запись ответа пуста — файл не сохранён")});
        QVERIFY(_queue->jobs().isEmpty());
        QCOMPARE(state->selectedId(), QStringLiteral("q2"));
    }

    // The end while a track is open counts that track's question; only the whole recording is queued,
    // and the stop event goes only after "Завершить".
    void finishDuringATrack()
    {
        auto state = loaded();
        QVERIFY(state);
        QVERIFY(recordStarted(*state));
        QVERIFY(testenv::awaitVoid(state->recording()._askPressed()));
        clockNow() = clockNow().addSecs(75);
        _finishYes = false;
        QVERIFY(testenv::awaitVoid(state->recording()._finish()));
        QCOMPARE(_finishAsked, QList<int>{2});
        QVERIFY(state->recorder().recording());
        QCOMPARE(events(1), QStringList{QStringLiteral("p1 app.interview.start")});

        _finishYes = true;
        QVERIFY(testenv::awaitVoid(state->recording()._finish()));
        QVERIFY(!state->recorder().recording());
        QCOMPARE(_queue->jobs().size(), 1);
        QCOMPARE(_queue->jobs().first()->kind, JobKind::full);
        QCOMPARE(_queue->jobs().first()->durationS, 75);
        QVERIFY(recorderStage().calls.contains(QStringLiteral("answer stop")));
        QCOMPARE(asks(QStringLiteral("q1"), 1), 1);
        QCOMPARE(events(2), (QStringList{QStringLiteral("p1 app.interview.start"), QStringLiteral("p1 app.interview.stop")}));
    }

    // The capture breaks: the card tells why and still offers the end, which hands what was captured to
    // the queue with the length recorded until the break.
    void brokenRecordingIsHandedOver()
    {
        auto state = loaded();
        QVERIFY(state);
        InterviewRecorderCard card(state.get());
        QVERIFY(recordStarted(*state));
        clockNow() = clockNow().addSecs(40);
        QVERIFY(recorderStage().failed);
        const auto failed = recorderStage().failed; // the handler may end the subscription that holds it
        failed(QStringLiteral("Поток записи прервался"));
        QVERIFY(testenv::waitFor([&] { return state->recorder().brokeOff(); }, 5000));
        clockNow() = clockNow().addSecs(20);
        card.refresh();
        QCOMPARE(card.findChild<QLabel *>(QStringLiteral("interview.recorder.error"))->text(),
                 QStringLiteral("Запись интервью остановилась: Поток записи прервался"));
        QVERIFY(card.findChild<QPushButton *>(QStringLiteral("interview.record.finish"))->isVisibleTo(&card));
        QVERIFY(testenv::awaitVoid(state->recording()._finish()));
        QCOMPARE(_queue->jobs().size(), 1);
        QCOMPARE(_queue->jobs().first()->kind, JobKind::full);
        QCOMPARE(_queue->jobs().first()->projectId, QStringLiteral("p1"));
        QCOMPARE(_queue->jobs().first()->durationS, 40);
        QVERIFY(!state->recorder().brokeOff());
        QCOMPARE(events(2), (QStringList{QStringLiteral("p1 app.interview.start"), QStringLiteral("p1 app.interview.stop")}));
    }

    // A refused microphone: the start button stays with the recorder's text, and no start is posted.
    void refusedMicrophone()
    {
        recorderStage().permission = false;
        auto state = loaded();
        QVERIFY(state);
        InterviewRecorderCard card(state.get());
        QVERIFY(testenv::awaitVoid(state->recording()._start()));
        card.refresh();
        QVERIFY(!state->recorder().recording());
        QVERIFY(!card.findChild<QPushButton *>(QStringLiteral("interview.record.start"))->isHidden());
        QVERIFY(!state->recorder().error().isEmpty());
        QVERIFY(events(0).isEmpty());
    }

    // Recorded in project p1, shown in p2's tab: p2 only offers the end, and what it finishes goes to p1.
    void recordingOfAnotherProject()
    {
        auto first = loaded();
        QVERIFY(first);
        QVERIFY(recordStarted(*first));
        QVERIFY(testenv::awaitVoid(first->recording()._askPressed()));
        _platform.replyJson("GET", QStringLiteral("/api/projects/p2/interview"), 200, interview(Json::array({question("x1", "Где вы?")})));
        auto other = loaded(QStringLiteral("p2"));
        QVERIFY(other);
        QVERIFY(other->recording().recordingElsewhere());
        InterviewRecorderCard card(other.get());
        QVERIFY(!card.findChild<QPushButton *>(QStringLiteral("interview.answer.done"))->isVisibleTo(&card));
        QVERIFY(!card.findChild<QPushButton *>(QStringLiteral("interview.question.ask"))->isVisibleTo(&card));
        QVERIFY(card.findChild<QPushButton *>(QStringLiteral("interview.record.finish"))->isVisibleTo(&card));
        QVERIFY(testenv::awaitVoid(other->recording()._answerDone()));
        QCOMPARE(first->recorder().phase(), AnswerPhase::recording);

        QVERIFY(testenv::awaitVoid(other->recording()._finish()));
        QCOMPARE(_finishAsked, QList<int>{0});
        QCOMPARE(_queue->jobs().size(), 1);
        QCOMPARE(_queue->jobs().first()->projectId, QStringLiteral("p1"));
        QCOMPARE(asks(QStringLiteral("q1"), 1), 1);
        QCOMPARE(events(2), (QStringList{QStringLiteral("p1 app.interview.start"), QStringLiteral("p1 app.interview.stop")}));
    }
};

TRELK_TEST_MAIN(TestInterviewFlow)
#include "test_interview_flow.moc"
