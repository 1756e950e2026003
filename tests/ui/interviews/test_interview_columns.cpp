// The interview tab's two columns on the fake platform: the current question, the sections and their
// counts, the buttons of a row, corrections and dismissals that post nothing or post as typed; the
// coverage, the digest, the platform's recordings fetched into the temporary folder, the queue card;
// and both columns under the layout check.
#include "core/app_settings.h"
#include "core/files.h"
#include "services/interviews/interview_audio.h"
#include "services/meetings/audio_playback.h"
#include "services/meetings/interview_recorder.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/interviews/interview_questions_panel.h"
#include "ui/interviews/interview_questions_rows.h"
#include "ui/interviews/interview_screen.h"
#include "ui/interviews/interview_screen_state.h"
#include "ui/interviews/interview_side_panel.h"
#include "ui/meetings/audio_player_bar.h"

#include "fake_platform.h"
#include "interview_fixture.h"
#include "layout_check.h"
#include "off_ui.h"
#include "queued_run.h"
#include "round_trip.h"
#include "screenshots.h"
#include "test_env.h"

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace interviewtest;

namespace {

// isVisibleTo() asks whether a label would show if root were shown. This works on a panel that was
// never put on screen, and still leaves out the labels of hidden cards and sections.
QStringList shownTexts(QWidget *root)
{
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            out << label->text();
    return out;
}

// Keys of extra are added or replace the defaults: "stt_state" comes on top, while a "created_at"
// of "вчера" takes the place of the readable date.
Json recording(const char *id, const char *kind, Json extra = Json::object())
{
    Json out{{"id", id}, {"kind", kind}, {"question", "Кто ваши клиенты?"}, {"created_at", "2026-03-07T09:05:00Z"}, {"duration_s", 61.7}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        out[it.key()] = it.value();
    return out;
}

// Takes only elided labels whose direct parent is a recording tile. Unlike shownTexts() it does
// not ask for visibility, so it also lists the tiles of a panel that is not shown.
QStringList tileLabels(QWidget *root)
{
    QStringList out;
    for (ElidedLabel *label : root->findChildren<ElidedLabel *>())
        if (label->parentWidget() && label->parentWidget()->objectName() == QLatin1String("interview.recording.open"))
            out << label->fullText();
    return out;
}

} // namespace

// The tests load an InterviewScreenState from the fake platform's replies, then either build a
// panel over it or call its actions directly. The dialogs are replaced by the callbacks of ui(),
// which take their answers from the fields below and note what was asked; what an action did is
// read from the platform's requests, the noted snack texts and the state. Replies have to be set
// before loaded(), because that is where the loading starts.
class TestInterviewColumns : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    TranscribeQueue *_queue = nullptr;
    QStringList _snacks;
    QList<std::pair<QString, bool>> _answerAsked;
    // What the replaced dialogs give back: no value stands for a cancelled dialog, while an empty
    // string is a confirmed empty text. The two lead to different results in dismissals().
    std::optional<QString> _editAnswer;
    std::optional<QString> _dismissAnswer;

    // No window opens through these callbacks. The answer dialog notes the question's id with the
    // attachment-only flag and reports that nothing was sent; the other two read their field at
    // the moment of the call, so a test may set it after loaded().
    InterviewScreenState::Ui ui()
    {
        InterviewScreenState::Ui out;
        out.snack = [this](QString text) { _snacks << text; };
        out.answer = [this](Question question, bool attachmentOnly) -> QCoro::Task<bool> {
            _answerAsked << std::pair(question.id, attachmentOnly);
            co_return false;
        };
        out.editAnswer = [this](Question) -> QCoro::Task<std::optional<QString>> { co_return _editAnswer; };
        out.dismissReason = [this](Question) -> QCoro::Task<std::optional<QString>> { co_return _dismissAnswer; };
        return out;
    }

    // Null when the interview or the recordings do not arrive within ten seconds, hence the check
    // after every call. The services are the program's global ones except for the queue, so the
    // state sees the jobs of this test's own queue.
    std::unique_ptr<InterviewScreenState> loaded()
    {
        InterviewScreenState::Services services = InterviewScreenState::Services::global();
        services.queue = _queue;
        auto state = std::make_unique<InterviewScreenState>(Project{.id = QStringLiteral("p1")}, ui(), services);
        state->start();
        if (!testenv::waitFor([&] { return state->state().has_value() && state->side().recordings().has_value(); }, 10000))
            return nullptr;
        return state;
    }

    // Four questions in all, one or more for each section except the one in processing: q1 open
    // and q2 asked give "Нужно задать (2)", a1 gives one answered and d1 one dismissed. The order
    // matters too, as tests take the first of the list to be q1.
    static Json threeQuestions()
    {
        Json answered = question("a1", "Как вы платите?", "answered");
        answered["answer_text"] = "Картой";
        answered["attachments"] = Json::array({Json{{"name", "чек.pdf"}, {"comment", "пример"}}});
        Json first = question("q1", "Кто ваши клиенты?");
        first["rationale"] = "От круга клиентов зависит, какие разделы нужны в каталоге, как считать доставку и чем привлекать "
                             "новых покупателей в первые месяцы работы магазина";
        return Json::array({first, question("q2", "Сколько заказов?", "asked"), answered,
                            question("d1", "Нужен ли курьер?", "dismissed")});
    }

