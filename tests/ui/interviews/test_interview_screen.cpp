// The interview tab against the fake platform and its socket: the idea card, the frames that reload,
// the thinking card and its time-out on a test clock, reloads that fail, a tab closed while it loads;
// and the screen under the layout check.
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/poller.h"
#include "layout_check.h"
#include "services/platform_client/project_sockets.h"
#include "services/projects/wizard_busy.h"
#include "ui/common/app_style.h"
#include "ui/common/error_notice.h"
#include "ui/common/lines_label.h"
#include "ui/interviews/interview_questions_panel.h"
#include "ui/interviews/interview_screen.h"
#include "ui/interviews/interview_screen_state.h"
#include "ui/wizard/zero_idea_card.h"

#include "client_round_trip.h"
#include "fake_platform.h"
#include "interview_fixture.h"
#include "queued_run.h"
#include "test_env.h"
#include "ui_stall.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using namespace interviewtest;

class TestInterviewScreen : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    TranscribeQueue *_queue = nullptr;
    QStringList _snacks;
    const Project _project{.id = QStringLiteral("p1"), .slug = QStringLiteral("shop")};

    InterviewScreenState::Services services() const
    {
        InterviewScreenState::Services out = InterviewScreenState::Services::global();
        out.queue = _queue;
        return out;
    }

    std::unique_ptr<InterviewScreenState> started()
    {
        InterviewScreenState::Ui ui;
        ui.snack = [this](QString text) { _snacks << text; };
        auto state = std::make_unique<InterviewScreenState>(_project, std::move(ui), services());
        state->start();
        return state;
    }

    std::unique_ptr<InterviewScreenState> loaded()
    {
        auto state = started();
        if (!testenv::waitFor([&] { return state->state().has_value(); }, 10000))
            return nullptr;
        return state;
    }

    int interviewLoads() const { return _platform.requestCount("GET", at("/interview")); }

    bool postAnswer(const QString &questionId) { return interviewtest::postAnswer(*_queue, questionId); }

    bool socketJoined() { return testenv::waitFor([&] {
        for (const FakeWsClient &client : _platform.wsClients())
            if (client.connected && client.rooms.contains(QStringLiteral("project:p1")))
                return true;
        return false;
    }, 10000); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
    }

    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        _snacks.clear();
        _queue = new TranscribeQueue(this);
        quietPlatform(_platform, interview(Json::array({question("q1", "Кто ваши клиенты?")})));
    }

    void cleanup()
    {
        delete _queue;
        _queue = nullptr;
    }

    // No zero document: the idea card stands above the error block of a first load that failed; the
    // stored idea hides it at once and shows the thinking card.
    void ideaCardAboveTheErrorAndItsSave()
    {
        _platform.replyJson("GET", at("/documents"), 200, Json{{"items", Json::array({Json{{"type", "brd"}}})}});
        _platform.reply("GET", at("/interview"), 500, R"({"detail": "сбой"})");
        _platform.replyJson("PUT", at("/zero-document"), 200, Json::object());
        InterviewScreen screen(_project, {}, false, nullptr, nullptr, services());
        screen.resize(1280, 720);
        screen.show();
        QVERIFY(testenv::waitFor([&] { return !screen.state()->error().isEmpty() && screen.state()->needIdea(); }, 10000));
        auto *body = screen.findChild<QStackedWidget *>();
        QCOMPARE(body->currentIndex(), 0);
        QVERIFY(testenv::waitFor([&] { return screen.findChild<ZeroIdeaCard *>() && screen.findChild<ZeroIdeaCard *>()->isVisible(); }, 5000));
        auto *idea = screen.findChild<ZeroIdeaCard *>();
        auto *error = screen.findChild<ErrorNotice *>(QStringLiteral("interview.error"));
        QVERIFY(error->isVisible());
        QVERIFY(idea->mapTo(&screen, QPoint()).y() < error->mapTo(&screen, QPoint()).y());

        idea->findChild<QPlainTextEdit *>(QStringLiteral("zeroIdea.text"))->setPlainText(QStringLiteral("Кофейня, где гость заказывает заранее"));
        idea->findChild<QPushButton *>(QStringLiteral("zeroIdea.save"))->click();
        QVERIFY(testenv::waitFor([&] { return !screen.state()->needIdea(); }, 10000));
        QVERIFY(screen.state()->agent().thinking());
        QVERIFY(testenv::waitFor([&] { return !screen.findChild<ZeroIdeaCard *>(); }, 5000));
        const QList<QWidget *> cards = screen.findChildren<QWidget *>(QStringLiteral("interview.thinking"));
        QVERIFY(std::any_of(cards.begin(), cards.end(), [](QWidget *card) { return card->isVisible(); }));
    }

    void frames_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("interview.updated") << QStringLiteral("interview.updated") << true;
        QTest::newRow("chat.message") << QStringLiteral("chat.message") << true;
        QTest::newRow("another type") << QStringLiteral("project.updated") << false;
    }

    // The interview's two frames stop the thinking card and reload; any other changes nothing.
    void frames()
    {
        QFETCH(QString, type);
        QFETCH(bool, reloads);
        Poller::TestClock clock;
        auto state = loaded();
        QVERIFY(state);
        QVERIFY(socketJoined());
        state->agent()._startThinking();
        const int before = interviewLoads();
        // A listener of the test's own on the same socket: once it has a frame, the tab has had it too.
        QStringList heard;
        const auto listening = ProjectSockets::attach(QStringLiteral("p1"), [&heard](const QString &frame, const Json &) { heard << frame; });
        _platform.wsPushToRoom(QStringLiteral("project:p1"), Json{{"type", type.toStdString()}, {"payload", Json::object()}});
        if (reloads) {
            QVERIFY(_platform.waitForRequests("GET", at("/interview"), before + 1));
            QVERIFY(!state->agent().thinking());
        } else {
            QVERIFY(testenv::waitFor([&] { return heard.contains(type); }, 10000));
            QVERIFY(testenv::queuedRun());
            QVERIFY(state->agent().thinking());
            // Any reload the frame asked for was handed to the client by now.
            QVERIFY(testenv::clientRoundTrip(_platform));
            QCOMPARE(interviewLoads(), before);
        }
    }

    // A posted answer shows the thinking card and reloads; a second one counts the 180 s again; a model
    // step the platform still runs keeps it past the limit.
    void thinkingAfterPostedAnswers()
    {
        _platform.replyJson("POST", at("/interview/questions/q1/answer"), 200, Json::object());
        Poller::TestClock clock;
        auto state = loaded();
        QVERIFY(state);
        const int before = interviewLoads();
        QVERIFY(postAnswer(QStringLiteral("q1")));
        QVERIFY(state->agent().thinking());
        QVERIFY(_platform.waitForRequests("GET", at("/interview"), before + 1));
        clock.advance(100s);
        QVERIFY(postAnswer(QStringLiteral("q1")));
        clock.advance(100s);
        QVERIFY(state->agent().thinking());
        clock.advance(80s);
        QVERIFY(!state->agent().thinking());

        WizardBusy::instance().watch(QStringLiteral("p1"), QStringLiteral("Магазин"));
        _platform.replyJson("GET", at("/busy"), 200, Json{{"items", Json::array({Json{{"kind", "llm"}, {"label", "gpt-5 думает"}}})}});
        state->agent()._startThinking();
        QVERIFY(testenv::waitFor([&] { return !state->modelLabel().isEmpty(); }, 10000));
        clock.advance(180s);
        QVERIFY(state->agent().thinking());
        _platform.replyJson("GET", at("/busy"), 200, Json{{"items", Json::array()}});
        QVERIFY(testenv::awaitVoid(WizardBusy::instance().refresh(QStringLiteral("p1"))));
        QVERIFY(state->modelLabel().isEmpty());
        clock.advance(180s);
        QVERIFY(!state->agent().thinking());
        WizardBusy::instance().unwatch(QStringLiteral("p1"));
    }

    // Once loaded, a failed reload leaves the columns and the questions as they were.
    void failedReloadKeepsTheColumns()
    {
        InterviewScreen screen(_project, {}, false, nullptr, nullptr, services());
        screen.resize(1280, 720);
        screen.show();
        QVERIFY(testenv::waitFor([&] { return screen.state()->state().has_value(); }, 10000));
        _platform.reply("GET", at("/interview"), 502, {});
        (void)testenv::awaitVoid(screen.state()->_load());
        QCOMPARE(screen.findChild<QStackedWidget *>()->currentIndex(), 2);
        QCOMPARE(screen.state()->state()->questions.size(), 1);
        QVERIFY(!screen.findChild<ErrorNotice *>(QStringLiteral("interview.error"))->isVisible());
    }

    // The tab closed while its load and a step retry are under way: the late replies change nothing.
    void closedDuringALoad()
    {
        _platform.reply("GET", at("/interview"), FakeReply::json(200, interview(Json::array())).withDelay(300));
        _platform.reply("POST", at("/interview/step"), FakeReply::json(200, Json::object()).withDelay(300));
        auto state = started();
        runDetached(state->retryStep(), "step retry");
        QVERIFY(_platform.waitForRequests("GET", at("/interview"), 1));
        state.reset();
        QVERIFY(_platform.waitForRequests("POST", at("/interview/step"), 1));
        QVERIFY(testenv::awaitVoid(testenv::pause(400)));
        QVERIFY(_snacks.isEmpty());
    }

    // A failed step retry tells the user in the snack bar, the columns staying.
    void failedRetryShowsItsText()
    {
        auto state = loaded();
        QVERIFY(state);
        _platform.reply("POST", at("/interview/step"), 500, R"({"detail": "Агент занят"})");
        (void)testenv::awaitVoid(state->retryStep());
        QCOMPARE(_snacks, QStringList{QStringLiteral("Агент занят")});
        QVERIFY(!state->agent().thinking());
    }

    // The screen at the project screen's narrowest and at a wide size, with a question of 5,000
    // characters among 300; the long column scrolls, changes its current question and takes a reload
    // within the frame budget.
    void layoutAndLongInterview()
    {
        Json questions = Json::array();
        questions.push_back(question("long", QString(QStringLiteral("Очень длинный вопрос ")).repeated(240).toUtf8().constData()));
        for (int i = 0; i < 299; ++i) {
            questions.push_back(question(QByteArray("q" + QByteArray::number(i)).constData(), "Как часто вы заказываете?",
                                         i % 3 == 0 ? "answered" : "open"));
            questions.back()["rationale"] = QString(QStringLiteral("От частоты зависит, нужен ли абонемент и как считать нагрузку. "))
                                                .repeated(4).toStdString();
        }
        quietPlatform(_platform, interview(questions, Json{{"coverage", {{"done", 3}, {"total", 4},
                                                                          {"topics", Json::array({Json{{"title", "Клиенты"}, {"covered", true}},
                                                                                                  Json{{"title", "Оплата"}}})}}},
                                                           {"digest", {{"needed", true}}}}));
        InterviewScreen screen(_project, [] {}, false, nullptr, nullptr, services());
        QVERIFY(testenv::waitFor([&] { return screen.state()->state().has_value(); }, 10000));
        QVERIFY(screen.questions()->rowsBuilt() < screen.questions()->rowsPlanned());
        LAYOUT_CHECK(&screen, QSize(900, 640), QStringLiteral("interview, narrow"));
        LAYOUT_CHECK(&screen, layoutcheck::windowSize, QStringLiteral("interview, wide"));
        screen.resize(layoutcheck::windowSize);
        screen.show();
        QScrollBar *bar = screen.questions()->verticalScrollBar();
        UiStallMeter meter;
        qint64 worst = 0;
        for (int step = 0; step < 400 && screen.questions()->rowsBuilt() < screen.questions()->rowsPlanned(); ++step) {
            meter.restart();
            bar->setValue(bar->maximum());
            QVERIFY(testenv::queuedRun());
            worst = std::max(worst, meter.longest());
        }
        QCOMPARE(screen.questions()->rowsBuilt(), screen.questions()->rowsPlanned());
        // Picking another question far down changes two rows, not the whole list.
        meter.restart();
        screen.state()->select(QStringLiteral("q200"));
        QVERIFY(testenv::queuedRun());
        worst = std::max(worst, meter.longest());
        QCOMPARE(screen.questions()->rowsBuilt(), screen.questions()->rowsPlanned());
        // A reload in which one question got its answer makes only the rows that changed.
        questions[2]["status"] = "answered";
        _platform.replyJson("GET", at("/interview"), 200, interview(questions));
        meter.restart();
        QVERIFY(testenv::awaitVoid(screen.state()->_load()));
        QVERIFY(testenv::queuedRun());
        worst = std::max(worst, meter.longest());
        QCOMPARE(screen.questions()->rowsBuilt(), screen.questions()->rowsPlanned());
        // A long rationale keeps to two lines.
        auto *why = screen.questions()->findChild<LinesLabel *>(QStringLiteral("interview.question.rationale"));
        QVERIFY(why);
        QVERIFY(why->text() != why->fullText());
        QVERIFY(why->text().count(QLatin1Char('\n')) <= 1);
        QVERIFY2(worst < stallBound(50), qPrintable(QStringLiteral("a scroll step or a pick took %1 ms").arg(worst)));
    }
};

TRELK_TEST_MAIN(TestInterviewScreen)
#include "test_interview_screen.moc"
