// The meeting's interview bar over a scripted system recorder and the fake platform: one and two
// questions, the question in view leaving the list, the 180 s thinking line on a test clock, "asked"
// reported only for an open question, no questions loaded, and the jobs going to the recording's project.
#include "core/detached.h"
#include "core/poller.h"
#include "services/meetings/interview_recorder.h"
#include "services/meetings/transcribe_queue.h"
#include "ui/common/app_style.h"
#include "ui/meetings/interview_bar.h"
#include "ui/meetings/interview_bar_state.h"
#include "ui/interviews/interview_fixture.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "round_trip.h"
#include "screenshots.h"
#include "test_env.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;
using namespace interviewtest;

class TestInterviewBar : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    TranscribeQueue *_queue = nullptr;

    std::unique_ptr<InterviewBarState> loaded()
    {
        InterviewBarState::Services services = InterviewBarState::Services::global();
        services.queue = _queue;
        auto state = std::make_unique<InterviewBarState>(Project{.id = QStringLiteral("p1"), .slug = QStringLiteral("p1")}, services);
        state->start();
        if (!testenv::waitFor([&] { return state->state().has_value(); }, 10000))
            return nullptr;
        return state;
    }

    bool recording(InterviewBarState &state) { return testenv::awaitVoid(state._start()) && state.recorder().recording(); }

    bool postAnswer(const QString &questionId) { return interviewtest::postAnswer(*_queue, questionId); }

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
        _platform.clearReplies();
        _platform.clearRequests();
        _queue = new TranscribeQueue(this);
        quietPlatform(_platform, interview(Json::array({question("q1", "Кто ваши клиенты?"), question("q2", "Сколько заказов в день?", "asked")})));
        _platform.replyJson("POST", at("/interview/questions/*/ask"), 200, Json::object());
        _platform.replyJson("POST", at("/interview/questions/*/answer"), 200, Json::object());
    }

    void cleanup()
    {
        (void)testenv::await(InterviewRecorder::instance().stop());
        delete _queue;
        _queue = nullptr;
    }

    void arrowsAndTheQuestionInView()
    {
        auto *state = loaded().release();
        QVERIFY(state);
        ConferenceInterviewBar bar(Project{.id = QStringLiteral("p1")}, state);
        QVERIFY(recording(*state));
        auto *prev = bar.findChild<QToolButton *>(QStringLiteral("conf-interview.prev"));
        auto *next = bar.findChild<QToolButton *>(QStringLiteral("conf-interview.next"));
        QVERIFY(!prev->isHidden());
        QVERIFY(!prev->isEnabled());
        QVERIFY(next->isEnabled());
        QCOMPARE(bar.findChild<QLabel *>(QStringLiteral("conf-interview.progress"))->text(), QStringLiteral("отвечено 0 из 2 · осталось 2"));
        state->_step(1);
        QCOMPARE(state->_current()->id, QStringLiteral("q2"));
        QVERIFY(prev->isEnabled());
        QVERIFY(!next->isEnabled());
        QCOMPARE(bar.findChild<QLabel *>(QStringLiteral("conf-interview.place"))->text(), QStringLiteral("2/2"));
        LAYOUT_CHECK(&bar, QSize(420, 200), QStringLiteral("interview bar, two questions, 420 px"));
        testshots::shoot(&bar, QStringLiteral("interview-bar"));

        // The question in view is answered: the position comes back into the list, and no arrows remain.
        quietPlatform(_platform, interview(Json::array({question("q1", "Кто ваши клиенты?")})));
        QVERIFY(testenv::awaitVoid(state->_loadState()));
        QCOMPARE(state->_current()->id, QStringLiteral("q1"));
        QVERIFY(prev->isHidden());
        QVERIFY(next->isHidden());
    }

    // Loads overlap (an event and a sent answer): the reply of the older one landing last is dropped, so
    // an answered question never comes back onto the strip.
    void olderLoadLandingLastIsDropped()
    {
        auto state = loaded();
        QVERIFY(state);
        const Json both = interview(Json::array({question("q1", "Кто ваши клиенты?"), question("q2", "Сколько заказов в день?", "asked")}));
        _platform.replyOnce("GET", at("/interview"), FakeReply::json(200, both).withDelay(400));
        _platform.replyJson("GET", at("/interview"), 200, interview(Json::array({question("q1", "Кто ваши клиенты?")})));
        bool slowDone = false;
        runDetached([](InterviewBarState *bar, bool *done) -> QCoro::Task<void> {
            co_await bar->_loadState();
            *done = true;
        }(state.get(), &slowDone), "a slow load");
        QVERIFY(_platform.waitForRequests("GET", at("/interview"), 2));
        QVERIFY(testenv::awaitVoid(state->_loadState()));
        QVERIFY(testenv::waitFor([&] { return slowDone; }, 5000));
        QCOMPARE(state->_pending().size(), 1);
        QCOMPARE(state->_current()->id, QStringLiteral("q1"));
    }

    // "Я задал вопрос" reports an open question once and an asked one never; "Ответ получен" queues the
    // answer with its question for the recording's project.
    void askedOnlyForAnOpenQuestion_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("questionId");
        QTest::addColumn<int>("reports");
        QTest::newRow("open") << 0 << QStringLiteral("q1") << 1;
        QTest::newRow("already asked") << 1 << QStringLiteral("q2") << 0;
    }
    void askedOnlyForAnOpenQuestion()
    {
        QFETCH(int, step);
        QFETCH(QString, questionId);
        QFETCH(int, reports);
        auto state = loaded();
        QVERIFY(state);
        QVERIFY(recording(*state));
        state->_step(step);
        QVERIFY(testenv::awaitVoid(state->_askPressed()));
        QCOMPARE(state->recorder().phase(), AnswerPhase::recording);
        // The report leaves on a connection of its own, so a round trip alone does not order it.
        const QString asked = at("/interview/questions/") + questionId + QStringLiteral("/ask");
        if (reports)
            QVERIFY(testenv::waitFor([&] { return _platform.requestCount("POST", asked) >= reports; }, 10000));
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_platform.requestCount("POST", asked), reports);
        clockNow() = clockNow().addSecs(12);
        QVERIFY(testenv::awaitVoid(state->_answerDone()));
        QCOMPARE(_queue->jobs().size(), 1);
        const TranscribeJob &job = *_queue->jobs().first();
        QCOMPARE(job.questionId, questionId);
        QCOMPARE(job.projectId, QStringLiteral("p1"));
        QCOMPARE(job.durationS, 12);
    }

    void noQuestionsLoaded()
    {
        quietPlatform(_platform, interview(Json::array()));
        auto state = loaded();
        QVERIFY(state);
        ConferenceInterviewBar bar(Project{.id = QStringLiteral("p1")}, state.release());
        InterviewBarState *shown = bar.state();
        QVERIFY(recording(*shown));
        QVERIFY(bar.findChild<QWidget *>(QStringLiteral("conf-interview.strip"))->isHidden());
        QVERIFY(testenv::awaitVoid(shown->_askPressed()));
        QVERIFY(testenv::awaitVoid(shown->_answerDone()));
        QCOMPARE(_queue->jobs().size(), 1);
        QVERIFY(_queue->jobs().first()->questionId.isEmpty());
        QVERIFY(_queue->jobs().first()->questionTitle.isEmpty());
        QVERIFY(testenv::awaitVoid(shown->_finish()));
        QCOMPARE(_queue->jobs().size(), 2);
        QCOMPARE(_queue->jobs().last()->kind, JobKind::full);
    }

    // A sent answer shows the thinking line until a pending question is back or 180 s have passed; a
    // second sent answer counts the 180 s again.
    void thinkingAfterSentAnswers()
    {
        Poller::TestClock clock;
        quietPlatform(_platform, interview(Json::array()));
        auto state = loaded();
        QVERIFY(state);
        QVERIFY(postAnswer(QStringLiteral("q1")));
        QVERIFY(state->thinking());
        clock.advance(100s);
        QVERIFY(postAnswer(QStringLiteral("q1")));
        clock.advance(100s);
        QVERIFY(state->thinking());
        clock.advance(80s);
        QVERIFY(!state->thinking());

        QVERIFY(postAnswer(QStringLiteral("q1")));
        QVERIFY(state->thinking());
        quietPlatform(_platform, interview(Json::array({question("q3", "Что дальше?")})));
        QVERIFY(testenv::awaitVoid(state->_loadState()));
        QVERIFY(!state->thinking());
    }
};

TRELK_TEST_MAIN(TestInterviewBar)
#include "test_interview_bar.moc"