    // Shown at a column's size with every row made.
    static bool shownWhole(InterviewQuestionsPanel &panel)
    {
        panel.resize(700, 700);
        panel.show();
        // The rows may still be coming in after show(), so the count built is awaited against the
        // count planned; a search made earlier could miss rows.
        return testenv::waitFor([&] { return panel.rowsBuilt() == panel.rowsPlanned(); }, 5000);
    }

    // Hidden rows are passed over, because findChildren() returns every child row, shown or not.
    // The result is empty when no visible row is marked current.
    QString current(InterviewQuestionsPanel &panel)
    {
        for (InterviewQuestionRow *row : panel.findChildren<InterviewQuestionRow *>())
            if (row->isVisibleTo(&panel) && row->property("current").toBool())
                return row->questionId();
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        QVERIFY(testenv::signedInTo(_platform));
        // Recorders are made by this factory from here on, so a test can start a recording without
        // a microphone.
        AudioRecorder::setFactory([] { return std::make_unique<ScriptedRecorder>(); });
    }

    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        _snacks.clear();
        _answerAsked.clear();
        // Every test gets an empty queue. The parent is only a fallback owner; cleanup() deletes
        // the queue itself, so jobs do not pile up over the class.
        _queue = new TranscribeQueue(this);
        // The default for tests that do not care. One that needs another interview calls
        // quietPlatform() again before loaded(), and the later replies take the place of these.
        quietPlatform(_platform, interview(threeQuestions()));
    }

    // The interview recorder is one instance for the whole program, so a recording started by
    // rowButtons() or layout() has to be stopped here, or the next test would begin in the middle
    // of it. The queue can be deleted now because the states that point to it are locals of the
    // tests and already gone.
    void cleanup()
    {
        (void)testenv::await(InterviewRecorder::instance().stop());
        delete _queue;
        _queue = nullptr;
    }

    // Without a choice the first question to ask is current; a tap makes another current; the sections
    // count what they list.
    void currentQuestionAndSections()
    {
        auto state = loaded();
        QVERIFY(state);
        InterviewQuestionsPanel panel(state.get());
        QVERIFY(shownWhole(panel));
        QCOMPARE(current(panel), QStringLiteral("q1"));
        const QStringList texts = shownTexts(&panel);
        QVERIFY(texts.contains(QStringLiteral("Нужно задать (2)")));
        QVERIFY(texts.contains(QStringLiteral("Отвечено (1)")));
        QVERIFY(texts.contains(QStringLiteral("Снято (1)")));
        // A section with nothing in it has no heading. The questions to ask are the exception:
        // allInProcessing() expects their heading with a count of 0.
        QVERIFY(!texts.contains(QStringLiteral("Ответ в обработке (0)")));

        InterviewQuestionRow *second = nullptr;
        for (InterviewQuestionRow *row : panel.findChildren<InterviewQuestionRow *>())
            if (row->questionId() == QLatin1String("q2"))
                second = row;
        QVERIFY(second);
        QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(state->selectedId(), QStringLiteral("q2"));
        // The state knows the choice at once, but the rows take it over in a queued call, so the
        // event loop has to turn before they are asked for the current one.
        QVERIFY(testenv::queuedRun());
        QCOMPARE(current(panel), QStringLiteral("q2"));
    }

    // Every open question in processing (on the platform's side here): the first count is 0 and there is
    // no no-pending card; the server's mark wins over the local queue.
    void allInProcessing()
    {
        Json questions = Json::array({question("q1", "Кто ваши клиенты?")});
        // The status stays "open"; this mark alone moves the question from the first section to
        // the one in processing, which makes the counts 0 and 1.
        questions[0]["transcribing"] = true;
        quietPlatform(_platform, interview(questions));
        auto state = loaded();
        QVERIFY(state);
        InterviewQuestionsPanel panel(state.get());
        QVERIFY(shownWhole(panel));
        const QStringList texts = shownTexts(&panel);
        QVERIFY(texts.contains(QStringLiteral("Нужно задать (0)")));
        QVERIFY(texts.contains(QStringLiteral("Ответ в обработке (1)")));
        // An answer on its way is not the same as nothing left to ask, so the card stays hidden
        // although the first count is 0.
        QVERIFY(!panel.findChild<QWidget *>(QStringLiteral("interview.no-pending"))->isVisibleTo(&panel));
        auto job = std::make_shared<TranscribeJob>();
        job->status = JobStatus::sending;
        // The job alone would give a line of its own for "sending", but the question carries the
        // platform's mark, and the line about the server is expected.
        QCOMPARE(interviewInFlightText(state->state()->questions.first(), job), QStringLiteral("ответ расшифровывается на сервере"));
    }

    void inFlightLines_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("line");
        QTest::newRow("queued") << int(JobStatus::queued) << 0.0 << false << QStringLiteral("ответ ждёт расшифровки");
        QTest::newRow("transcribing at 0") << int(JobStatus::transcribing) << 0.0 << false << QStringLiteral("ответ расшифровывается");
        // 0.425 is 42.5 %, shown as 43: the value is rounded, not cut. At exactly 0, in the row
        // above, the percentage is left out altogether.
        QTest::newRow("transcribing at 42.5 %") << int(JobStatus::transcribing) << 0.425 << false << QStringLiteral("ответ расшифровывается · 43%");
        QTest::newRow("server upload") << int(JobStatus::uploadingAudio) << 0.5 << true << QStringLiteral("запись отправляется на сервер · 50%");
        // Status and progress are the same as in the row above, so the server flag alone makes the
        // difference: a server job reports its upload with a percentage, a local one says that the
        // answer is with the agent and gives none.
        QTest::newRow("upload of a local answer") << int(JobStatus::uploadingAudio) << 0.5 << false << QStringLiteral("ответ у агента");
    }

    void inFlightLines()
    {
        QFETCH(int, status);
        QFETCH(double, progress);
        QFETCH(bool, server);
        QFETCH(QString, line);
        TranscribeJob job;
        job.status = JobStatus(status);
        job.progress = progress;
        job.server = server;
        QCOMPARE(interviewInFlightText(Question{}, std::make_shared<TranscribeJob>(job)), line);
        // A question may have neither a mark nor a job; null is accepted and gives the general
        // line about sending.
        QCOMPARE(interviewInFlightText(Question{}, nullptr), QStringLiteral("ответ отправляется"));
    }

    // While recording the rows lose the pencil and the note, the menu still offers the answer by hand;
    // the paper clip opens the full dialog, "Дослать файл" the attachment-only one.
    void rowButtons()
    {
        auto state = loaded();
        QVERIFY(state);
        InterviewQuestionsPanel panel(state.get());
        QVERIFY(shownWhole(panel));
        QVERIFY(panel.findChild<QToolButton *>(QStringLiteral("interview.answer-by-hand")));
        panel.findChild<QToolButton *>(QStringLiteral("interview.attach"))->click();
        // The click only starts the asking, which runs as a coroutine, so the noted call is waited
        // for. The flag is false here: the clip of a question still to be answered opens the
        // dialog with text and file.
        QVERIFY(testenv::waitFor([&] { return _answerAsked.size() == 1; }, 5000));
        QCOMPARE(_answerAsked.last(), std::pair(QStringLiteral("q1"), false));
        auto *answered = panel.findChild<InterviewAnsweredRow *>();
        // The attachment's line is looked for in the opened row; its name and comment are joined
        // by a dash.
        answered->setExpanded(true);
        QVERIFY(shownTexts(answered).contains(QStringLiteral("чек.pdf — пример")));
        answered->findChild<QPushButton *>(QStringLiteral("interview.answered.attach"))->click();
        QVERIFY(testenv::waitFor([&] { return _answerAsked.size() == 2; }, 5000));
        QCOMPARE(_answerAsked.last(), std::pair(QStringLiteral("a1"), true));
        // Rows made again, here for another current question, keep an opened answer open.
        state->select(QStringLiteral("q2"));
        QVERIFY(testenv::waitFor([&] { return panel.rowsBuilt() == panel.rowsPlanned(); }, 5000));
        QVERIFY(testenv::queuedRun());
        QCOMPARE(current(panel), QStringLiteral("q2"));
        QVERIFY(shownTexts(&panel).contains(QStringLiteral("Картой")));

        QVERIFY(testenv::awaitVoid(state->recording()._start()));
        // The start is awaited, but the rows react to it in queued calls; without this turn of the
        // loop they would still show their buttons from before the recording.
        QVERIFY(testenv::queuedRun());
        QVERIFY(state->recorder().recording());
        for (InterviewQuestionRow *row : panel.findChildren<InterviewQuestionRow *>())
            if (row->isVisibleTo(&panel))
                QVERIFY(!row->findChild<QToolButton *>(QStringLiteral("interview.answer-by-hand"))->isVisibleTo(row));
        QVERIFY(!shownTexts(&panel).join(QLatin1Char('\n')).contains(QStringLiteral("Интервью не идёт")));
        QMenu *menu = panel.findChild<QToolButton *>(QStringLiteral("interview.question.menu"))->menu();
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Вписать ответ вручную"));
        // With the pencil gone, this entry is the way left to type an answer during a recording,
        // so it has to reach the dialog and not just be listed.
        menu->actions().first()->trigger();
        QVERIFY(testenv::waitFor([&] { return _answerAsked.size() == 3; }, 5000));
    }

    // The saved answer is "Картой". Only a text that is neither empty nor equal to it is worth a
    // request; a cancelled dialog has no text at all.
    void corrections_data()
    {
        QTest::addColumn<std::optional<QString>>("typed");
        QTest::addColumn<bool>("posts");
        QTest::newRow("cancelled") << std::optional<QString>() << false;
        QTest::newRow("unchanged") << std::optional<QString>(QStringLiteral("Картой")) << false;
        QTest::newRow("emptied") << std::optional<QString>(QString()) << false;
        QTest::newRow("changed") << std::optional<QString>(QStringLiteral("Картой и наличными")) << true;
    }

    void corrections()
    {
        QFETCH(std::optional<QString>, typed);
        QFETCH(bool, posts);
        _platform.replyJson("POST", at("/interview/questions/a1/answer"), 200, Json::object());
        auto state = loaded();
        QVERIFY(state);
        _editAnswer = typed;
        QVERIFY(testenv::awaitVoid(state->_editAnswer(state->state()->answered().first())));
        // Requests that must not happen cannot be waited for, so a round trip to the platform
        // gives a late one the chance to arrive before the count is taken.
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_platform.requestCount("POST", at("/interview/questions/a1/answer")), posts ? 1 : 0);
        if (posts) {
            QCOMPARE(json::string(_platform.lastRequest("POST", at("/interview/questions/a1/answer")).json(), "text"), *typed);
            // A corrected answer gives the agent something new to work on, so it counts as
            // thinking right after the post; a dismissal, in dismissals(), does not.
            QVERIFY(state->agent().thinking());
            QCOMPARE(_snacks, QStringList{QStringLiteral("Исправленный ответ отправлен агенту")});
        }
    }

    // Unlike a correction, a dismissal may go without a text: the empty reason is posted, and only
    // the missing value, the row named after the cancel button, posts nothing. The reason is not
    // trimmed either, so " не про нас " has to arrive with both of its spaces.
    void dismissals_data()
    {
        QTest::addColumn<std::optional<QString>>("reason");
        QTest::newRow("an empty reason") << std::optional<QString>(QString());
        QTest::newRow("a reason as typed") << std::optional<QString>(QStringLiteral(" не про нас "));
        QTest::newRow("Отмена") << std::optional<QString>();
    }

    void dismissals()
    {
        QFETCH(std::optional<QString>, reason);
        _platform.replyJson("POST", at("/interview/questions/q1/dismiss"), 200, Json::object());
        auto state = loaded();
        QVERIFY(state);
        _dismissAnswer = reason;
        QVERIFY(testenv::awaitVoid(state->_dismiss(state->state()->questions.first())));
        QVERIFY(testenv::roundTrip(_platform));
        const QList<FakeRequest> sent = _platform.requests("POST", at("/interview/questions/q1/dismiss"));
        // The optional is asked whether it holds a value, not whether the text is empty, so the
        // first row expects one request too.
        QCOMPARE(sent.size(), reason ? 1 : 0);
        if (reason)
            QCOMPARE(json::string(sent.first().json(), "reason"), *reason);
        QVERIFY(!state->agent().thinking());
    }

    void failedActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("path");
        QTest::newRow("recording retry") << QStringLiteral("retry") << QStringLiteral("/interview/recordings/r1/retry");
        QTest::newRow("digest rebuild") << QStringLiteral("digest") << QStringLiteral("/interview/digest");
        QTest::newRow("scenario") << QStringLiteral("scenario") << QStringLiteral("/interview/scenario");
        QTest::newRow("dismissal") << QStringLiteral("dismiss") << QStringLiteral("/interview/questions/q1/dismiss");
    }

    // An action the platform refuses shows the platform's text in the snack bar, the columns staying.
    void failedActions()
    {
        QFETCH(QString, action);
        QFETCH(QString, path);
        // The temporary byte array lives to the end of the full expression, long enough for at(),
        // which copies the characters into a QString.
        _platform.reply("POST", at(path.toUtf8().constData()), 500, R"({"detail": "Платформа занята"})");
        auto state = loaded();
        QVERIFY(state);
        // Only the dismissal asks for a reason; without one it would count as cancelled and never
        // reach the platform's refusal.
        _dismissAnswer = QStringLiteral("не нужен");
        // Taken before the action, so the comparison at the end shows whether a refusal made the
        // tab load the interview again.
        const int loads = _platform.requestCount("GET", at("/interview"));
        if (action == QLatin1String("retry"))
            QVERIFY(testenv::awaitVoid(state->side().retryRecording(QStringLiteral("r1"))));
        else if (action == QLatin1String("digest"))
            QVERIFY(testenv::awaitVoid(state->side().rebuildDigest()));
        else if (action == QLatin1String("scenario"))
            QVERIFY(testenv::awaitVoid(state->side()._pickScenario(QStringLiteral("sc2"))));
        else
            QVERIFY(testenv::awaitVoid(state->_dismiss(state->state()->questions.first())));
        QCOMPARE(_platform.requestCount("POST", at(path.toUtf8().constData())), 1);
        // The whole list is compared, so the platform's text has to appear once and with no other
        // message beside it.
        QCOMPARE(_snacks, QStringList{QStringLiteral("Платформа занята")});
        QCOMPARE(_platform.requestCount("GET", at("/interview")), loads);
        QVERIFY(state->state().has_value());
    }

    void coverage_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("bar");
        // A total of 0 leaves no share to show, so the bar is hidden instead of standing at zero.
        QTest::newRow("no topics counted") << 0 << 0 << false;
        QTest::newRow("3 of 4") << 3 << 4 << true;
    }

    void coverage()
    {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(bool, bar);
        Json topics = Json::array();
        for (int i = 0; i < total; ++i)
            topics.push_back(Json{{"title", "Тема " + std::to_string(i)}, {"covered", i < done}});
        quietPlatform(_platform, interview(threeQuestions(), Json{{"coverage", {{"done", done}, {"total", total}, {"topics", topics}}}}));
        auto state = loaded();
        QVERIFY(state);
        InterviewSidePanel side(state.get(), nullptr, {}, false);
        auto *progress = side.findChild<QProgressBar *>(QStringLiteral("interview.coverage.bar"));
        QCOMPARE(progress->isVisibleTo(&side), bar);
        QCOMPARE(side.findChildren<QWidget *>(QStringLiteral("interview.topic")).size(), total);
        // Computed as a share, so it holds whatever scale the bar uses: 3 of 4 and 75 of 100 both
        // give 75. The condition also keeps the division away from the case without topics, where
        // the maximum might be 0.
        if (bar)
            QCOMPARE(100 * progress->value() / progress->maximum(), 75);
        QVERIFY(shownTexts(&side).contains(QStringLiteral("Ресторан")));
    }

    // The scenario already chosen posts nothing; another one posts and says so.
    void scenarioChoice()
    {
        quietPlatform(_platform, interview(threeQuestions(), Json{{"scenarios", Json::array({Json{{"id", "sc1"}, {"title", "Ресторан"}},
                                                                                          Json{{"id", "sc2"}, {"title", "Своё"}, {"workgroup_id", "w1"}}})}}));
        _platform.replyJson("POST", at("/interview/scenario"), 200, Json::object());
        auto state = loaded();
        QVERIFY(state);
        // "sc1" is the scenario of the session in the fixture's reply, so choosing it changes
        // nothing and must stay off the network.
        QVERIFY(testenv::awaitVoid(state->side()._pickScenario(QStringLiteral("sc1"))));
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_platform.requestCount("POST", at("/interview/scenario")), 0);
        QVERIFY(testenv::awaitVoid(state->side()._pickScenario(QStringLiteral("sc2"))));
        QCOMPARE(json::string(_platform.lastRequest("POST", at("/interview/scenario")).json(), "scenario_id"), QStringLiteral("sc2"));
        QCOMPARE(_snacks, QStringList{QStringLiteral("Сценарий обследования изменён")});
    }

    // The three flags are visibilities and follow different marks: the card needs "needed" or
    // "ready", its open button needs "ready", and the rebuild button goes away while "building" is
    // set. So with "ready" and "building" together the previous digest can still be opened, but
    // not rebuilt a second time.
    void digest_data()
    {
        QTest::addColumn<QByteArray>("digest");
        QTest::addColumn<bool>("card");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("rebuild");
        QTest::addColumn<QString>("line");
        QTest::newRow("neither needed nor ready") << QByteArray("{}") << false << false << true << QString();
        QTest::newRow("needed") << QByteArray(R"({"needed": true})") << true << false << true
                                << QStringLiteral("Ещё не собрана — соберётся, как только откроете интервью.");
        QTest::newRow("building") << QByteArray(R"({"needed": true, "building": true})") << true << false << false
                                  << QStringLiteral("Собирается: модель читает все материалы целиком — несколько минут. До этого ответы разбираются по всем материалам, медленнее.");
        QTest::newRow("ready and fresh") << QByteArray(R"({"ready": true, "fresh": true})") << true << true << true
                                         << QStringLiteral("Готова: ответы заказчика разбираются по ней за десятки секунд, а со всеми материалами разговор сверяется фоном.");
        QTest::newRow("ready, documents changed") << QByteArray(R"({"ready": true, "building": true})") << true << true << false
                                                  << QStringLiteral("Документы поменялись — собирается новая; пока ходы идут по прежней.");
    }

    void digest()
    {
        QFETCH(QByteArray, digest);
        QFETCH(bool, card);
        QFETCH(bool, open);
        QFETCH(bool, rebuild);
        QFETCH(QString, line);
        quietPlatform(_platform, interview(threeQuestions(), Json{{"digest", Json::parse(digest.toStdString())}}));
        auto state = loaded();
        QVERIFY(state);
        InterviewSidePanel side(state.get(), nullptr, {}, false);
        QWidget *box = side.findChild<QWidget *>(QStringLiteral("interview.digest"));
        QCOMPARE(box->isVisibleTo(&side), card);
        QCOMPARE(side.findChild<QPushButton *>(QStringLiteral("interview.digest.open"))->isVisibleTo(box), open);
        // Asked relative to the box and not to the panel. In the first row the box itself is
        // hidden, and the rebuild button still counts as visible within it, which is why that row
        // expects true.
        QCOMPARE(side.findChild<QPushButton *>(QStringLiteral("interview.digest.rebuild"))->isVisibleTo(box), rebuild);
        if (card)
            QCOMPARE(side.findChild<QLabel *>(QStringLiteral("interview.digest.text"))->text(), line);
    }

    // The platform's recordings in the temporary folder: a complete copy is played without a download; a
    // failed or cut download leaves nothing to play and the next try fetches again; an id that would
    // leave the folder is named by its hash.
    void recordingCopies()
    {
        const QString folder = InterviewAudio::folder();
        const Json first = recording("r1", "full");
        const QString file = QDir(folder).filePath(QStringLiteral("full-r1.wav"));
        // The folder is not the test's own, and a complete copy left there would be used without a
        // request, so the failures below would never be reached.
        testenv::offUi([file] { files::remove(file); });
        const QString download = at("/interview/recordings/r1/file");
        _platform.reply("GET", download, 500, {});
        QVERIFY(!testenv::await(InterviewAudio::path(QStringLiteral("p1"), first)).value());
        // The connection ends after 1000 of 8000 bytes. Such a piece must give no path, even
        // though the reply began with a 200.
        _platform.reply("GET", download, FakeReply(200, QByteArray(8000, '\x02')).cutAfter(1000));
        QVERIFY(!testenv::await(InterviewAudio::path(QStringLiteral("p1"), first)).value());
        // Neither name may remain: a piece under the final name would pass for a complete copy on
        // the next call, and a ".part" would be left lying in the folder.
        QVERIFY(testenv::offUi([file] { return files::kindOf(file) == files::Kind::Missing && files::kindOf(file + QStringLiteral(".part")) == files::Kind::Missing; }));
        _platform.reply("GET", download, 200, QByteArray(8000, '\x02'));
        QCOMPARE(testenv::await(InterviewAudio::path(QStringLiteral("p1"), first)).value(), std::optional<QString>(file));
        const int downloads = _platform.requestCount("GET", download);
        // The same path again with the request count unchanged: this time the copy on disk is
        // used.
        QCOMPARE(testenv::await(InterviewAudio::path(QStringLiteral("p1"), first)).value(), std::optional<QString>(file));
        QCOMPARE(_platform.requestCount("GET", download), downloads);

        // The id becomes part of a file name, so slashes and double dots must not survive in it;
        // the kind stays in front, which keeps the name recognisable.
        const QString name = InterviewAudio::fileName(recording("../../x", "answer"));
        QVERIFY(!name.contains(QLatin1Char('/')) && !name.contains(QStringLiteral("..")));
        QVERIFY(name.startsWith(QStringLiteral("answer-")));
        // In the address the id keeps its meaning and is only percent-encoded: "../../x" becomes
        // "..%2F..%2Fx", one segment of the path rather than three.
        _platform.reply("GET", at("/interview/recordings/..%2F..%2Fx/file"), 200, QByteArray(100, '\x03'));
        const std::optional<QString> odd = testenv::await(InterviewAudio::path(QStringLiteral("p1"), recording("../../x", "answer"))).value();
        QVERIFY(odd);
        QVERIFY(testenv::offUi([odd, folder] { return files::isWithin(*odd, folder); }));
    }

    // The recordings card: status rows for "failed" and "superseded", tiles with their dates, one with
    // a date that cannot be read; the queue card lists this project's jobs newest first.
    void recordingsAndQueueCards()
    {
        _platform.replyJson("GET", at("/interview/recordings"), 200,
                            Json{{"items", Json::array({recording("r1", "full", Json{{"stt_state", "failed"}, {"stt_error", "Модель недоступна"}}),
                                                        recording("r2", "answer", Json{{"stt_state", "superseded"}}),
                                                        recording("r3", "answer", Json{{"created_at", "вчера"}})})}});
        _platform.replyJson("POST", at("/interview/recordings/r1/retry"), 200, Json::object());
        auto state = loaded();
        QVERIFY(state);
        auto mine = std::make_shared<TranscribeJob>();
        mine->projectId = QStringLiteral("p1");
        mine->kind = JobKind::full;
        mine->file = QStringLiteral("/nonexistent/full.wav");
        mine->status = JobStatus::failed;
        // A copy of the job itself, not of the pointer: it shares the project and the missing file
        // with the first one, and changing its kind and status leaves that one alone.
        auto later = std::make_shared<TranscribeJob>(*mine);
        later->kind = JobKind::answer;
        later->questionTitle = QStringLiteral("Кто ваши клиенты?");
        later->status = JobStatus::transcribing;
        auto foreign = std::make_shared<TranscribeJob>(*mine);
        foreign->projectId = QStringLiteral("p9");
        _platform.reply("POST", at("/interview/recordings"), FakeReply(500).withDelay(5000));
        for (const TranscribeJobRef &job : {mine, later, foreign})
            _queue->enqueue(job);
        // Put in as mine, later, foreign. The list turns the order round and drops the job of
        // "p9", which leaves later, mine.
        QCOMPARE(state->projectJobs(), (QList<TranscribeJobRef>{later, mine}));
        TranscribeJob starting;
        starting.status = JobStatus::transcribing;
        // The queue card names a progress of 0 as "0%", whereas the line of a question, in
        // inFlightLines(), leaves a zero out.
        QCOMPARE(interviewJobText(starting), QStringLiteral("расшифровка 0%"));

        InterviewSidePanel side(state.get(), nullptr, {}, false);
        // Their files are missing, so the queue gives both up; then they take the states to look at.
        QVERIFY(testenv::waitFor([&] { return mine->status == JobStatus::failed && later->status == JobStatus::failed; }, 10000));
        later->status = JobStatus::transcribing;
        later->progress = 0;
        mine->status = JobStatus::failed;
        // The fields were set directly on the jobs, past the queue, so the panel is told to read
        // them again.
        side.refresh();
        // Newest first: the answer at 0 runs an indeterminate bar, the failed whole one has none.
        const QList<QProgressBar *> bars = side.findChildren<QProgressBar *>(QStringLiteral("interview.job.progress"));
        QCOMPARE(bars.size(), 2);
        QVERIFY(bars[0]->isVisibleTo(&side));
        // QProgressBar with both ends of its range at 0 shows a moving busy bar instead of a
        // share.
        QCOMPARE(bars[0]->maximum(), 0);
        QVERIFY(!bars[1]->isVisibleTo(&side));
        const QStringList texts = shownTexts(&side);
        QVERIFY(texts.contains(QStringLiteral("расшифровка 0%")));
        // The unreadable date of r3 becomes an empty text, so its tile ends right after the
        // separator; the tile itself is kept, since the recording can still be played.
        QCOMPARE(tileLabels(&side), (QStringList{QStringLiteral("Вся встреча · ") + interviewShortDate(QStringLiteral("2026-03-07T09:05:00Z")),
                                                 QStringLiteral("Ответ · ") + interviewShortDate(QStringLiteral("2026-03-07T09:05:00Z")),
                                                 QStringLiteral("Ответ · ")}));
        QVERIFY(texts.contains(QStringLiteral("Модель недоступна")));
        QVERIFY(texts.contains(QStringLiteral("Запись обработана. Сохранён ранее принятый ответ.")));
        // r2 and r3 are answers, r1 is the whole meeting. A superseded recording still counts as
        // an answer.
        QVERIFY(texts.contains(QStringLiteral("Ответы заказчика: 2")));
        // Only r1 has failed, so it alone offers another try.
        QCOMPARE(side.findChildren<QPushButton *>(QStringLiteral("interview.recording.retry")).size(), 1);
        QCOMPARE(interviewShortDate(QStringLiteral("вчера")), QString());
        // The expected text is worked out through local time, so the test holds in any time zone:
        // 09:05 UTC reads 12:05 where the clock is three hours ahead.
        QCOMPARE(interviewShortDate(QStringLiteral("2026-03-07T09:05:00Z")),
                 QDateTime(QDate(2026, 3, 7), QTime(9, 5), Qt::UTC).toLocalTime().toString(QStringLiteral("dd.MM HH:mm")));
        side.findChild<QPushButton *>(QStringLiteral("interview.recording.retry"))->click();
        QVERIFY(_platform.waitForRequests("POST", at("/interview/recordings/r1/retry"), 1));
    }

    // A tile whose download failed says so and can be tapped again; the next tap fetches and plays.
    void tileAfterAFailedDownload()
    {
        QStringList played;
        // The backend points to the local list above, so it is taken out again at the end of the
        // test, before that list goes.
        AudioPlayback::setBackend(std::make_unique<SilentPlayback>(&played));
        const QString file = QDir(InterviewAudio::folder()).filePath(QStringLiteral("full-r7.wav"));
        // A copy of r7 already in the folder would be played at the first tap, and the refused
        // download would not be seen.
        testenv::offUi([file] { files::remove(file); });
        const QString download = at("/interview/recordings/r7/file");
        _platform.replyJson("GET", at("/interview/recordings"), 200, Json{{"items", Json::array({recording("r7", "full")})}});
        _platform.reply("GET", download, 500, {});
        auto state = loaded();
        QVERIFY(state);
        InterviewSidePanel side(state.get(), nullptr, {}, false);
        side.resize(500, 700);
        side.show();
        // The cards made again for the shown window's palette are the ones to tap.
        QVERIFY(testenv::queuedRun());
        QWidget *box = nullptr;
        // Tiles from before the cards were made again may still be found as children, so the one
        // that is visible is picked.
        for (QWidget *shown : side.findChildren<QWidget *>(QStringLiteral("interview.recording.open")))
            if (shown->isVisibleTo(&side))
                box = shown;
        QVERIFY(box);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10));
        // Looked up anew at every poll, because the bar need not exist before the failure; until
        // then the lookup gives null and the wait goes on.
        const auto snack = [&] {
            auto *bar = side.findChild<QLabel *>(QStringLiteral("snackBar"));
            return bar && bar->text() == QStringLiteral("Запись не скачалась");
        };
        QVERIFY(testenv::waitFor(snack, 10000));
        // After the failure everything is as before the tap: the tile is there, no player was made
        // and nothing was played.
        QVERIFY(box->isVisible());
        QVERIFY(!side.findChild<AudioPlayerBar *>());
        QVERIFY(played.isEmpty());

        _platform.reply("GET", download, 200, QByteArray(4000, '\x02'));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(testenv::waitFor([&] { return !played.isEmpty(); }, 10000));
        QVERIFY(played.first().endsWith(QStringLiteral("trelk-helper-audio/full-r7.wav")));
        QVERIFY(side.findChild<AudioPlayerBar *>());
        // The player takes the place of the tile, so the same recording is not offered twice.
        QVERIFY(!box->isVisible());
        // One request for the failed tap and one for the repeated one; playing causes no further
        // download.
        QCOMPARE(_platform.requestCount("GET", download), 2);
        AudioPlayback::setBackend(nullptr);
    }

    // Both columns with every card, at the project screen's narrowest and a wide size, light and dark.
    void layout()
    {
        Json questions = threeQuestions();
        // threeQuestions() has nothing in processing; this question adds that section, with a text
        // long enough to wrap in the narrow window.
        Json heard = question("t1", "Как покупатели узнают о новых поступлениях и акциях, и какой канал связи с ними работает лучше "
                                    "всего: рассылка, мессенджер или звонок менеджера?");
        heard["transcribing"] = true;
        questions.push_back(heard);
        // The "agent" given here replaces the idle one of the fixture's reply, so the failed state
        // with its error is laid out as well.
        quietPlatform(_platform, interview(questions, Json{{"coverage", {{"done", 1}, {"total", 2},
                                                                                 {"topics", Json::array({Json{{"title", "Клиенты"}, {"covered", true}},
                                                                                                         Json{{"title", "Оплата и доставка"}}})}}},
                                                                  {"ready_for_requirements", true},
                                                                  {"digest", {{"ready", true}, {"audit", "running"}}},
                                                                  {"agent", {{"state", "failed"}, {"error", "таймаут модели"}}}}));
        // Set after quietPlatform(), which answers this address with an empty list; the other way
        // round the recordings card would have nothing to show.
        _platform.replyJson("GET", at("/interview/recordings"), 200,
                            Json{{"items", Json::array({recording("r1", "full", Json{{"stt_state", "failed"}, {"stt_error", "Модель недоступна"}}),
                                                        recording("r3", "answer")})}});
        InterviewScreenState::Services services = InterviewScreenState::Services::global();
        services.queue = _queue;
        InterviewScreen screen(Project{.id = QStringLiteral("p1")}, [] {}, false, nullptr, nullptr, services);
        // No start() is called here as in loaded(): the screen makes its own state and begins
        // loading by itself.
        QVERIFY(testenv::waitFor([&] { return screen.state()->state().has_value() && screen.state()->side().recordings(); }, 10000));
        QVERIFY(testenv::queuedRun());
        LAYOUT_CHECK(&screen, QSize(900, 640), QStringLiteral("interview columns, narrow"));
        LAYOUT_CHECK(&screen, layoutcheck::windowSize, QStringLiteral("interview columns, wide"));
        // The checks above work at sizes of their own, so the window gets its size back and is
        // shown before the rows are awaited.
        screen.resize(layoutcheck::windowSize);
        screen.show();
        QVERIFY(testenv::waitFor([&] { return screen.questions()->rowsBuilt() == screen.questions()->rowsPlanned(); }, 5000));
        // An opened answer makes its row higher and brings in the attachment line and its button,
        // so the narrow size is checked once more.
        screen.findChild<InterviewAnsweredRow *>()->setExpanded(true);
        LAYOUT_CHECK(&screen, QSize(900, 640), QStringLiteral("interview columns, an answer open"));
        screen.resize(layoutcheck::windowSize);
        screen.show();
        testshots::shoot(&screen, QStringLiteral("interview-columns"));
        // The whole recording has to be running before a question is asked in it, so the two steps
        // are awaited in this order; the queued run after them lets the columns take over the new
        // state.
        QVERIFY(testenv::awaitVoid(screen.state()->recording()._start()));
        QVERIFY(testenv::awaitVoid(screen.state()->recording()._askPressed()));
        QVERIFY(testenv::queuedRun());
        LAYOUT_CHECK(&screen, QSize(900, 640), QStringLiteral("interview columns while recording"));
        screen.resize(layoutcheck::windowSize);
        screen.show();
        testshots::shoot(&screen, QStringLiteral("interview-recording"));
    }
};

TRELK_TEST_MAIN(TestInterviewColumns)
#include "test_interview_columns.moc"
