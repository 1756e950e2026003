// The express tab's state against the fake platform: the state of each next step with the marks of the
// five steps, overlapping and failing loads with their journal row, the design briefs, the debounce and
// the critic timer, saving the brief, the operation runner's rows, the row-to-step rule, the plan scope,
// and the start of a build through the start dialog's answer.
#include "core/app_settings.h"
#include "express_tab_fixture.h"
#include "fake_platform.h"
#include "hostile_files.h"
#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_plan.h"
#include "queued_run.h"
#include "services/local_run/version_launch_session.h"
#include "test_env.h"
#include "ui_stall.h"
#include "ui/express/express_build_facts.h"
#include "ui/express/express_screen.h"
#include "ui/express/express_screen_state.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// The id p1 in both paths is the one loaded() gives its Project and openRows() filters on; all of
// them have to change together, or replies and journal rows no longer belong to the state under
// test.
const QString stateExpressPath = QStringLiteral("/api/projects/p1/express");
const QString stateBriefsPath = QStringLiteral("/api/projects/p1/design-briefs");

// Builds the body of a platform reply for one next step. A null next leaves "readiness" out
// altogether, which lets nextStep_data reach the fallbacks: the "next" object, and then no step at
// all.
Json expressReply(const char *next, Json version = Json{{"number", 1}, {"state", "interview"}})
{
    Json reply{{"version", std::move(version)}, {"versions", Json::array()}, {"branch", "express/v1"}};
    if (next)
        reply["readiness"] = Json{{"step", next}, {"action", "Дальше что-то"}};
    return reply;
}

// Picks the journal's local rows by project and exact source, so a row of "stage/brief" is not
// counted under "brief". An empty list means that no such row is open.
QList<Json> openRows(const QString &source)
{
    QList<Json> rows;
    for (const Json &row : ActionJournal::instance().local())
        if (json::string(row, "project") == QLatin1String("p1") && json::string(row, "source") == source)
            rows << row;
    return rows;
}

QStringList marksOf(const QString &next)
{
    return {ExpressScreen::_mark({"start", "idea", "interview", "audit", "brief"}, next), ExpressScreen::_mark({"components", "prototype"}, next),
            ExpressScreen::_mark({"build"}, next), ExpressScreen::_mark({"building"}, next), ExpressScreen::_mark({"show", "iterate"}, next)};
}

} // namespace

