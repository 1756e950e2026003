// The interview step of the "Экспресс" tab against the fake platform: the agent's line and its
// failure, the gaps with the clarification dialog, the matrix with its sources, the buttons by version
// and while an action runs, the basis, prompts and drafts lines, and the technical audit block from its
// out-of-date test to the decisions it sends; both at the window's size in both themes.
#include "core/app_settings.h"
#include "express_tab_fixture.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "services/express/action_journal.h"
#include "shown_widgets.h"
#include "queued_run.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/bounded_text_view.h"
#include "ui/common/navigator.h"
#include "ui/express/express_screen.h"
#include "ui/express/express_screen_state.h"
#include "ui/express/express_step_card.h"
#include "ui/common/error_notice.h"
#include "ui/wizard/zero_idea_card.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>

#include <memory>

namespace {

// The project id in this path has to match the one `shown()` gives its `Project`, because the fake
// platform answers by method and path. `zeroIdea()` also counts GET requests to this path to
// detect that the tab loaded again.
const QString interviewExpressPath = QStringLiteral("/api/projects/p1/express");

// Builds the state reply that the tests start from. The defaults describe a first version in its
// interview, and a test passes only what it varies, then adds keys such as `drafts`, `changes` or
// `zero_missing` to the returned object.
Json interviewState(Json interview, int number = 1, const char *versionState = "interview", const char *next = "interview")
{
    // `interview` is taken by value and moved in, so a caller can pass a temporary or keep its own
    // copy unchanged.
    return Json{{"version", {{"number", number}, {"state", versionState}}},
                {"versions", Json::array()},
                {"readiness", {{"step", next}}},
                {"interview", std::move(interview)},
                {"brief", {{"version", 3}, {"content_md", "## Бриф"}}}};
}

// Every visible label's text under the root, one per line.
QString shownTexts(QWidget *root)
{
    // The texts are joined into one string so that a test can look for a fragment with `contains`
    // without knowing which label carries it. The order is the one `findChildren` returns, so
    // tests should not read a screen position from it.
    QStringList texts;
    // `isVisibleTo(root)` asks whether the label would show if the root did, so collapsed or
    // hidden parts drop out while the result does not depend on the root being on screen.
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts << label->text();
    return texts.join(QLatin1Char('\n'));
}

// Two audit items that differ where the screen has to choose. `a1` has a known risk and a reason
// for its recommendation; `a2` has the risk "odd", which `auditDecisions()` expects to be shown as
// it stands, and no reason.
Json auditItems()
{
    // Both items share these options, so two items give four radio buttons. One option has only
    // pros and the other only cons, which exercises each line alone; effort "S" is expected as
    // "часы" and "XL" as "переписать компонент".
    Json options = Json::array({Json{{"id", "o1"}, {"title", "Оставить SMS"}, {"effort", "S"}, {"what", "Без изменений"}, {"pros", "дёшево"}},
                                Json{{"id", "o2"}, {"title", "Push через Firebase"}, {"effort", "XL"}, {"cons", "нужно приложение"}}});
    // The recommendations differ on purpose, `o1` for the first item and `o2` for the second, so a
    // form that simply preselected the first option of each item would fail the check of the
    // initial choices.
    return Json::array({Json{{"id", "a1"}, {"change", "Напоминания push-уведомлениями"}, {"risk", "high"}, {"impact", "бэкенд"}, {"options", options},
                             {"recommended", "o1"}, {"why", "приложения пока нет"}},
                        Json{{"id", "a2"}, {"change", "Вход по Госуслугам"}, {"risk", "odd"}, {"options", options}, {"recommended", "o2"}}});
}

// The state of version 2, whose next step is the audit. An empty object as `audit` stands for an
// audit that has not been run, and `lists` are the change lists the state holds now, to be
// compared with those the audit names.
Json iterationState(Json audit, Json lists)
{
    Json state = interviewState(Json::object(), 2, "interview", "audit");
    // The audit hangs under `version`, while the change lists sit at the top level of the state.
    // Both are needed to tell whether the audit still covers the current lists.
    state["version"]["tech_audit"] = std::move(audit);
    state["changes"] = Json{{"lists", std::move(lists)}};
    return state;
}

} // namespace

// Each test describes a state in JSON, has `shown()` load it into a real screen, finds widgets by
// object name, clicks, and then compares the request that reached the fake platform and the
// message left in the screen's state. The platform and the settings last for the whole run; the
// window and the navigator are new for each data row.
class TestExpressInterview : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Null until `initTestCase()` signs in. That function verifies it, and a failure there makes
    // QTest skip the tests.
    AppSettings *_settings = nullptr;
    // The window is declared before the navigator, which gets a raw pointer to it, so the implicit
    // destruction order is also navigator first, then window.
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;
    // Counts calls of the open-interview link. The link is replaced by a lambda in `shown()`, so a
    // click raises this number instead of leaving the tab.
    int _interviewOpened = 0;

    // Opens the tab on the given state and returns the screen once the interview step is built, or
    // null after ten seconds. Callers have to check the result with `QVERIFY` before using it.
    ExpressScreen *shown(const Json &state)
    {
        // The reply is registered before the screen exists, so the first load finds it whenever it
        // starts.
        _platform.replyJson("GET", interviewExpressPath, 200, state);
        auto *screen = new ExpressScreen(Project{.id = QStringLiteral("p1"), .name = QStringLiteral("Клиника"), .flow = QStringLiteral("express")},
                                         _navigator.get());
        // The links are set before the screen is pushed, so the step is never on show with a
        // button that does not count its clicks.
        ExpressTabLinks::Navigation navigation;
        navigation.openInterview = [this] { ++_interviewOpened; };
        screen->state()->links().setNavigation(std::move(navigation));
        _navigator->push(screen);
        // Loaded state alone is not enough: the step's widget must exist as well, since the tests
        // look up its children right after this returns.
        if (!QTest::qWaitFor([screen] { return screen->state()->state() && screen->findChild<QWidget *>(QStringLiteral("express.interview")); }, 10000))
            return nullptr;
        // Lets events already waiting in the queue run, so a test does not look up widgets in the
        // middle of a pending update.
        QCoreApplication::processEvents();
        return screen;
    }

    // Loads the state again and waits until the tab shows it.
    bool reloaded(ExpressScreen *screen, const Json &state)
    {
        // Takes the place of the reply that `shown()` registered for the same path, so the load
        // below receives the new state.
        _platform.replyJson("GET", interviewExpressPath, 200, state);
        // The generation is read before the load and must differ after it. A load that ends
        // without raising it counts as failed, otherwise a test would go on to check the old state
        // as if it were the new one.
        const int before = screen->state()->loads().generation();
        if (!testenv::awaitVoid(screen->state()->loads().load()) || screen->state()->loads().generation() == before)
            return false;
        // A finished load is not yet a redrawn tab, so queued work gets its turn before the caller
        // looks at widgets. Pointers to widgets found before the reload should be looked up again.
        return testenv::queuedRun();
    }