// All tests share one fake platform, one settings object and the process-wide journal, hooks and
// limits. init() brings the platform, journal, hooks and limits back to a known start, while a
// test that changes a setting puts it back itself at its end.
class TestExpressScreenState : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Null until initTestCase() signs in. Values written through it outlast a test, because init()
    // does not touch them.
    AppSettings *_settings = nullptr;

    // Creating the state starts its first load, so the reply has to be registered before. The wait
    // ends on a state or on an error: a non-null result may therefore hold a failed load, which
    // failedLoads() relies on. Null means that neither came within ten seconds; callers check for
    // it because QVERIFY cannot return from a function with a result.
    std::unique_ptr<ExpressScreenState> loaded(const Json &reply)
    {
        // A standing reply: later loads of the same test get it too, unless the test queues a
        // one-time reply, which is served first, or registers another standing one.
        _platform.replyJson("GET", stateExpressPath, 200, reply);
        auto state = std::make_unique<ExpressScreenState>(Project{.id = QStringLiteral("p1"), .name = QStringLiteral("Клиника"), .flow = QStringLiteral("express")});
        if (!QTest::qWaitFor([&state] { return state->state().has_value() || !state->error().isEmpty(); }, 10000))
            return nullptr;
        return state;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The folders are isolated before anything signs in or writes a setting, so that the
        // settings and journal of the person running the tests stay out of it.
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        QVERIFY(testenv::awaitVoid(_settings->setUserId(QStringLiteral("u-1"))));
    }

    // Qt Test calls this before every data row as well as before every plain test, so rows of one
    // table do not see each other's requests or journal rows.
    void init()
    {
        // The limits are static. Without the reset, the 50 ms critic period set by criticTimer()
        // would carry over into the tests after it.
        ExpressTabLoads::limits() = {};
        _platform.clearReplies();
        _platform.clearRequests();
        // Has to follow clearReplies(), which would otherwise drop the side replies just
        // registered.
        expresstab::replySideCalls(_platform);
        // Several tests compare exact row counts for p1, so a row left open by an earlier test
        // would make them fail.
        expresstab::resolveJournal();
        ExpressScreenState::hooks() = {};
    }

    // One platform state per next step: the step the tab reports, its telemetry screen and the marks.
    void nextStep_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("marks");
        // Shared by the five keys of the first step and by the row whose reply names no step,
        // since that one falls back to "start".
        const QStringList firstCurrent{"current", "todo", "todo", "todo", "todo"};
        for (const char *key : {"start", "idea", "interview", "audit", "brief"})
            QTest::newRow(key) << json::dump(expressReply(key)) << QString(key) << QString("project/express/") + key << firstCurrent;
        for (const char *key : {"components", "prototype"})
            QTest::newRow(key) << json::dump(expressReply(key)) << QString(key) << QString("project/express/") + key
                               << QStringList{"done", "current", "todo", "todo", "todo"};
        QTest::newRow("build") << json::dump(expressReply("build")) << "build" << "project/express/build"
                               << QStringList{"done", "done", "current", "todo", "todo"};
        QTest::newRow("building") << json::dump(expressReply("building", Json{{"number", 1}, {"state", "building"}})) << "building"
                                  << "project/express/building" << QStringList{"done", "done", "done", "current", "todo"};
        for (const char *key : {"show", "iterate"})
            QTest::newRow(key) << json::dump(expressReply(key, Json{{"number", 2}, {"state", "ready"}})) << QString(key)
                               << QString("project/express/") + key << QStringList{"done", "done", "done", "done", "current"};
        // A step the tab does not know is passed through by _next() as it came, but its telemetry
        // screen becomes "other" and no step is marked, because none of the five groups contains
        // it.
        QTest::newRow("unknown step") << json::dump(expressReply("celebrate")) << "celebrate" << "project/express/other"
                                      << QStringList{"todo", "todo", "todo", "todo", "todo"};
        // Without "readiness" the step is read from "next". The object carries a hint in place of
        // an action, so the fallback has to manage without that field.
        Json fallback = expressReply(nullptr);
        fallback["next"] = Json{{"step", "prototype"}, {"hint", "Выберите макет"}};
        QTest::newRow("next instead of readiness") << json::dump(fallback) << "prototype" << "project/express/prototype"
                                                   << QStringList{"done", "current", "todo", "todo", "todo"};
        QTest::newRow("neither") << json::dump(expressReply(nullptr)) << "start" << "project/express/start" << firstCurrent;
    }
    void nextStep()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, next);
        QFETCH(QString, screen);
        QFETCH(QStringList, marks);
        auto state = loaded(*json::parse(reply));
        QVERIFY(state && state->state());
        QCOMPARE(state->_next(), next);
        QCOMPARE(state->screenName(), screen);
        // Marks are computed from the row's expected step, not from the state. The comparison of
        // _next() above ties the two together, so both checks are needed to cover what the tab
        // shows.
        QCOMPARE(marksOf(next), marks);
        QVERIFY(state->error().isEmpty());
    }

    // Of two loads in flight only the later one applies, whichever answers first; the earlier neither
    // applies nor reports its failure.
    void overlappingLoads_data()
    {
        QTest::addColumn<bool>("earlierFails");
        QTest::newRow("earlier answers late") << false;
        QTest::newRow("earlier fails late") << true;
    }
    void overlappingLoads()
    {
        QFETCH(bool, earlierFails);
        auto state = loaded(expressReply("idea"));
        QVERIFY(state);
        // One-time replies are served in the order they were queued: the first load gets the one
        // held back for 600 ms, the second gets "build" at once. The earlier load thus ends last,
        // whether with "brief" or with a 500.
        _platform.replyOnce("GET", stateExpressPath, earlierFails ? FakeReply(500, "{}") : FakeReply::json(200, expressReply("brief"))).withDelay(600);
        _platform.replyOnce("GET", stateExpressPath, FakeReply::json(200, expressReply("build")));
        bool firstDone = false;
        // The lambda takes pointers as parameters instead of capturing, because parameters are
        // copied into the coroutine frame while captures would die with the temporary closure at
        // the end of this statement. A QCoro task starts at once, so the first request is on its
        // way before the second load begins.
        [](ExpressScreenState *s, bool *done) -> QCoro::Task<void> {
            auto loading = s->loads().load();
            co_await std::move(loading);
            *done = true;
        }(state.get(), &firstDone);
        QVERIFY(testenv::awaitVoid(state->loads().load()));
        QCOMPARE(state->_next(), QString("build"));
        // Waiting for the earlier load to end is what gives the checks below their meaning; before
        // that moment a late "brief" or a late failure could still arrive.
        QTRY_VERIFY_WITH_TIMEOUT(firstDone, 10000);
        QCOMPARE(state->_next(), QString("build"));
        QVERIFY(state->error().isEmpty());
        // In the failing row the earlier load ended with a 500. An open "load" row here would mean
        // that an outdated failure had been reported.
        QVERIFY(openRows("load").isEmpty());
    }

    // A first failure shows the error without a state; a failed reload keeps the last state; each failure
    // leaves one open "load" row, which the next success closes.
    void failedLoads()
    {
        // Queued before loaded() registers its standing reply, so the first load gets the 503 and
        // the next one the "interview" state.
        _platform.replyOnce("GET", stateExpressPath, FakeReply::json(503, Json{{"detail", "Платформа на обслуживании"}}));
        auto state = loaded(expressReply("interview"));
        QVERIFY(state);
        QVERIFY(!state->state());
        QVERIFY(!state->error().isEmpty());
        QList<Json> rows = openRows("load");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(json::string(rows[0], "title"), QString("Состояние экспресса не получено"));
        QCOMPARE(json::string(rows[0], "command"), QString("Проверить снова"));
        // The journal row and the tab show the same text, so the error is built once and a change
        // of its wording reaches both.
        QCOMPARE(json::string(rows[0], "detail"), state->error());

        QVERIFY(testenv::awaitVoid(state->loads().load()));
        QCOMPARE(state->_next(), QString("interview"));
        QVERIFY(state->error().isEmpty());
        QVERIFY(openRows("load").isEmpty());

        // This failure comes after a success. The step stays "interview" and the error appears
        // next to it, unlike the first failure, which left no state at all.
        _platform.replyOnce("GET", stateExpressPath, FakeReply(500, "{}"));
        QVERIFY(testenv::awaitVoid(state->loads().load()));
        QCOMPARE(state->_next(), QString("interview"));
        QVERIFY(!state->error().isEmpty());
        // The row closed by the success opens again, and the count stays at one instead of growing
        // with each failure.
        QCOMPARE(openRows("load").size(), 1);
    }

    // Briefs are keyed by component, a later item with the same id wins; a failing request keeps them.
    void designBriefs()
    {
        // Four items give two briefs: "web" appears twice and keeps the later style, "admin"
        // appears once, and the bare string is skipped without spoiling the rest of the list.
        _platform.replyJson("GET", stateBriefsPath, 200,
                            Json{{"items", Json::array({Json{{"component_id", "web"}, {"style", "первый"}}, Json{{"component_id", "admin"}, {"style", "строгий"}},
                                                        Json{{"component_id", "web"}, {"style", "второй"}}, "не объект"})}});
        auto state = loaded(expressReply("components"));
        QVERIFY(state);
        QCOMPARE(state->loads().designBriefs().size(), 2);
        QCOMPARE(json::string(state->loads().designBriefs().value("web"), "style"), QString("второй"));
        // From here the briefs request fails while the state request succeeds. The load as a whole
        // still counts as a success: the step moves to "prototype", no error is shown and both
        // earlier briefs remain.
        _platform.reply("GET", stateBriefsPath, 500, "{}");
        _platform.replyJson("GET", stateExpressPath, 200, expressReply("prototype"));
        QVERIFY(testenv::awaitVoid(state->loads().load()));
        QCOMPARE(state->_next(), QString("prototype"));
        QVERIFY(state->error().isEmpty());
        QCOMPARE(state->loads().designBriefs().size(), 2);
        QCOMPARE(json::string(state->loads().designBriefs().value("admin"), "style"), QString("строгий"));
    }

    // Several calls in a row share one pending reload, so a burst of changes costs one request:
    // four calls here, one GET on the platform.
    void scheduleLoadGathers()
    {
        auto state = loaded(expressReply("idea"));
        QVERIFY(state);
        // Drops the request of the first load, which would otherwise be counted with the gathered
        // one.
        _platform.clearRequests();
        for (int call = 0; call < 4; ++call)
            state->loads().scheduleLoad();
        QVERIFY(state->loads().reloadPending());
        QVERIFY(_platform.waitForRequests("GET", stateExpressPath, 1));
        // The pending flag is awaited before counting, so a second reload still waiting for its
        // delay cannot slip past the check.
        QTRY_VERIFY(!state->loads().reloadPending());
        QCOMPARE(_platform.requestCount("GET", stateExpressPath), 1);
    }

    // The critic timer runs while the brief's operation works, once, skips its reloads while an
    // operation runs, and stops at the first load after which nothing works.
    void criticTimer()
    {
        // Set before the state exists, because the first load already finds the running brief
        // operation and starts the timer with the period it reads then.
        ExpressTabLoads::limits().criticPeriod = std::chrono::milliseconds(50);
        Json working = expressReply("brief", Json{{"number", 1}, {"state", "interview"}, {"brief_operation", {{"state", "running"}}}});
        auto state = loaded(working);
        QVERIFY(state);
        QVERIFY(state->loads().criticTimerRunning());
        // The timer is looked up by its object name, which makes that name part of what the test
        // depends on; a renamed timer would be reported as missing.
        auto *timer = state->findChild<QTimer *>(QStringLiteral("express.criticTimer"));
        QVERIFY(timer);
        QSignalSpy ticks(timer, &QTimer::timeout);
        QVERIFY(ticks.wait(5000));
        // While nothing else runs, a tick asks for a reload through the same gathered path as
        // scheduleLoad(), which shows as a pending reload.
        QVERIFY(state->loads().reloadPending());
        // Another load while work goes on keeps the one timer.
        QVERIFY(testenv::awaitVoid(state->loads().load()));
        QCOMPARE(state->findChildren<QTimer *>(QStringLiteral("express.criticTimer")).size(), 1);

        bool release = false;
        bool finished = false;
        // Starts an operation that stays busy until the gate opens. The pointers are passed as
        // parameters for the same reason as in overlappingLoads(), and the job copies the gate
        // pointer into its own closure.
        [](ExpressScreenState *s, bool *gate, bool *done) -> QCoro::Task<void> {
            auto acting = s->operations().act(QStringLiteral("audit"), [gate]() -> QCoro::Task<void> {
                while (!*gate)
                    co_await testenv::pause(10);
            });
            co_await std::move(acting);
            *done = true;
        }(state.get(), &release, &finished);
        // The busy key is set before the operation first suspends, so it can be read right after
        // the call without running the event loop.
        QCOMPARE(state->operations().busy(), QString("audit"));
        // A reload asked for by an earlier tick may still be pending. It has to run out first, or
        // the check after the next tick could not tell it from a new one.
        QTRY_VERIFY(!state->loads().reloadPending());
        // Ticks counted so far came before the operation or while the old reload ran out. Clearing
        // them makes the next wait end on a tick that fires while the operation is busy.
        ticks.clear();
        QVERIFY(ticks.wait(5000));
        QVERIFY(!state->loads().reloadPending());
        // The new reply has no "brief_operation", so once the operation ends and this state is
        // loaded nothing works any more, and the timer has to stop.
        _platform.replyJson("GET", stateExpressPath, 200, expressReply("components"));
        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
        QCOMPARE(state->_next(), QString("components"));
        QVERIFY(!state->loads().criticTimerRunning());
    }

    // Saving the brief sends the untrimmed text and reports its success; a failure shows its text and
    // opens the "stage/brief" row; cancelling, no change or blanks send nothing.
    void saveBrief_data()
    {
        QTest::addColumn<QString>("edited");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sent");
        // The trailing blanks and line break are there on purpose: the text is compared whole with
        // the request's content_md, so trimming anywhere on the way would show.
        QTest::newRow("saved") << "## Бриф\n\nНовый текст  \n" << false << 200 << true;
        QTest::newRow("platform refuses") << "## Бриф\nдругой" << false << 500 << true;
        QTest::newRow("cancelled") << "## Бриф\nдругой" << true << 200 << false;
        // Equal to the content_md of the reply set up in saveBrief(); the two strings have to
        // change together, or the row would no longer stand for an unchanged text.
        QTest::newRow("unchanged") << "## Бриф\nстарый" << false << 200 << false;
        QTest::newRow("only blanks") << "  \n\t " << false << 200 << false;
    }
    void saveBrief()
    {
        QFETCH(QString, edited);
        QFETCH(bool, cancel);
        QFETCH(int, status);
        QFETCH(bool, sent);
        Json reply = expressReply("brief");
        reply["brief"] = Json{{"version", 3}, {"content_md", "## Бриф\nстарый"}};
        auto state = loaded(reply);
        QVERIFY(state);
        _platform.reply("POST", "/api/projects/p1/express/brief", status == 200 ? FakeReply::json(200, Json::object())
                                                                              : FakeReply::json(status, Json{{"detail", "Бриф занят критиком"}}));
        QString shown;
        ExpressTabLinks::Dialogs dialogs;
        // Stands in for the edit dialog. It keeps the text it was opened with and answers with the
        // row's text, or with no value for a cancelled dialog.
        dialogs.editBrief = [&shown, edited, cancel](QString content) -> QCoro::Task<std::optional<QString>> {
            shown = content;
            co_return cancel ? std::nullopt : std::optional<QString>(edited);
        };
        state->links().setDialogs(dialogs);
        QVERIFY(testenv::awaitVoid(state->editBrief()));
        // Checked in each row, sent or not: the dialog opens with the stored brief, so a row that
        // sends nothing still proves that the dialog was reached.
        QCOMPARE(shown, QString("## Бриф\nстарый"));
        // For the three rows that send nothing the count is zero, and the test ends below because
        // there is no request body to look at.
        QCOMPARE(_platform.requestCount("POST", "/api/projects/p1/express/brief"), sent ? 1 : 0);
        if (!sent)
            return;
        QCOMPARE(json::string(_platform.lastRequest("POST", "/api/projects/p1/express/brief").json(), "content_md"), edited);
        QVERIFY(state->operations().busy().isEmpty());
        if (status == 200) {
            QCOMPARE(state->operations().success(), QString("Бриф сохранён новой версией"));
            QVERIFY(state->error().isEmpty());
            QVERIFY(openRows("stage/brief").isEmpty());
        } else {
            QVERIFY(state->operations().success().isEmpty());
            QVERIFY(state->error().contains("Бриф занят критиком"));
            // The row's source is "stage/" followed by the operation's key, and its title holds
            // the name operationName() gives for that key.
            const QList<Json> rows = openRows("stage/brief");
            QCOMPARE(rows.size(), 1);
            QCOMPARE(json::string(rows[0], "title"), QString("Не удалось завершить действие «Обновить бриф»"));
            QCOMPARE(json::string(rows[0], "command"), QString("Открыть этап"));
        }
    }

    // A failed operation's row is left out while the row it follows from is open.
    void failureRows_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("openFirst");
        QTest::addColumn<bool>("reported");
        QTest::newRow("plan") << "plan" << QString() << true;
        // The failed start of a build follows from the environment problem already reported, so a
        // second row would only repeat it. The "build" row below is left out in the same way while
        // a "plan" row is open.
        QTest::newRow("plan while the environment row is open") << "plan" << "environment/start-build" << false;
        QTest::newRow("build") << "build" << QString() << true;
        QTest::newRow("build while the plan row is open") << "build" << "plan" << false;
        // Left out whatever else is open: the failure of "fix" shows as the tab's error and opens
        // no row of its own.
        QTest::newRow("fix never") << "fix" << QString() << false;
        QTest::newRow("review-plan-scope") << "review-plan-scope" << QString() << true;
    }
    void failureRows()
    {
        QFETCH(QString, key);
        QFETCH(QString, openFirst);
        QFETCH(bool, reported);
        auto state = loaded(expressReply("build"));
        QVERIFY(state);
        const Project project{.id = QStringLiteral("p1")};
        // The earlier row is reported for the same project id. The rule looks at open rows of this
        // project, so the id has to match the loaded state's.
        if (!openFirst.isEmpty())
            ActionJournal::instance().report(project, openFirst, "Открыть", "раньше", "Ждёт", 1);
        QVERIFY(testenv::awaitVoid(state->operations().act(key, []() -> QCoro::Task<void> {
            throw ExpressBuildException(QStringLiteral("Папка проекта занята другим агентом"));
            // Not reached, but it makes the lambda a coroutine. Without it the exception would
            // leave the call itself, before there is a task to carry it to act().
            co_return;
        })));
        // The error text is shown in all rows of the table, including those where the journal row
        // is left out; the two are decided apart.
        QCOMPARE(state->error(), QString("Папка проекта занята другим агентом"));
        QVERIFY(state->operations().busy().isEmpty());
        const QList<Json> rows = openRows("stage/" + key);
        QCOMPARE(rows.size(), reported ? 1 : 0);
        if (reported)
            QCOMPARE(json::string(rows[0], "title"), "Не удалось завершить действие «" + ExpressOperations::operationName(key) + "»");
        // "review-plan-scope" has no name of its own and gets the general one, which this line
        // pins down as literal text, since the check above would accept whatever operationName()
        // returns.
        if (key == "review-plan-scope" && reported)
            QCOMPARE(json::string(rows[0], "title"), QString("Не удалось завершить действие «Обновить проект»"));
    }

    // A component's operation runs once at a time; two components run side by side.
    void componentOperations()
    {
        auto state = loaded(expressReply("components"));
        QVERIFY(state);
        bool release = false;
        int runs = 0;
        // Counts its starts and then waits for the shared flag, so the number of runs can be read
        // while the operations are still busy.
        const auto work = [&release, &runs]() -> QCoro::Task<void> {
            ++runs;
            while (!release)
                co_await testenv::pause(10);
        };
        int finished = 0;
        // The component id travels apart from the key, as the last argument of act(). With an id
        // the operation is tracked per component, which is why busy() stays empty further down.
        const auto run = [&finished](ExpressScreenState *s, QString key, QString id, std::function<QCoro::Task<void>()> job) -> QCoro::Task<void> {
            auto acting = s->operations().act(std::move(key), std::move(job), std::move(id));
            co_await std::move(acting);
            ++finished;
        };
        run(state.get(), "component:web", "web", work);
        run(state.get(), "component:web", "web", work);
        run(state.get(), "component:admin", "admin", work);
        // No event loop is needed before this check, as each coroutine runs up to its first wait
        // at once. Three calls give two runs, because the second "web" call finds its component
        // busy and does not start its job.
        QCOMPARE(runs, 2);
        QVERIFY(state->operations().componentBusy("web"));
        QVERIFY(state->operations().componentBusy("admin"));
        QVERIFY(state->operations().busy().isEmpty());
        // The one finished call is the refused second "web": act() returned to it without waiting
        // for the first to end.
        QCOMPARE(finished, 1);
        release = true;
        // Three counts the two real jobs and the refused call that had already returned.
        QTRY_COMPARE_WITH_TIMEOUT(finished, 3, 10000);
        QVERIFY(!state->operations().componentBusy("web") && !state->operations().componentBusy("admin"));
    }

    // A followed journal row opens its step and runs its own action; the plan rows without a project
    // folder lead to the files tab instead of starting anything.
    void focusAction_data()
    {
        // A step of 0 stands for a row that asks for no step at all: focusAction() then expects no
        // focus signal and looks at the files tab instead.
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("filesOpened");
        QTest::addColumn<bool>("reloaded");
        QTest::newRow("load") << "load" << 1 << false << true;
        QTest::newRow("agent question") << "agent/ask" << 4 << false << false;
        QTest::newRow("plan without a folder") << "plan" << 0 << true << false;
        QTest::newRow("stage/build without a folder") << "stage/build" << 0 << true << false;
    }
    void focusAction()
    {
        QFETCH(QString, row);
        QFETCH(int, step);
        QFETCH(bool, filesOpened);
        QFETCH(bool, reloaded);
        auto state = loaded(expressReply("build"));
        QVERIFY(state);
        QTRY_VERIFY(_platform.requestCount("GET", stateExpressPath) >= 1);
        // The first load's request is dropped, so the requests seen from here on come from the
        // followed row alone.
        _platform.clearRequests();
        bool files = false;
        ExpressTabLinks::Navigation navigation;
        navigation.openFiles = [&files] { files = true; };
        state->links().setNavigation(navigation);
        ExpressTabLinks::Dialogs dialogs;
        // A plan row without a folder must not get as far as this dialog. qFail() is called
        // directly because QFAIL contains a plain return, which a coroutine does not allow.
        dialogs.startBuild = [](ExpressStartOffer) -> QCoro::Task<std::optional<ExpressStartChoice>> {
            QTest::qFail("the start dialog opened", __FILE__, __LINE__);
            co_return std::nullopt;
        };
        state->links().setDialogs(dialogs);
        QSignalSpy focused(state.get(), &ExpressScreenState::stepFocusRequested);
        state->operations().focusAction(row);
        QCOMPARE(files, filesOpened);
        QCOMPARE(focused.size(), step ? 1 : 0);
        if (step) {
            QCOMPARE(focused.at(0).at(0).toInt(), step);
            // The signal alone is not enough: the step also has to be among the expanded ones, or
            // the tab would move to a closed step.
            QVERIFY(state->marks().expandedSteps().contains(step));
        }
        if (reloaded)
            QVERIFY(_platform.waitForRequests("GET", stateExpressPath, 1));
        else
            QCOMPARE(_platform.requestCount("GET", stateExpressPath), 0);
    }

    // "Проверить снова" of the run's environment starts the built version locally, and only a ready
    // or fixed one.
    void environmentRowStartsTheRun_data()
    {
        QTest::addColumn<QString>("versionState");
        QTest::addColumn<bool>("started");
        QTest::newRow("ready") << "ready" << true;
        QTest::newRow("fixed") << "fixed" << true;
        QTest::newRow("building") << "building" << false;
    }
    void environmentRowStartsTheRun()
    {
        QFETCH(QString, versionState);
        QFETCH(bool, started);
        // Sessions are found by project and version and may outlive a row, so each row takes a
        // version number of its own: v41, v42, v43. With a shared number, a later row could find
        // an earlier row's session.
        static int number = 40;
        ++number;
        // A version that is not ready starts from its tag.
        auto state = loaded(expressReply("show", Json{{"number", number}, {"state", versionState.toStdString()}, {"git_tag", "express-v1"}}));
        QVERIFY(state);
        const QString version = QStringLiteral("v") + QString::number(number);
        QVERIFY(!VersionLaunchSession::find(QStringLiteral("p1"), version));
        state->operations().focusAction(QStringLiteral("run/environment"));
        // An attempt counts as soon as the session is busy, has a run or holds an error. Whether
        // the version really comes up depends on the machine and is not what the test asks.
        const auto tried = [&version] {
            const VersionLaunchSession *session = VersionLaunchSession::find(QStringLiteral("p1"), version);
            return session && (session->busy() || session->run() || !session->error().isEmpty());
        };
        if (started) {
            QTRY_VERIFY(tried());
            // Ends the launch within the row, so that its work does not run on into the next
            // tests.
            QVERIFY(testenv::awaitVoid(VersionLaunchSession::find(QStringLiteral("p1"), version)->stop(), 30000));
        } else {
            QVERIFY(testenv::queuedRun());
            QVERIFY(!tried());
        }
    }

    // A key may carry a component after a colon, and the name depends on the part before it:
    // "brief:web" is named like "brief". Keys without a name of their own, such as "takeover", get
    // the general one.
    void operationNames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("component") << "component:web" << "Состав компонентов";
        QTest::newRow("ds") << "ds:web" << "Выбор дизайна";
        QTest::newRow("decide") << "decide" << "Решение по аудиту";
        // Easy to mix up: the key "build" is named as preparing the plan, while the key "plan" is
        // named as starting the build. Both names also appear in the titles of failure rows.
        QTest::newRow("build") << "build" << "Подготовить план";
        QTest::newRow("plan") << "plan" << "Начать сборку";
        QTest::newRow("iterate") << "iterate" << "Изменения версии";
        QTest::newRow("brief of a component") << "brief:web" << "Обновить бриф";
        QTest::newRow("other") << "takeover" << "Обновить проект";
    }
    void operationNames()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QCOMPARE(ExpressOperations::operationName(key), name);
    }

    // Steps are numbered from 1 in the order of marksOf(). The part before the slash decides
    // first; for "stage" rows the operation decides, so "stage/choose:web" gives 2, and a stage
    // with no step of its own, like "stage/brief", gives 1.
    void stepOfRow_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("step");
        QTest::newRow("critic") << "critic" << 1;
        QTest::newRow("load") << "load" << 1;
        QTest::newRow("mockup") << "mockup/web" << 2;
        QTest::newRow("environment") << "environment/start-build" << 3;
        QTest::newRow("run") << "run/scenario" << 5;
        QTest::newRow("look stage") << "stage/choose:web" << 2;
        QTest::newRow("stage/components counts as a look stage") << "stage/components" << 2;
        QTest::newRow("plan stage") << "stage/plan" << 3;
        QTest::newRow("deploy stage") << "stage/deploy" << 5;
        QTest::newRow("other stage") << "stage/brief" << 1;
        QTest::newRow("agent") << "agent/ask" << 4;
        QTest::newRow("setup") << "setup/express_build" << 4;
    }
    void stepOfRow()
    {
        QFETCH(QString, row);
        QFETCH(int, step);
        QCOMPARE(ExpressOperations::stepOfRow(row), step);
    }

    // Against the accepted plan: items that went missing, items only added, the same plan, no plan.
    void scopeDifference_data()
    {
        // The expected count and list are compared just where a difference is expected; in the
        // other rows their 0 and empty list are fillers.
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("accepted");
        QTest::addColumn<bool>("differs");
        QTest::addColumn<int>("acceptedCount");
        QTest::addColumn<QStringList>("missing");
        const QString three = "## Версия 1\n1. [ ] a\n2. [ ] b\n3. [ ] c\n";
        // Items are matched by their written number: the current plan has 1 and 3, the accepted
        // one 1, 2 and 3, so "2" is missing. The tick on item 1 plays no part.
        QTest::newRow("one missing") << "## Версия 1\n1. [x] a\n3. [ ] c\n" << three << true << 3 << QStringList{"2"};
        // An added item 4 is a difference although nothing is missing, so an empty list must not
        // be read as an unchanged plan.
        QTest::newRow("only gained") << three + "4. [ ] d\n" << three << true << 3 << QStringList{};
        QTest::newRow("equal") << "## Версия 1\n1. [x] a\n2. [x] b\n3. [ ] c\n" << three << false << 0 << QStringList{};
        // Bullets have no number, so their position stands in for it: the second accepted bullet
        // has no counterpart and is reported as "2".
        QTest::newRow("bullets by position") << "## Версия 1\n- [ ] a\n" << "## Версия 1\n- [ ] a\n- [ ] b\n" << true << 2 << QStringList{"2"};
        QTest::newRow("no accepted plan") << three << QString() << false << 0 << QStringList{};
    }
    void scopeDifference()
    {
        QFETCH(QString, current);
        QFETCH(QString, accepted);
        QFETCH(bool, differs);
        QFETCH(int, acceptedCount);
        QFETCH(QStringList, missing);
        // The accepted plan sits on the version itself and the current one inside its "build"
        // object. An empty accepted text counts as no accepted plan, so there is nothing to
        // compare against.
        auto state = loaded(expressReply("building", Json{{"number", 1},
                                                          {"state", "building"},
                                                          {"accepted_plan_md", accepted.toStdString()},
                                                          {"build", {{"plan_md", current.toStdString()}}}}));
        QVERIFY(state);
        const std::optional<ExpressScopeDifference> difference = state->plan().scopeDifference();
        QCOMPARE(difference.has_value(), differs);
        if (differs) {
            QCOMPARE(difference->accepted, acceptedCount);
            QCOMPARE(difference->missing, missing);
        }
    }

    // The start dialog's offer; a cancelled dialog starts nothing and records no attempt.
    void startOffer()
    {
        // The two engines checked below depend on these settings, so both are emptied first
        // whatever an earlier test left there.
        QVERIFY(testenv::awaitVoid(_settings->setAgentServerModel(QString())));
        QVERIFY(testenv::awaitVoid(_settings->setAgentCli(QString())));
        Json reply = expressReply("build");
        reply["agents"] = 3;
        auto state = loaded(reply);
        QVERIFY(state);
        std::optional<ExpressStartOffer> offered;
        ExpressTabLinks::Dialogs dialogs;
        // Keeps the offer for the checks and answers with no value, which is how a cancelled
        // dialog looks to the start.
        dialogs.startBuild = [&offered](ExpressStartOffer offer) -> QCoro::Task<std::optional<ExpressStartChoice>> {
            offered = offer;
            co_return std::nullopt;
        };
        state->links().setDialogs(dialogs);
        QVERIFY(testenv::awaitVoid(state->buildActions().startBuild()));
        QVERIFY(offered);
        QCOMPARE(offered->version, 1);
        QCOMPARE(offered->branch, QString("express/v1"));
        QCOMPARE(offered->agents, 3);
        QVERIFY(!offered->engines.contains("claude-server"));
        QVERIFY(!offered->engines.contains("cli"));
        // The three built-in agents have to stand next to each other in this order; what comes
        // before or after them is left open.
        QCOMPARE(offered->engines.mid(offered->engines.indexOf("claude"), 3), (QStringList{"claude", "codex", "kimi"}));
        // removeDuplicates() returns how many entries it took out, so 0 means that each engine is
        // offered once.
        QCOMPARE(offered->engines.removeDuplicates(), 0);
        QVERIFY(state->operations().busy().isEmpty());

        // The same state is asked again after the settings change, so the list of engines has to
        // be made anew at each start and not kept from the load.
        QVERIFY(testenv::awaitVoid(_settings->setAgentServerModel(QStringLiteral("qwen-coder"))));
        QVERIFY(testenv::awaitVoid(_settings->setAgentCli(QStringLiteral("my-agent {prompt}"))));
        QVERIFY(testenv::awaitVoid(state->buildActions().startBuild()));
        QVERIFY(offered->engines.contains("claude-server"));
        QVERIFY(offered->engines.contains("cli"));
        QVERIFY(testenv::awaitVoid(_settings->setAgentServerModel(QString())));
        QVERIFY(testenv::awaitVoid(_settings->setAgentCli(QString())));
    }

    // A chosen agent that is not installed opens a "setup/express_build" row and its setup wizard (or,
    // for an agent without one, the missing-agent text); nothing starts.
    void missingAgent_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QStringList>("wizards");
        QTest::addColumn<QString>("error");
        // The wizard is named after the program, not after the chosen engine: "claude-server"
        // leads to the setup of "claude", and the error stays empty because the wizard takes its
        // place.
        QTest::newRow("Claude Code with its own model") << "claude-server" << QStringList{"claude"} << QString();
        QTest::newRow("own command line") << "cli" << QStringList{}
                                          << "Для этого нужна своя программа-агент — её команда не указана: «Настройки» → «Работа с ИИ» → «Агент разработки»";
    }
    void missingAgent()
    {
        QFETCH(QString, agent);
        QFETCH(QStringList, wizards);
        QFETCH(QString, error);
        auto state = loaded(expressReply("build"));
        QVERIFY(state);
        QStringList setups;
        ExpressTabLinks::Dialogs dialogs;
        // Answers with an accepted choice, so the start goes on past the dialog to the check of
        // the agent.
        dialogs.startBuild = [agent](ExpressStartOffer) -> QCoro::Task<std::optional<ExpressStartChoice>> {
            co_return ExpressStartChoice{AgentTune{agent, {}, {}}, true};
        };
        dialogs.agentSetup = [&setups](QString wizard) -> QCoro::Task<void> {
            setups << wizard;
            co_return;
        };
        state->links().setDialogs(dialogs);
        QVERIFY(testenv::awaitVoid(state->buildActions().startBuild(), 20000));
        QCOMPARE(setups, wizards);
        QCOMPARE(state->error(), error);
        // Both rows of the table open the same journal row, whether a wizard exists or just the
        // error text is shown.
        const QList<Json> rows = openRows("setup/express_build");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(json::string(rows[0], "title"), QString("Требуется подключение агента"));
        QCOMPARE(json::string(rows[0], "command"), QString("Настроить агента"));
        QVERIFY(state->operations().busy().isEmpty());
        // The start ended before it became a failed operation, so the same cause must not appear a
        // second time as a stage row.
        QVERIFY(openRows("stage/build").isEmpty());
    }

    // PLAN.md and status.json as another program may leave them: read on a worker without holding the
    // UI thread, never the outside file's text, the refusal's text on the build step, and a healthy
    // file in its place read again.
    void refusedLocalFiles_data()
    {
        // Each shape is planted in place of each of the two files. The shape travels as an int and
        // is cast back in the test.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("shape");
        for (const char *name : {"PLAN.md", "status.json"})
            for (hostile::Shape shape : hostile::allShapes())
                QTest::newRow(qPrintable(QString::fromLatin1(name) + QStringLiteral(", ") + QString::fromLatin1(hostile::nameOf(shape)))) << QString(name) << int(shape);
    }
    void refusedLocalFiles()
    {
        QFETCH(QString, name);
        QFETCH(int, shape);
        const auto planted = hostile::Shape(shape);
        QTemporaryDir root;
        const QString folder = root.path() + QStringLiteral("/clinic");
        const QString place = folder + QStringLiteral("/.trelk/express/") + name;
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/.trelk/express")));
        // The folder is set before the state is created, so the state's own first reads already
        // look in it.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder)));
        // The limits differ by file: 4 << 20 is 4194304 for PLAN.md and 1 << 20 is 1048576 for
        // status.json. They have to follow the limits of the reader, or the planted shapes no
        // longer match it.
        const qint64 cap = name == QLatin1String("PLAN.md") ? 4 << 20 : 1 << 20;
        auto state = loaded(expressReply("building", Json{{"number", 1}, {"state", "interview"}}));
        QVERIFY(state);
        // The reads the build's own changes started are over: what follows reads what the test planted.
        QTRY_VERIFY(!state->loads().localReading());
        {
            // Held until the end of this block, so the planted shape stays in effect while the
            // read runs and is let go before the healthy file is written.
            const hostile::Planted running = hostile::plant(planted, place, cap);
            UiStallMeter meter;
            meter.restart();
            // Two different outcomes are kept apart: no value means that the read did not end
            // within 20 seconds, while a refused file is a finished read with an error inside.
            const std::optional<ExpressLocalFiles> read = testenv::await(state->loads().readLocal(), 20000);
            QVERIFY2(read, "the read did not settle");
            QVERIFY2(meter.longest() < stallBound(100), qPrintable(QString::number(meter.longest()) + " ms on the UI thread"));
            const ExpressLocalFiles &shown = state->loads().localFiles();
            QVERIFY(!shown.plan.contains(QStringLiteral("outside the folder")));
            QVERIFY(!QString::fromUtf8(json::dump(shown.status)).contains(QStringLiteral("outside")));
            // Holds for both names: a refused status.json yields an empty object, and when PLAN.md
            // is the planted file there is no status.json at all.
            QVERIFY(shown.status.is_object() && shown.status.empty());
            // For a growing file neither an empty plan nor an error is required; the checks on
            // time and on outside text above still apply to it.
            if (planted != hostile::Shape::growing) {
                QVERIFY(shown.plan.isEmpty());
                QVERIFY2(shown.error().contains(name), qPrintable(shown.error()));
                // The build step takes its text from ExpressBuildFacts, so the refusal has to
                // arrive there unchanged.
                QCOMPARE(ExpressBuildFacts::of(state.get()).localError, shown.error());
            }
        }
        QTRY_VERIFY(!state->loads().localReading());
        // Two removals because the shapes differ: QFile::remove() does not take away a directory,
        // which the next line does.
        QFile::remove(place);
        QDir(place).removeRecursively();
        QFile healthy(place);
        QVERIFY(healthy.open(QIODevice::WriteOnly));
        healthy.write(name == QLatin1String("PLAN.md") ? "## Версия 1\n1. [ ] Запись к врачу\n" : R"({"version": 1, "state": "building"})");
        healthy.close();
        QVERIFY(testenv::await(state->loads().readLocal()));
        // The refusal must not stick: one read of the healthy file clears the error without
        // creating the state again.
        QCOMPARE(state->loads().localFiles().error(), QString());
        if (name == QLatin1String("PLAN.md"))
            QCOMPARE(state->loads().localFiles().plan, QStringLiteral("## Версия 1\n1. [ ] Запись к врачу\n"));
        else
            QCOMPARE(json::string(state->loads().localFiles().status, "state"), QStringLiteral("building"));
        // Unchanged files notify nothing.
        QTRY_VERIFY(!state->loads().localReading());
        // The spy is attached after running reads have ended, so a late notification from one of
        // them is not counted against the repeated read.
        QSignalSpy changes(state.get(), &Notifier::changed);
        QVERIFY(testenv::await(state->loads().readLocal()));
        QCOMPARE(changes.count(), 0);
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), QString())));
    }

    // A change of the build reads its files again; a change while a read runs makes one more read after
    // it, and a change after that reads again.
    void localReadFollowsBuild()
    {
        QTemporaryDir root;
        const QString folder = root.path() + QStringLiteral("/clinic");
        const QString statusPath = folder + QStringLiteral("/.trelk/express/status.json");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/.trelk/express")));
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder)));
        // Each text is longer than the one before, so its size tells the read that it changed.
        const auto write = [&statusPath](const char *state) {
            // Truncating replaces the whole text. The result is false when the file cannot be
            // opened or nothing is written, and each caller verifies it.
            QFile file(statusPath);
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(json::dump(Json{{"state", state}})) > 0;
        };
        const auto shown = [](const std::unique_ptr<ExpressScreenState> &state) { return json::string(state->loads().localFiles().status, "state"); };
        QVERIFY(write("new"));
        auto state = loaded(expressReply("building", Json{{"number", 1}, {"state", "interview"}}));
        QVERIFY(state);
        // The first text has to be shown before the changes begin; otherwise the later reads could
        // not be told from the one made at creation.
        QTRY_COMPARE(shown(state), QString("new"));
        ExpressBuild &build = state->_build();

        QVERIFY(write("ready"));
        build.notifyListeners();
        // The worker reads that text meanwhile; its result waits for the UI thread, so the next change
        // comes while that read is under way.
        QThread::msleep(200);
        QVERIFY(write("running"));
        build.notifyListeners();
        // The read under way may deliver "ready", so "running" shows up just if the change made
        // meanwhile was remembered and led to one more read.
        QTRY_COMPARE(shown(state), QString("running"));

        // A third change after everything has settled proves that the extra read did not leave the
        // state waiting or deaf to later notifications.
        QVERIFY(write("finished"));
        build.notifyListeners();
        QTRY_COMPARE(shown(state), QString("finished"));
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), QString())));
    }
};

TRELK_TEST_MAIN(TestExpressScreenState)
#include "test_express_screen_state.moc"