private Q_SLOTS:
    // User folders are isolated before the sign-in, so the settings written during the run land in
    // the test's own place and not in the profile of whoever runs it.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
    }

    // QTest calls this before each data row, so rows do not see each other's replies, requests or
    // clicks.
    void init()
    {
        // Replies are cleared first and the common ones for side calls added after; the other way
        // round the clearing would remove them too. Clearing the requests lets the tests wait for
        // a count starting at 1.
        _platform.clearReplies();
        _platform.clearRequests();
        expresstab::replySideCalls(_platform);
        // The journal is a process-wide instance that outlives a single test, so it is settled
        // here. `auditDecisionFails()` searches it for its own entry later.
        expresstab::resolveJournal();
        _interviewOpened = 0;
        _window = std::make_unique<QStackedWidget>();
        _window->resize(layoutcheck::windowSize);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
    }

    // The navigator goes first because it was built on a raw pointer to the window. QTest also
    // runs this after a failed test, so the early returns inside `QVERIFY` need no tidying of
    // their own.
    void cleanup()
    {
        _navigator.reset();
        _window.reset();
    }

    // The agent's line while it thinks, and its failure with the retry that posts the step.
    void agentLine_data()
    {
        // The agent's state travels as dumped JSON in a `QByteArray`, a type that test columns
        // accept without registering a metatype. The test parses it back.
        QTest::addColumn<QByteArray>("agent");
        QTest::addColumn<QString>("text");
        // 125 seconds are 2 × 60 + 5, hence "2 мин 5 с".
        QTest::newRow("stage and elapsed") << json::dump(Json{{"state", "thinking"}, {"stage_title", "Читаю ответы"}, {"elapsed", 125}})
                                           << "Читаю ответы · прошло 2 мин 5 с.";
        // 59 seconds stay below a minute, so the minutes are written as 0 and not left out. The
        // slow flag appends its sentence after the elapsed time.
        QTest::newRow("slow") << json::dump(Json{{"state", "thinking"}, {"stage_title", "Читаю ответы"}, {"elapsed", 59}, {"slow", true}})
                              << "Читаю ответы · прошло 0 мин 59 с. Это дольше обычного. Ответы сохранены, можно добавить уточнение.";
        // Without a stage title the generic sentence replaces the whole line: neither the 300
        // seconds nor the slow flag shows up in it.
        QTest::newRow("no stage title, slow adds nothing") << json::dump(Json{{"state", "thinking"}, {"elapsed", 300}, {"slow", true}})
                                                           << "Агент разбирает материалы и готовит следующие вопросы…";
        QTest::newRow("failed") << json::dump(Json{{"state", "failed"}, {"error", "лимит модели"}}) << "Агент интервью остановился: лимит модели";
        QTest::newRow("failed without a text") << json::dump(Json{{"state", "failed"}}) << "Агент интервью остановился: неизвестная ошибка";
    }
    void agentLine()
    {
        QFETCH(QByteArray, agent);
        QFETCH(QString, text);
        // The parse result is dereferenced without a check because the bytes come straight from
        // `json::dump` in the data function.
        const Json agentJson = *json::parse(agent);
        // A total of 9.7 is expected as "9", so a fractional count is cut and not rounded to 10.
        // The empty `session_id` matters further down, where the retry is posted.
        ExpressScreen *screen = shown(interviewState(Json{{"agent", agentJson}, {"session_id", ""}, {"done", 2}, {"total", 9.7}}));
        QVERIFY(screen);
        const bool failed = json::string(agentJson, "state") == QLatin1String("failed");
        // Thinking and failed lines have different object names, so finding the label under the
        // right name already proves which of the two is shown.
        QLabel *line = testui::shownChild<QLabel>(screen, failed ? QStringLiteral("express.interview.failed") : QStringLiteral("express.interview.agent"));
        QVERIFY(line);
        QCOMPARE(line->text(), text);
        QCOMPARE(testui::shownChild<QLabel>(screen, QStringLiteral("express.interview.summary"))->text(), QString("Темы: 2 из 9"));
        // `shownChild` gives a null pointer when there is no such widget on show, so turning it
        // into a bool checks presence in both directions: the retry button must be there after a
        // failure and absent while the agent thinks.
        QCOMPARE(bool(testui::shownChild<QPushButton>(screen, QStringLiteral("express.interview.retry"))), failed);
        if (!failed)
            return;
        _platform.replyJson("POST", "/api/projects/p1/interview/step", 200, Json::object());
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.interview.retry"))->click();
        QVERIFY(_platform.waitForRequests("POST", "/api/projects/p1/interview/step", 1));
        // An empty session posts the step without the query.
        QVERIFY(_platform.lastRequest("POST", "/api/projects/p1/interview/step").rawQuery.isEmpty());
        // The message is set only once the reply has been handled, which is later than the moment
        // the request was seen, so it is awaited and not compared at once.
        QTRY_COMPARE(screen->state()->operations().success(), QString("Агент продолжил интервью"));
    }

    // No open questions but topics missing: the gaps banner and the clarification row, whose dialog
    // posts the trimmed text to the session; thinking or without a session there is neither.
    void gaps_data()
    {
        // `banner`, `clarify` and `reread` are separate columns because they follow different
        // conditions: the banner needs an agent that is not thinking, clarifying also needs a
        // session, and rereading is not offered while the agent waits.
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("session");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<bool>("clarify");
        QTest::addColumn<bool>("reread");
        QTest::newRow("idle") << "idle" << "s-1" << true << true << true;
        QTest::newRow("waiting: no rereading") << "waiting" << "s-1" << true << true << false;
        QTest::newRow("thinking") << "thinking" << "s-1" << false << false << false;
        // The banner stays without a session since the topics are still missing, but both buttons
        // go.
        QTest::newRow("no session") << "idle" << "" << true << false << false;
    }
    void gaps()
    {
        QFETCH(QString, agent);
        QFETCH(QString, session);
        QFETCH(bool, banner);
        QFETCH(bool, clarify);
        QFETCH(bool, reread);
        // `open_questions` is 0 and two topics are missing in all four rows, so whatever differs
        // on the screen comes from the agent's state or the session.
        ExpressScreen *screen = shown(interviewState(Json{{"agent", {{"state", agent.toStdString()}}},
                                                          {"session_id", session.toStdString()},
                                                          {"open_questions", 0},
                                                          {"missing_for_design", {"Напоминания", "Права"}}}));
        QVERIFY(screen);
        QLabel *gapsBanner = testui::shownChild<QLabel>(screen, QStringLiteral("express.interview.gaps"));
        QCOMPARE(bool(gapsBanner), banner);
        // The guard is for the thinking row, where the comparison above has already accepted a
        // null banner.
        if (gapsBanner)
            QCOMPARE(gapsBanner->text(), QString("Открытых вопросов нет, но для прототипа ещё нужны: Напоминания, Права. Добавьте уточнение по этим "
                                                 "темам или попросите агента перечитать ответы."));
        QCOMPARE(bool(testui::shownChild<QPushButton>(screen, QStringLiteral("express.interview.clarify"))), clarify);
        QCOMPARE(bool(testui::shownChild<QPushButton>(screen, QStringLiteral("express.interview.reread"))), reread);
        if (!clarify)
            return;
        _platform.replyJson("POST", "/api/projects/p1/interview/messages", 200, Json::object());
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.interview.clarify"))->click();
        // The click may return before the dialog is up, so the test waits for it and then looks it
        // up again to keep the pointer.
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("express.interview.clarify")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("express.interview.clarify"));
        auto *field = dialog->findChild<QPlainTextEdit *>(QStringLiteral("express.interview.clarify.text"));
        QCOMPARE(field->placeholderText(), QString("Что удалось уточнить: Напоминания, Права"));
        // Measured at the size the dialog itself asks for, since it is not bound to the window's
        // size like the tab.
        LAYOUT_CHECK(dialog, dialog->sizeHint(), QStringLiteral("clarification dialog"));
        // The spaces and the line break around the text must be gone from the request, while the
        // dash and the spaces inside it stay.
        field->setPlainText(QStringLiteral("  Напоминания — за сутки и за два часа.  \n"));
        dialog->findChild<QPushButton *>(QStringLiteral("express.interview.clarify.save"))->click();
        QVERIFY(_platform.waitForRequests("POST", "/api/projects/p1/interview/messages", 1));
        // The session travels as the `interview` query item and the text in the body, so the two
        // are checked in different places.
        const FakeRequest posted = _platform.lastRequest("POST", "/api/projects/p1/interview/messages");
        QCOMPARE(json::string(posted.json(), "text"), QString("Напоминания — за сутки и за два часа."));
        QCOMPARE(posted.query().queryItemValue("interview"), QString("s-1"));
        QTRY_COMPARE(screen->state()->operations().success(), QString("Уточнение сохранено в интервью"));
    }

    // All ten rows from a matrix that only knows the goal; a turn source opens in a dialog, a
    // malformed one leaves its error on the screen and opens none.
    void matrixAndSources()
    {
        const std::string turn = "6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b";
        // Each entry covers a fallback: "users" has a state the screen does not know and is
        // expected as "Открыто", just like "Приёмка", which the matrix leaves out altogether. The
        // source "turn:short" has the right prefix but not the form of an id.
        ExpressScreen *screen = shown(interviewState(Json{{"matrix", {{"goal", {{"state", "confirmed"}, {"value", "Запись без звонка"}, {"source", "turn:" + turn}}},
                                                                      {"users", {{"state", "strange"}, {"source", "turn:short"}}}}}}));
        QVERIFY(screen);
        // The matrix starts collapsed, so no row is on show until the toggle is clicked.
        QVERIFY(!testui::shownChild<QWidget>(screen, QStringLiteral("express.interview.matrix.row")));
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.interview.matrix.toggle"))->click();
        QTRY_COMPARE(screen->findChildren<QWidget *>(QStringLiteral("express.interview.matrix.row")).size(), 10);
        const QString texts = shownTexts(testui::shownChild<QWidget>(screen, QStringLiteral("express.interview.matrix")));
        for (const char *row : {"Цель и эффект · Подтверждено", "Пользователи · Открыто", "Приёмка · Открыто", "Запись без звонка"})
            QVERIFY2(texts.contains(QString::fromUtf8(row)), row);
        // A button appears for each of the two entries that name a source, the malformed one
        // included: the reference is judged on click, not while drawing. The goal's button comes
        // first and the malformed one last, which the clicks below rely on.
        QCOMPARE(screen->findChildren<QPushButton *>(QStringLiteral("express.interview.source")).size(), 2);

        // The reply is bound to the full id in the path, so the author and the text can reach the
        // dialog only if the id was cut out of "turn:…" correctly.
        _platform.replyJson("GET", QString::fromStdString("/api/projects/p1/interview/turns/" + turn), 200,
                            Json{{"author", "Анна"}, {"text", "Регистратура не успевает брать трубку."}});
        screen->findChildren<QPushButton *>(QStringLiteral("express.interview.source")).first()->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("express.interview.source")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("express.interview.source"));
        QCOMPARE(dialog->windowTitle(), QString("Анна"));
        QCOMPARE(dialog->findChild<BoundedTextView *>(QStringLiteral("express.interview.source.text"))->text(), QString("Регистратура не успевает брать трубку."));
        dialog->findChild<QPushButton *>(QStringLiteral("express.interview.source.close"))->click();
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("express.interview.source")));

        // The number of requests is taken before the click and compared after the error has
        // appeared, which shows that the malformed reference was refused without asking the
        // platform.
        const int sent = int(_platform.requests().size());
        screen->findChildren<QPushButton *>(QStringLiteral("express.interview.source")).last()->click();
        // Waiting for the error comes first; checking for the missing dialog straight after the
        // click could pass just because nothing had happened yet.
        QTRY_COMPARE(screen->state()->error(), QString("Неизвестная ссылка на источник."));
        QVERIFY(!testui::shownDialog(QStringLiteral("express.interview.source")));
        QCOMPARE(int(_platform.requests().size()), sent);
    }

    // The buttons by version: the change list only for a later version in its interview, the
    // open-interview button filled for the first one.
    void buttons_data()
    {
        // The third row separates the two conditions: version 2 keeps its "Интервью по правкам"
        // label while building, but loses the change list button.
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("versionState");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<QString>("open");
        QTest::newRow("first version") << 1 << "interview" << false << "Открыть интервью";
        QTest::newRow("iteration in its interview") << 2 << "interview" << true << "Интервью по правкам";
        QTest::newRow("iteration building") << 2 << "building" << false << "Интервью по правкам";
    }
    void buttons()
    {
        QFETCH(int, number);
        QFETCH(QString, versionState);
        QFETCH(bool, changes);
        QFETCH(QString, open);
        // The bytes from `toUtf8()` live until the end of this full expression, long enough for
        // `interviewState` to copy them into the JSON. Storing the pointer in a variable first
        // would leave it dangling.
        ExpressScreen *screen = shown(interviewState(Json::object(), number, versionState.toUtf8().constData()));
        QVERIFY(screen);
        QCOMPARE(bool(testui::shownChild<QPushButton>(screen, QStringLiteral("express.interview.changes"))), changes);
        auto *opening = testui::shownChild<QPushButton>(screen, QStringLiteral("express.interview.open"));
        QCOMPARE(opening->text(), open);
        // The comparison works both ways: the first version must have the filled variant and a
        // later one must not.
        QCOMPARE(opening->property("variant").toString() == QLatin1String("filled"), number == 1);
        opening->click();
        // Compared at once without waiting, so the click has to reach the link synchronously.
        QCOMPARE(_interviewOpened, 1);
    }

    // While an action runs every action button is disabled but the open-interview one, and the running
    // one turns; the brief is rebuilt with an empty text and the drafts are asked for.
    void whileAnActionRuns()
    {
        // A failed agent is used here because its retry button has to be on the screen to be
        // checked as disabled.
        ExpressScreen *screen = shown(interviewState(Json{{"agent", {{"state", "failed"}}}, {"session_id", "s-1"}}));
        QVERIFY(screen);
        // The delayed reply keeps the action running long enough for the checks of the disabled
        // buttons. Without it the action could end before they look.
        _platform.reply("POST", "/api/projects/p1/express/brief", FakeReply::json(200, Json::object()).withDelay(400));
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.brief.rebuild"))->click();
        QTRY_COMPARE(screen->state()->operations().busy(), QString("brief"));
        // Becoming busy and redrawing the buttons are separate moments, so one button is awaited
        // first; after that the loop can check the rest without waiting.
        QTRY_VERIFY(!testui::shownChild<QPushButton>(screen, QStringLiteral("express.brief.drafts"))->isEnabled());
        for (const char *name : {"express.brief.rebuild", "express.brief.drafts", "express.interview.retry"})
            QVERIFY2(!testui::shownChild<QPushButton>(screen, QString::fromLatin1(name))->isEnabled(), name);
        // This button only navigates and sends nothing, so a running action does not block it.
        QVERIFY(testui::shownChild<QPushButton>(screen, QStringLiteral("express.interview.open"))->isEnabled());
        QVERIFY(_platform.waitForRequests("POST", "/api/projects/p1/express/brief", 1));
        // The whole body is compared, so an extra field would fail the test as well as a wrong
        // text.
        QVERIFY(_platform.lastRequest("POST", "/api/projects/p1/express/brief").json() == (Json{{"content_md", ""}}));
        QTRY_COMPARE(screen->state()->operations().success(), QString("Бриф пересобирается по интервью — появится справа"));
        // The button is looked up anew on each try and tested for null first, so a try that finds
        // none simply counts as not ready yet.
        QTRY_VERIFY(testui::shownChild<QPushButton>(screen, QStringLiteral("express.brief.drafts"))
                    && testui::shownChild<QPushButton>(screen, QStringLiteral("express.brief.drafts"))->isEnabled());
        _platform.replyJson("POST", "/api/projects/p1/express/drafts", 200, Json::object());
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.brief.drafts"))->click();
        QVERIFY(_platform.waitForRequests("POST", "/api/projects/p1/express/drafts", 1));
        QTRY_COMPARE(screen->state()->operations().success(), QString("BRD, FRS и SRS собираются черновиками — во «Файлах», папка «Экспресс»"));
    }

    // The summary, the basis with its verdict, the prompts in their order and the drafts line.
    void linesOfTheBrief_data()
    {
        QTest::addColumn<QByteArray>("basis");
        QTest::addColumn<QString>("verdict");
        // The third item has a blank value and the verdict is still positive: only "goal" and
        // "operation" decide it, and other items are merely listed.
        QTest::newRow("essentials known")
            << json::dump(Json{{"tracked", true}, {"items", {Json{{"key", "goal"}, {"title", "Цель"}, {"value", "запись"}},
                                                             Json{{"key", "operation"}, {"title", "Процесс"}, {"value", "звонок"}},
                                                             Json{{"key", "other"}, {"title", "Метрики"}, {"value", " "}}}}})
            << "Цель и текущий процесс выяснены: бриф опирается на них, а не на гипотезу.";
        // Two spaces count as no value, so the process is unknown and the verdict turns into the
        // warning.
        QTest::newRow("the process unknown")
            << json::dump(Json{{"tracked", true}, {"items", {Json{{"key", "goal"}, {"title", "Цель"}, {"value", "запись"}},
                                                             Json{{"key", "operation"}, {"title", "Процесс"}, {"value", "  "}}}}})
            << "Без цели и текущего процесса бриф будет гипотезой — выясните их в интервью.";
        // With `tracked` false there is no verdict line, which the empty string stands for.
        QTest::newRow("not tracked") << json::dump(Json{{"tracked", false}, {"items", {Json{{"key", "goal"}, {"title", "Цель"}}}}}) << QString();
    }
    void linesOfTheBrief()
    {
        QFETCH(QByteArray, basis);
        QFETCH(QString, verdict);
        // The odd values have a purpose: 2.9 open questions are expected as 2, the prompts come
        // with the brief before the interview and an unrelated key between them, and the brief's
        // title is a blank that must not appear in quotes.
        Json state = interviewState(Json{{"basis", *json::parse(basis)},
                                         {"done", 3},
                                         {"total", 5},
                                         {"open_questions", 2.9},
                                         {"ready_for_design", true},
                                         {"topics", {Json{{"title", "Цель"}, {"covered", true}}, Json{{"title", "Права"}}}},
                                         {"prompts", {Json{{"key", "express.brief"}, {"number", 3}, {"title", " "}}, Json{{"key", "other"}, {"number", 1}},
                                                      Json{{"key", "interview.express"}, {"number", 7}, {"title", "Экспресс"}}}}});
        // One draft in each form: being built, failed, and finished with a version number. The
        // expected line keeps this order.
        state["drafts"] = Json::array({Json{{"type", "brd"}, {"building", true}}, Json{{"type", "frs"}, {"failed", true}}, Json{{"type", "srs"}, {"version", 4}}});
        state["version"]["brief_operation"] = Json{{"state", "failed"}, {"reason", "модель не ответила"}};
        ExpressScreen *screen = shown(state);
        QVERIFY(screen);
        QCOMPARE(testui::shownChild<QLabel>(screen, QStringLiteral("express.interview.summary"))->text(),
                 QString("Темы: 3 из 5 · вопросов ждут ответа: 2 · для макета хватает"));
        QLabel *verdictLine = testui::shownChild<QLabel>(screen, QStringLiteral("express.interview.basis.verdict"));
        // A missing label is turned into an empty string, so one comparison covers both the text
        // and the absence of the line.
        QCOMPARE(verdictLine ? verdictLine->text() : QString(), verdict);
        if (!verdict.isEmpty()) {
            // In both rows with a verdict the first item has a value and the last one is blank, so
            // the ends of the list show the tick with its value and the dash with its hint.
            const QList<QLabel *> items = screen->findChildren<QLabel *>(QStringLiteral("express.interview.basis.item"));
            QCOMPARE(items.first()->text(), QString("Цель ✓"));
            QCOMPARE(items.first()->toolTip(), QString("запись"));
            QCOMPARE(items.last()->text().endsWith(QString("—")), true);
            QCOMPARE(items.last()->toolTip(), QString("ещё не выяснено"));
        }
        QCOMPARE(testui::shownChild<QLabel>(screen, QStringLiteral("express.interview.prompts"))->text(), QString("Промпты: интервью v7 «Экспресс» · бриф v3"));
        QCOMPARE(testui::shownChild<QLabel>(screen, QStringLiteral("express.interview.drafts"))->text(), QString("BRD: собирается · FRS: не собрался · SRS: v4"));
        QCOMPARE(testui::shownChild<QLabel>(screen, QStringLiteral("express.interview.brief-failed"))->text(), QString("Не удалось собрать бриф. модель не ответила"));
        // The second topic has no `covered` key at all, so a missing flag has to read as not
        // covered.
        const QList<QWidget *> topics = screen->findChildren<QWidget *>(QStringLiteral("express.interview.topic"));
        QCOMPARE(topics.size(), 2);
        QCOMPARE(topics.first()->toolTip(), QString("Тему обсудили"));
        QCOMPARE(topics.last()->toolTip(), QString("Тема ещё не закрыта"));
    }

    // The audit block by state: absent, to run, out of date, running, failed or without changes.
    void auditStates_data()
    {
        // An empty `text` means that the whole block is absent, an empty `run` that the block has
        // no run button.
        QTest::addColumn<QByteArray>("audit");
        QTest::addColumn<QByteArray>("lists");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("run");
        const Json one = Json::array({Json{{"id", "a"}}});
        const Json three = Json::array({Json{{"id", "a"}}, Json{{"id", "b"}}, Json{{"id", "c"}}});
        // An empty audit object together with no lists leaves nothing to audit, so the block is
        // not drawn.
        QTest::newRow("neither audit nor lists") << json::dump(Json::object()) << json::dump(Json::array()) << QString() << QString();
        QTest::newRow("a list without an audit") << json::dump(Json::object()) << json::dump(one) << "Список правок ещё не прошёл технический аудит."
                                                 << "Провести аудит";
        // The audit names a and b while the state now holds a, b and c, so c was never audited and
        // the audit is out of date.
        QTest::newRow("a list came after the audit")
            << json::dump(Json{{"state", "ready"}, {"lists", {"a", "b"}}}) << json::dump(three)
            << "После аудита пришёл новый список правок — проведите аудит заново." << "Провести аудит заново";
        // Here the audit names a and b but only a is left. The same message is expected, so the
        // comparison has to notice a removed list as well as an added one.
        QTest::newRow("a list went away") << json::dump(Json{{"state", "ready"}, {"lists", {"a", "b"}}}) << json::dump(one)
                                          << "После аудита пришёл новый список правок — проведите аудит заново." << "Провести аудит заново";
        // The state holds three lists that this audit does not name, yet the running text wins
        // over the out-of-date one, and there is no button to start a second run.
        QTest::newRow("running") << json::dump(Json{{"state", "running"}}) << json::dump(three)
                                 << "Архитектор ищет правки, которые меняют состав, стек или платформы, и готовит варианты с ценой. Обычно 1–2 минуты." << QString();
        QTest::newRow("failed") << json::dump(Json{{"state", "failed"}, {"lists", {"a"}}, {"error", "таймаут"}}) << json::dump(one) << "Аудит не прошёл: таймаут"
                                << "Провести аудит заново";
        // The lists match and the audit has no items, so it is finished without architectural
        // changes. The summary follows the fixed sentence, and a new run is still offered.
        QTest::newRow("no architectural changes") << json::dump(Json{{"state", "ready"}, {"lists", {"a"}}, {"summary", "Всё в рамках стека."}})
                                                  << json::dump(one) << "Архитектурных правок нет — правки идут обычным порядком. Всё в рамках стека."
                                                  << "Провести аудит заново";
    }
    void auditStates()
    {
        QFETCH(QByteArray, audit);
        QFETCH(QByteArray, lists);
        QFETCH(QString, text);
        QFETCH(QString, run);
        ExpressScreen *screen = shown(iterationState(*json::parse(audit), *json::parse(lists)));
        QVERIFY(screen);
        QWidget *block = testui::shownChild<QWidget>(screen, QStringLiteral("express.audit"));
        QCOMPARE(bool(block), !text.isEmpty());
        if (!block)
            return;
        // The block holds other labels too, so the text is searched for and not compared; on
        // failure the message prints what was really shown.
        QVERIFY2(shownTexts(block).contains(text), qPrintable(shownTexts(block)));
        auto *runButton = testui::shownChild<QPushButton>(block, QStringLiteral("express.audit.run"));
        QCOMPARE(runButton ? runButton->text() : QString(), run);
        if (!runButton)
            return;
        // The 2 in the path is the version number set by `iterationState`, so the request must
        // address the version on the screen.
        _platform.replyJson("POST", "/api/projects/p1/express/versions/2/audit", 200, Json::object());
        runButton->click();
        QVERIFY(_platform.waitForRequests("POST", "/api/projects/p1/express/versions/2/audit", 1));
        QTRY_COMPARE(screen->state()->operations().success(), QString("Технический аудит запущен — итог появится здесь"));
    }

    // A finished audit starts at the recommended options; a choice the user makes survives a reload
    // with the same times and is sent with every item's choice; an accepted decision shows read-only
    // until "Изменить решения", and newly accepted decisions reset the form.
    void auditDecisions()
    {
        // The audit names the same list "a" as the state below, otherwise the block would ask for
        // a new audit instead of offering the options. `audit` stays a variable because the later
        // steps change it and load it again.
        Json audit{{"state", "ready"}, {"lists", {"a"}}, {"items", auditItems()}, {"done_at", "t1"}, {"question_ids", {"q1", "q2"}}};
        const Json lists = Json::array({Json{{"id", "a"}}});
        ExpressScreen *screen = shown(iterationState(audit, lists));
        QVERIFY(screen);
        QWidget *block = testui::shownChild<QWidget>(screen, QStringLiteral("express.audit"));
        const QString texts = shownTexts(block);
        for (const char *line : {"Правки меняют архитектуру — выберите вариант по каждой. Пока решения нет, сборка закрыта.", "риск высокий", "odd",
                                 "Оставить SMS · часы · рекомендуем", "Push через Firebase · переписать компонент", "Без изменений\nПлюсы: дёшево",
                                 "Минусы: нужно приложение", "Почему рекомендуем: приложения пока нет",
                                 "Вопросы заказчику о цели: 2 — они в интервью версии, у каждого умолчание. Ответы — повод провести аудит заново."})
            QVERIFY2(texts.contains(QString::fromUtf8(line)), line);
        // Nothing has been clicked yet, so these choices come from the `recommended` field of each
        // item.
        QCOMPARE(screen->state()->marks().auditChoices(), (QHash<QString, QString>{{"a1", "o1"}, {"a2", "o2"}}));
        // This button leads to the same link as the open-interview button, so the same counter
        // shows the click.
        testui::shownChild<QPushButton>(block, QStringLiteral("express.audit.to-questions"))->click();
        QCOMPARE(_interviewOpened, 1);

        // The user picks the other option of the first item; a reload with the same times keeps it.
        QList<QRadioButton *> radios = block->findChildren<QRadioButton *>(QStringLiteral("express.audit.choice"));
        // Two items with two options each give four radios in item order, so index 1 is the second
        // option of the first item, `o2` of `a1`.
        QCOMPARE(radios.size(), 4);
        radios[1]->click();
        QCOMPARE(screen->state()->marks().auditChoices().value("a1"), QString("o2"));
        // The state is the same down to `done_at`, so the loaded audit must not put the
        // recommended `o1` back over the user's `o2`.
        QVERIFY(reloaded(screen, iterationState(audit, lists)));
        QCOMPARE(screen->state()->marks().auditChoices().value("a1"), QString("o2"));
        // Searched from the screen and not from `block`, because a redraw may have replaced the
        // block found before the reload.
        QTRY_VERIFY(testui::shownChild<QPushButton>(screen, QStringLiteral("express.audit.decide")));
        _platform.replyJson("POST", "/api/projects/p1/express/versions/2/audit/decide", 200, Json::object());
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.audit.decide"))->click();
        QVERIFY(_platform.waitForRequests("POST", "/api/projects/p1/express/versions/2/audit/decide", 1));
        // `a2` was never touched and is sent all the same with its recommended option, so the
        // platform gets a complete set of decisions.
        QVERIFY(_platform.lastRequest("POST", "/api/projects/p1/express/versions/2/audit/decide").json() == (Json{{"decisions", {{"a1", "o2"}, {"a2", "o2"}}}, {"note", ""}}));
        QTRY_COMPARE(screen->state()->operations().success(), QString("Решения приняты — бриф и правки версии переписываются по ним"));

        // Accepted: read-only with the accepted choices, editable again on request.
        audit["state"] = "decided";
        // The new time is what tells these decisions from the earlier form: the user's `o2` for
        // `a1` must now give way to the accepted `o1`, which the last request of this test shows.
        audit["decided_at"] = "t2";
        // "gone" matches no option of `a2`. It is shown as a dash, but stays the item's choice and
        // is sent back unchanged if the user does not pick another.
        audit["decisions"] = Json{{"a1", "o1"}, {"a2", "gone"}};
        QVERIFY(reloaded(screen, iterationState(audit, lists)));
        QTRY_VERIFY(testui::shownChild<QPushButton>(screen, QStringLiteral("express.audit.edit")));
        // The block is looked up again since the one from before the reload may no longer exist.
        block = testui::shownChild<QWidget>(screen, QStringLiteral("express.audit"));
        QVERIFY(!testui::shownChild<QRadioButton>(block, QStringLiteral("express.audit.choice")));
        QStringList decided;
        for (QLabel *label : block->findChildren<QLabel *>(QStringLiteral("express.audit.decision")))
            decided << label->text();
        QCOMPARE(decided, (QStringList{"Решение: Оставить SMS", "Решение: —"}));
        QVERIFY(!shownTexts(block).contains(QString("Пока решения нет")));
        testui::shownChild<QPushButton>(block, QStringLiteral("express.audit.edit"))->click();
        QTRY_VERIFY(testui::shownChild<QPushButton>(screen, QStringLiteral("express.audit.decide")));
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.audit.decide"))->click();
        // The count is 2 because the first decision of this test is still among the recorded
        // requests.
        QVERIFY(_platform.waitForRequests("POST", "/api/projects/p1/express/versions/2/audit/decide", 2));
        QVERIFY(_platform.lastRequest("POST", "/api/projects/p1/express/versions/2/audit/decide").json() == (Json{{"decisions", {{"a1", "o1"}, {"a2", "gone"}}}, {"note", ""}}));
    }

    // A failed decision is reported by the runner under the audit's operation name, and the choices stay.
    void auditDecisionFails()
    {
        // Nothing is picked by hand here, so the choices that must outlive the failure are the
        // recommended ones.
        Json audit{{"state", "ready"}, {"lists", {"a"}}, {"items", auditItems()}, {"done_at", "t1"}};
        ExpressScreen *screen = shown(iterationState(audit, Json::array({Json{{"id", "a"}}})));
        QVERIFY(screen);
        // The `detail` of the refusal is expected word for word as the screen's error.
        _platform.replyJson("POST", "/api/projects/p1/express/versions/2/audit/decide", 409, Json{{"detail", "Аудит устарел"}});
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.audit.decide"))->click();
        QTRY_COMPARE(screen->state()->error(), QString("Аудит устарел"));
        bool journalled = false;
        // The rows are searched for one that matches both source and title, so other entries in
        // the journal do no harm and the position does not matter.
        for (const Json &row : ActionJournal::instance().local())
            journalled = journalled || (json::string(row, "source") == QLatin1String("stage/decide")
                                        && json::string(row, "title") == QStringLiteral("Не удалось завершить действие «Решение по аудиту»"));
        QVERIFY(journalled);
        QCOMPARE(screen->state()->marks().auditChoices(), (QHash<QString, QString>{{"a1", "o1"}, {"a2", "o2"}}));
    }

    // A project without an idea is asked for one: a failed save shows in the card, a saved one loads the
    // tab again.
    void zeroIdea()
    {
        // `zero_missing` sits at the top level of the state, beside the interview, and makes the
        // card appear.
        Json state = interviewState(Json::object());
        state["zero_missing"] = true;
        ExpressScreen *screen = shown(state);
        QVERIFY(screen);
        auto *card = testui::shownChild<ZeroIdeaCard>(screen, QStringLiteral("zeroIdeaCard"));
        QVERIFY(card);
        auto *save = card->findChild<QPushButton *>(QStringLiteral("zeroIdea.save"));
        // With no text typed there is nothing to save, so the button starts out disabled.
        QVERIFY(!save->isEnabled());
        card->findChild<QPlainTextEdit *>(QStringLiteral("zeroIdea.text"))->setPlainText(QStringLiteral("  Запись к врачу с телефона  "));
        // A rebuild of the tab keeps what was typed.
        const QPointer<ZeroIdeaCard> first(card);
        // Toggling the matrix changes something unrelated to the card but makes the tab rebuild
        // itself, which is all this step needs it for.
        screen->state()->marks().toggleMatrix();
        // The `QPointer` becomes null when the old card is destroyed, so this waits for a real
        // replacement and not for the same card still being there.
        QTRY_VERIFY(!first && testui::shownChild<ZeroIdeaCard>(screen, QStringLiteral("zeroIdeaCard")));
        card = testui::shownChild<ZeroIdeaCard>(screen, QStringLiteral("zeroIdeaCard"));
        // The typed text is carried over with its outer spaces: trimming belongs to the save, not
        // to the rebuild.
        QCOMPARE(card->findChild<QPlainTextEdit *>(QStringLiteral("zeroIdea.text"))->toPlainText(), QString("  Запись к врачу с телефона  "));
        // The earlier `save` pointer belonged to the destroyed card, so it is fetched again from
        // the new one.
        save = card->findChild<QPushButton *>(QStringLiteral("zeroIdea.save"));
        // The failure is registered for one request only, and a successful reply for the same path
        // takes over before the second click.
        _platform.replyOnce("PUT", "/api/projects/p1/zero-document", FakeReply::json(500, Json{{"detail", "Платформа недоступна"}}));
        save->click();
        auto *error = card->findChild<ErrorNotice *>(QStringLiteral("zeroIdea.error"));
        QTRY_VERIFY(!error->isHidden());
        QVERIFY(error->copyText().contains(QStringLiteral("Платформа недоступна")));
        // The user must be able to try again after a failure without typing anything new.
        QVERIFY(save->isEnabled());
        _platform.replyJson("PUT", "/api/projects/p1/zero-document", 200, Json::object());
        // The number of loads so far is not fixed, so the test remembers it and waits for one
        // more; that extra GET is the reload after the save.
        const int loads = _platform.requestCount("GET", interviewExpressPath);
        save->click();
        QVERIFY(_platform.waitForRequests("GET", interviewExpressPath, loads + 1));
        QVERIFY(_platform.lastRequest("PUT", "/api/projects/p1/zero-document").json() == (Json{{"content_md", "Запись к врачу с телефона"}}));
    }

    // The whole step of an iteration with long texts at the window's size, in both themes.
    void layout_data()
    {
        // The number alone decides the content: 1 gives the plain interview step, 2 adds the
        // original idea, the change list and the audit.
        QTest::addColumn<int>("number");
        QTest::newRow("first version") << 1;
        QTest::newRow("iteration with an audit") << 2;
    }
    void layout()
    {
        QFETCH(int, number);
        const std::string longText = "Пациент выбирает клинику, специальность и врача, видит свободные окна на две недели вперёд и подтверждает запись "
                                     "кодом из SMS; администратор переносит смены перетаскиванием.";
        // The values aim at wide content: a thinking agent with both a stage title and the slow
        // flag produces the longest agent line, with 431 seconds as 7 minutes 11 seconds, and
        // there are enough topics and basis items to fill a row.
        Json interview{{"agent", {{"state", "thinking"}, {"stage_title", "Сверяю ответы заказчика с материалами проекта"}, {"elapsed", 431}, {"slow", true}}},
                       {"session_id", "s-1"},
                       {"done", 4},
                       {"total", 11},
                       {"open_questions", 3},
                       {"topics", {Json{{"title", "Цель и эффект для сети клиник"}, {"covered", true}}, Json{{"title", "Напоминания"}},
                                   Json{{"title", "Права администраторов клиник"}}, Json{{"title", "Интеграция с МИС"}, {"covered", true}}}},
                       {"matrix", {{"goal", {{"state", "confirmed"}, {"value", longText}, {"source", "turn:6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b"}}}}},
                       {"basis", {{"tracked", true}, {"items", {Json{{"key", "goal"}, {"title", "Цель"}, {"value", "x"}}, Json{{"key", "operation"}, {"title", "Текущий процесс"}},
                                                              Json{{"key", "m"}, {"title", "Метрики успеха"}, {"value", "y"}}}}}},
                       {"prompts", {Json{{"key", "interview.express"}, {"number", 12}, {"title", "Экспресс-интервью с умолчаниями"}}}}};
        Json state = interviewState(interview, number, "interview", number > 1 ? "audit" : "interview");
        state["drafts"] = Json::array({Json{{"type", "brd"}, {"version", 2}}, Json{{"type", "frs"}, {"building", true}}});
        state["version"]["brief_operation"] = Json{{"state", "retrying"}};
        if (number > 1) {
            state["original_idea"] = longText;
            state["changes"] = Json{{"lists", {Json{{"id", "a"}}}}};
            Json items = auditItems();
            // The long text goes into the change and into the description of its first option, the
            // two places where an audit item has to wrap.
            items[0]["change"] = longText;
            items[0]["options"][0]["what"] = longText;
            // The audit names the list "a" that the state holds, so the full form with the options
            // is laid out and not the short notice about an outdated audit.
            state["version"]["tech_audit"] = Json{{"state", "ready"}, {"lists", {"a"}}, {"items", items}, {"summary", longText}, {"question_ids", {"q1"}}};
        }
        ExpressScreen *screen = shown(state);
        QVERIFY(screen);
        // The matrix is opened first, because its long value would otherwise stay collapsed and
        // escape the layout check.
        screen->state()->marks().toggleMatrix();
        QTRY_VERIFY(testui::shownChild<QWidget>(screen, QStringLiteral("express.interview.matrix.row")));
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("interview step ") + QTest::currentDataTag());
        // Spaces in the row's tag become hyphens, so "first version" gives
        // "express-interview-first-version" as the screenshot's name.
        const QString name = QStringLiteral("express-interview-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        testshots::shoot(_window.get(), name);
        // The audit further down, brought into view.
        if (QWidget *audit = testui::shownChild<QWidget>(screen, QStringLiteral("express.audit"))) {
            // Scroll areas can be nested, so each one that contains the audit is moved, and those
            // elsewhere on the screen are left alone.
            for (QScrollArea *scroll : screen->findChildren<QScrollArea *>())
                if (scroll->isAncestorOf(audit))
                    scroll->ensureWidgetVisible(audit, 0, 0);
            // Scrolling moves widgets through queued events; they are handled before the second
            // check and the screenshot so that both see the new position.
            QCoreApplication::processEvents();
            LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("audit block"));
            testshots::shoot(_window.get(), name + QStringLiteral("-audit"));
        }
    }
};

// The test class with `Q_OBJECT` is defined in a .cpp file, so the moc output included below has
// to come after the class definition.
TRELK_TEST_MAIN(TestExpressInterview)
#include "test_express_interview.moc"
