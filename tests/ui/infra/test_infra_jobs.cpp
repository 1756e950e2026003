/*
 * Exercises the job list, its editor and the job console against an in-process fake HTTP platform,
 * checking both what the user sees and what is sent. Some tests build an InfraScreenState alone,
 * with its dialogs replaced by callbacks that read and write the fixture's fields; others build
 * the real screen, dialog or console and find its widgets by object name or text. init() puts back
 * the canned replies, the request log, those fields and the section before each test and data row,
 * so a test sets only what differs. The settings are made once and shared. Much of the work
 * finishes later, so tests await it or poll with the QTRY macros.
 */
#include "core/app_settings.h"
#include "core/detached.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/bounded_text_view.h"
#include "ui/common/navigator.h"
#include "ui/infra/infra_screen.h"
#include "ui/infra/infra_screen_state.h"
#include "ui/infra/job_console.h"
#include "ui/infra/job_console_state.h"

#include "fake_platform.h"
#include "queued_run.h"
#include "screenshots.h"
#include "test_env.h"
#include "ui_stall.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStackedWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace jobstest {

Json parsedJson(const char *text) { return Json::parse(text); }
// Comparing dumped text instead of Json values makes the order of keys count too, and a failed
// comparison prints both records.
QString jsonText(const Json &value) { return QString::fromUtf8(json::dump(value)); }

// The last segment must equal the id of the fixture's project, or no canned reply matches a
// request.
const QString jobsBase = QStringLiteral("/api/projects/p3");
QString route(const char *path) { return jobsBase + QString::fromUtf8(path); }

// Numeric ids run from 1 to count and the runs are otherwise alike, so only their number can
// affect a test. A count of 0 gives an empty array, not null.
Json runsOf(int count)
{
    Json runs = Json::array();
    for (int at = 0; at < count; ++at)
        runs.push_back(Json{{"id", at + 1}, {"name", "migrate"}, {"env", "dev"}, {"status", "succeeded"}, {"started_at", "2026-12-17T10:00:00Z"}});
    return runs;
}

// isVisibleTo(root) asks whether a button would show if the root did. The screens under test are
// never shown themselves, so isVisible() would be false for all their children and the list would
// come back empty.
QList<QPushButton *> visibleButtons(QWidget *root, const QString &name)
{
    QList<QPushButton *> out;
    for (QPushButton *button : root->findChildren<QPushButton *>(name))
        if (button->isVisibleTo(root))
            out << button;
    return out;
}

QList<QLabel *> visibleLabels(QWidget *root, const QString &name)
{
    QList<QLabel *> out;
    for (QLabel *label : root->findChildren<QLabel *>(name))
        if (label->isVisibleTo(root))
            out << label;
    return out;
}

} // namespace jobstest


// The infrastructure tab's jobs card, its editor and the job console, against the fake platform.
class TestInfraJobs : public QObject {
    Q_OBJECT

    FakePlatform platform;
    // Null until initTestCase has run; every state built by loadedState() uses it.
    AppSettings *settings = nullptr;
    Project project{.id = QStringLiteral("p3"), .slug = QStringLiteral("jobs")};
    // The answer to each confirmation the state asks for; read when asked, so a test can change it
    // between two calls on one state.
    bool confirmYes = true;
    std::optional<InfraJobs::JobDraft> edited;
    // The draft the state last opened the editor with. It stays until the next opening, so check
    // it right after the call it belongs to.
    std::optional<InfraJobs::JobDraft> offered;
    // The run each opened console was given, in order of opening.
    QList<Json> consoles;

    // The callbacks hold a pointer to the fixture and look at its fields only when called, so they
    // may be set after the state is built. None of them waits for anything: an awaited editJob or
    // removeJob passes straight through its dialog.
    InfraScreenState::Ui ui()
    {
        InfraScreenState::Ui out;
        out.confirm = [this](QString, QString) -> QCoro::Task<bool> { co_return confirmYes; };
        out.editJob = [this](InfraJobs::JobDraft draft, bool) -> QCoro::Task<std::optional<InfraJobs::JobDraft>> {
            offered = draft;
            co_return edited;
        };
        out.openConsole = [this](QString, Json run) -> QCoro::Task<void> {
            consoles << run;
            co_return;
        };
        return out;
    }

    // Returns only once load() has finished, so job indexes are valid from the first call. The
    // member is an admin unless a test says otherwise.
    std::unique_ptr<InfraScreenState> loadedState(const Json &membership = Json{{"permission", "admin"}})
    {
        auto state = std::make_unique<InfraScreenState>(project, membership, ui(), InfraScreenState::Services{settings, nullptr});
        testenv::awaitVoid(state->load());
        return state;
    }

    // Clears before filling, since a test may call it again after init() to serve another job
    // list. A route registered once more later, as the failed save does with PUT, answers with the
    // newest reply.
    void replies(const Json &jobs)
    {
        platform.clearReplies();
        platform.replyJson("GET", jobstest::route("/deploy"), 200, jobstest::parsedJson(R"({"exists": true})"));
        platform.replyJson("GET", jobstest::route("/components"), 200, jobstest::parsedJson(R"({"components": [{"name": "api"}, {"name": "web"}]})"));
        for (const char *path : {"/domains", "/repo", "/errors", "/builds"})
            platform.replyJson("GET", jobstest::route(path), 200, Json::object());
        platform.replyJson("GET", jobstest::route("/services"), 200, jobstest::parsedJson(R"({"items": []})"));
        platform.replyJson("GET", jobstest::route("/files"), 200, jobstest::parsedJson(R"({"available": false})"));
        platform.replyJson("GET", jobstest::route("/jobs"), 200, jobs);
        // The empty list in this answer is deliberate: tests still expect both jobs after a save,
        // so the state must not take its list from here.
        platform.replyJson("PUT", jobstest::route("/jobs"), 200, Json{{"items", Json::array()}});
    }

    // Each oddity has a use: "extra" is a key the program does not know and must send back, the
    // second job has neither limit nor description and an empty command, and 7 is no object and
    // must be skipped. Hence two jobs from three entries.
    static Json twoJobs(bool enabled = true)
    {
        Json jobs = jobstest::parsedJson(R"({"items": [{"name": "migrate", "component": "api", "command": ["python", "-m", "app", "migrate"], "timeout_min": 10,
                                              "description": "схема", "extra": 1},
                                             {"name": "reparse", "component": "web", "command": []}, 7]})");
        jobs["enabled"] = enabled;
        return jobs;
    }

    // A failed QVERIFY in a helper leaves only the helper: the test is marked as failed, but its
    // caller runs on.
    void setSection(const QString &value) { QVERIFY(testenv::awaitVoid(settings->setInfraSection(value))); }

private Q_SLOTS:
    void initTestCase()
    {
        applyTrelkTheme(false);
        settings = testenv::signedInTo(platform);
        QVERIFY(settings);
    }

    // Qt Test calls this before every data row as well, so request counts start from zero and a
    // section set by one row does not leak into the next.
    void init()
    {
        replies(twoJobs());
        platform.clearRequests();
        confirmYes = true;
        edited.reset();
        offered.reset();
        consoles.clear();
        setSection(QStringLiteral("dev"));
    }

    // "buttons" counts the start buttons shown, one for each job; "startable" says whether they
    // are enabled. Edit rights suffice for dev but prod takes an admin; without a cluster even an
    // admin gets disabled buttons, and a viewer gets none.
    void startRights_data()
    {
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("permission");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<bool>("startable");
        QTest::newRow("dev, edit") << "dev" << "edit" << true << 2 << true;
        QTest::newRow("prod, edit") << "prod" << "edit" << true << 2 << false;
        QTest::newRow("prod, admin") << "prod" << "admin" << true << 2 << true;
        QTest::newRow("dev, not enabled") << "dev" << "admin" << false << 2 << false;
        QTest::newRow("dev, viewer") << "dev" << "view" << true << 0 << false;
    }

    void startRights()
    {
        QFETCH(QString, env);
        QFETCH(QString, permission);
        QFETCH(bool, enabled);
        QFETCH(int, buttons);
        QFETCH(bool, startable);
        replies(twoJobs(enabled));
        // Set before the screen is built, because the section decides the environment its start
        // buttons name and whether they are enabled.
        setSection(env);
        InfraScreen screen(project, Json{{"permission", permission.toStdString()}}, nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        QTRY_COMPARE(screen.findChildren<QWidget *>(QStringLiteral("infraJob")).size(), 2);
        const QList<QPushButton *> starts = jobstest::visibleButtons(&screen, QStringLiteral("infraJobStart"));
        QCOMPARE(starts.size(), buttons);
        // For the viewer the list is empty and the loop does not run, so that row's "startable"
        // value is not checked.
        for (QPushButton *start : starts) {
            QCOMPARE(start->text(), QStringLiteral("Запустить ") + env);
            QCOMPARE(start->isEnabled(), startable);
        }
        QStringList subtitles;
        for (QLabel *label : jobstest::visibleLabels(&screen, QStringLiteral("infraJobSubtitle")))
            subtitles << label->text();
        // An empty command drops out together with its separator, and a missing limit reads as "?"
        // here, though the editor offers 45 for the same job.
        QCOMPARE(subtitles, (QStringList{QStringLiteral("компонент api · python -m app migrate · до 10 мин"), QStringLiteral("компонент web · до ? мин")}));
        bool notSetUp = false;
        // findChildren also returns hidden labels, so with a cluster set up no label may carry
        // this text at all, not even a hidden one.
        for (QLabel *label : screen.findChildren<QLabel *>())
            notSetUp |= label->text() == QStringLiteral("Кластер не настроен — запускать задачи негде.");
        QCOMPARE(notSetUp, !enabled);
    }

    // At most eight runs get a row: 12 runs give 8 rows, while 3 give 3.
    void runRows_data()
    {
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("rows");
        QTest::newRow("twelve") << 12 << 8;
        QTest::newRow("three") << 3 << 3;
        QTest::newRow("none") << 0 << 0;
    }

    void runRows()
    {
        QFETCH(int, runs);
        QFETCH(int, rows);
        Json jobs = twoJobs();
        jobs["runs"] = jobstest::runsOf(runs);
        replies(jobs);
        InfraScreen screen(project, Json{{"permission", "view"}}, nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        // Once the job rows stand, the run rows are counted without further waiting, so both must
        // be built in the same pass.
        QTRY_COMPARE(screen.findChildren<QWidget *>(QStringLiteral("infraJob")).size(), 2);
        // Hidden widgets count here as well: the runs past the limit must have no row, not merely
        // an invisible one. The caption likewise exists only when there is a run to list.
        QCOMPARE(screen.findChildren<QWidget *>(QStringLiteral("infraRun")).size(), rows);
        QCOMPARE(screen.findChildren<QLabel *>(QStringLiteral("infraRunsCaption")).size(), rows ? 1 : 0);
        // Every user opens a console; no viewer stops a run.
        QCOMPARE(jobstest::visibleButtons(&screen, QStringLiteral("infraRunConsole")).size(), rows);
    }

    // Only a running job offers a stop button. A status the program has no word for, such as
    // "evicted", is shown as it came, in grey.
    void runStatus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<int>("stops");
        QTest::newRow("running") << "running" << "выполняется" << "blue" << 1;
        QTest::newRow("succeeded") << "succeeded" << "выполнено" << "green" << 0;
        QTest::newRow("failed") << "failed" << "упало" << "red" << 0;
        QTest::newRow("stopped") << "stopped" << "остановлено" << "grey" << 0;
        QTest::newRow("unknown") << "evicted" << "evicted" << "grey" << 0;
    }

    void runStatus()
    {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QFETCH(QString, tone);
        QFETCH(int, stops);
        Json jobs = twoJobs();
        // The id is text here and a number in runsOf(); the screen has to list both. The time
        // carries microseconds and an offset, neither of which may appear in the row.
        jobs["runs"] = Json::array({Json{{"id", "r1"}, {"name", "migrate"}, {"env", "dev"}, {"status", status.toStdString()},
                                         {"started_at", "2026-12-17T10:04:05.123456+03:00"}}});
        replies(jobs);
        InfraScreen screen(project, Json{{"permission", "edit"}}, nullptr);
        QTRY_VERIFY(screen.state()->loaded());
        QTRY_COMPARE(screen.findChildren<QLabel *>(QStringLiteral("infraRunStatus")).size(), 1);
        QLabel *shown = screen.findChild<QLabel *>(QStringLiteral("infraRunStatus"));
        QCOMPARE(shown->text(), label);
        QCOMPARE(shown->property("tone").toString(), tone);
        // The clock time is kept as written, not converted: 10:04:05+03:00 stays 10:04:05 whatever
        // the zone of the machine running the test.
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("infraRunStarted"))->text(), QStringLiteral("2026-12-17 10:04:05"));
        QCOMPARE(screen.findChildren<QPushButton *>(QStringLiteral("infraRunStop")).size(), stops);
    }

    // When there are fractions of a second, they and the zone after them go; without fractions the
    // zone stays, so "10:04:05Z" keeps its Z. Empty input gives empty text.
    void startText_data()
    {
        QTest::addColumn<QString>("startedAt");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fractions and zone") << "2026-12-17T10:04:05.5+03:00" << "2026-12-17 10:04:05";
        QTest::newRow("zone only") << "2026-12-17T10:04:05Z" << "2026-12-17 10:04:05Z";
        QTest::newRow("empty") << "" << "";
    }

    void startText()
    {
        QFETCH(QString, startedAt);
        QFETCH(QString, shown);
        QCOMPARE(InfraJobs::runStartText(startedAt), shown);
    }

    // The name is trimmed and put in lower case, and the command is split at any run of blanks or
    // tabs, so a blank one gives an empty list and not a list with one empty word. The limit is
    // trimmed too; 45 stands in when it is empty or not a number.
    void jobRecord_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<QString>("record");
        QTest::newRow("blanks and tabs") << "  Migrate " << " python  \t-m\t\tapp   migrate " << " 30 "
                                         << R"({"name":"migrate","component":"api","command":["python","-m","app","migrate"],"timeout_min":30,"description":"d"})";
        QTest::newRow("blank command") << "x" << " \t " << "5"
                                       << R"({"name":"x","component":"api","command":[],"timeout_min":5,"description":"d"})";
        QTest::newRow("empty limit") << "x" << "a" << ""
                                     << R"({"name":"x","component":"api","command":["a"],"timeout_min":45,"description":"d"})";
        QTest::newRow("limit not a number") << "x" << "a" << "x"
                                            << R"({"name":"x","component":"api","command":["a"],"timeout_min":45,"description":"d"})";
    }

    void jobRecord()
    {
        QFETCH(QString, name);
        QFETCH(QString, command);
        QFETCH(QString, timeout);
        QFETCH(QString, record);
        InfraJobs::JobDraft draft;
        draft.name = name;
        draft.component = QStringLiteral("api");
        draft.command = command;
        draft.timeout = timeout;
        // The blanks around it are there to be trimmed: every expected record has "d".
        draft.description = QStringLiteral(" d ");
        QCOMPARE(jobstest::jsonText(InfraJobs::jobRecordOf(draft)), record);
    }

    // An index of 0 or more edits that job and -1 adds a new one. The platform takes the list only
    // as a whole, so saving one job must send the others unchanged.
    void editingSendsTheWholeList()
    {
        auto state = loadedState();
        // An existing job without a limit opens with "45"; a new one with the first component.
        edited.reset();
        // "edited" is empty, so this opening and the next act as cancelled; the PUT count of 0
        // below covers both.
        QVERIFY(testenv::awaitVoid(state->jobs().editJob(1)));
        QVERIFY(offered);
        QCOMPARE(offered->timeout, QStringLiteral("45"));
        QCOMPARE(offered->components, (QStringList{QStringLiteral("api"), QStringLiteral("web")}));
        QVERIFY(testenv::awaitVoid(state->jobs().editJob(-1)));
        QCOMPARE(offered->name, QString());
        QCOMPARE(offered->component, QStringLiteral("api"));
        QCOMPARE(platform.requestCount("PUT", jobstest::route("/jobs")), 0);

        // Starting from the offered draft keeps the component the state chose; nothing here sets
        // the "api" found in the saved record.
        InfraJobs::JobDraft draft = *offered;
        draft.name = QStringLiteral("Import");
        draft.command = QStringLiteral("bin/import  --all");
        edited = draft;
        QVERIFY(testenv::awaitVoid(state->jobs().editJob(-1)));
        QCOMPARE(platform.requestCount("PUT", jobstest::route("/jobs")), 1);
        const Json sent = platform.lastRequest("PUT", jobstest::route("/jobs")).json();
        // Records come back with every key they were read with; the entry that is no object is dropped.
        QCOMPARE(jobstest::jsonText(sent["jobs"][0]), jobstest::jsonText(twoJobs()["items"][0]));
        // The new job lands after the two existing ones. Its name is lowered, the double blank in
        // the command makes no empty word, and the empty description is sent as "" instead of
        // being left out.
        QCOMPARE(jobstest::jsonText(sent["jobs"][2]),
                 QStringLiteral(R"({"name":"import","component":"api","command":["bin/import","--all"],"timeout_min":45,"description":""})"));
        QCOMPARE(sent["jobs"].size(), std::size_t(3));
        QCOMPARE(state->error(), QString());
        QCOMPARE(state->note(), QStringLiteral("Задача сохранена"));
    }

    // A save the platform refuses keeps what was typed: the editor of that job opens with it again,
    // once; a save that went through leaves nothing behind.
    void aFailedSaveKeepsWhatWasTyped()
    {
        auto state = loadedState();
        // Replaces the accepting reply from init() and stays in force for every PUT until the 200
        // is registered further down.
        platform.replyJson("PUT", jobstest::route("/jobs"), 500, Json{{"detail", "Список не принят"}});
        InfraJobs::JobDraft draft;
        draft.name = QStringLiteral("import");
        draft.component = QStringLiteral("web");
        draft.command = QStringLiteral("bin/import --all");
        draft.description = QStringLiteral("данные заказчика");
        edited = draft;
        QVERIFY(testenv::awaitVoid(state->jobs().editJob(-1)));
        QVERIFY(!state->error().isEmpty());
        edited.reset();
        // What was typed belongs to the job it was typed for: kept under -1, it must not turn up
        // in the editor of job 0.
        QVERIFY(testenv::awaitVoid(state->jobs().editJob(0)));
        QCOMPARE(offered->name, QStringLiteral("migrate"));
        // Opening another job does not lose it; cancelling the editor it opens in does.
        QVERIFY(testenv::awaitVoid(state->jobs().editJob(-1)));
        QCOMPARE(offered->name, draft.name);
        QCOMPARE(offered->command, draft.command);
        QCOMPARE(offered->component, draft.component);
        QCOMPARE(offered->description, draft.description);
        // The draft above was given no components, so this list must be filled in by the state
        // when it opens the editor with the kept text.
        QCOMPARE(offered->components, (QStringList{QStringLiteral("api"), QStringLiteral("web")}));
        // The opening before this one was cancelled, which dropped the kept draft, so the new job
        // starts blank again.
        QVERIFY(testenv::awaitVoid(state->jobs().editJob(-1)));
        QCOMPARE(offered->name, QString());
        // An edit of an existing job, then saved.
        edited = draft;
        // The PUT still answers 500, so this save fails and the draft is now kept for job 1. The
        // same call after the 200 opens with it and saves it.
        QVERIFY(testenv::awaitVoid(state->jobs().editJob(1)));
        platform.replyJson("PUT", jobstest::route("/jobs"), 200, Json{{"items", Json::array()}});
        QVERIFY(testenv::awaitVoid(state->jobs().editJob(1)));
        QCOMPARE(offered->name, draft.name);
        QCOMPARE(state->error(), QString());
        edited.reset();
        QVERIFY(testenv::awaitVoid(state->jobs().editJob(1)));
        // The draft was dropped by the successful save. The name is the old one because the fake
        // platform goes on serving its fixed list, whatever was sent.
        QCOMPARE(offered->name, QStringLiteral("reparse"));
    }

    // The editor offers the job's fields as texts; "Сохранить" hands them back, "Отмена" nothing.
    void theEditor()
    {
        QStackedWidget window;
        window.resize(900, 700);
        window.show();
        Navigator navigator(&window);
        // The second job has no limit, which the draft turns into the text "45", and its component
        // is the second choice, so picking the first below is a real change.
        InfraJobs::JobDraft draft = InfraJobs::jobDraftOf(twoJobs()["items"][1], {QStringLiteral("api"), QStringLiteral("web")});
        // Cancel comes first, and both rounds start from the same draft: the second must open with
        // the original values, untouched by what was typed before the cancel.
        for (const bool save : {false, true}) {
            // The outer optional is empty until the dialog has closed; the inner one is empty when
            // it was cancelled.
            std::optional<std::optional<InfraJobs::JobDraft>> given;
            // Everything is passed as a parameter because parameters live in the coroutine's
            // frame, whereas captures would die with the temporary lambda while the dialog is
            // still open. The result goes through a pointer, so each round must see "given" filled
            // before it ends.
            runDetached([](Navigator *on, InfraJobs::JobDraft job, std::optional<std::optional<InfraJobs::JobDraft>> *into) -> QCoro::Task<void> {
                auto editing = InfraScreen::editJob(on, std::move(job), false);
                *into = co_await std::move(editing);
            }(&navigator, draft, &given), "job editor");
            // Picks the visible dialog, since a closed one from the round before may still be a
            // child of the window under the same name.
            const auto shown = [&window]() -> QDialog * {
                for (QDialog *open : window.findChildren<QDialog *>(QStringLiteral("job-edit")))
                    if (open->isVisible())
                        return open;
                return nullptr;
            };
            QTRY_VERIFY(shown());
            QDialog *editor = shown();
            QCOMPARE(editor->width(), 520);
            QCOMPARE(editor->windowTitle(), QStringLiteral("Задача"));
            QCOMPARE(editor->findChild<QLineEdit *>(QStringLiteral("jobName"))->text(), QStringLiteral("reparse"));
            QCOMPARE(editor->findChild<QLineEdit *>(QStringLiteral("jobTimeout"))->text(), QStringLiteral("45"));
            auto *component = editor->findChild<QComboBox *>(QStringLiteral("jobComponent"));
            QCOMPARE(component->currentText(), QStringLiteral("web"));
            component->setCurrentIndex(0);
            // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
            // user, so the signal is sent by hand to act as one.
            Q_EMIT component->activated(0);
            editor->findChild<QLineEdit *>(QStringLiteral("jobCommand"))->setText(QStringLiteral("bin/reparse --all"));
            if (!save) {
                testshots::shoot(editor, QStringLiteral("job-editor"));
                editor->reject();
                QTRY_VERIFY(given.has_value());
                // A value has arrived, but it holds no draft: that is how a cancel reads.
                QVERIFY(!*given);
                continue;
            }
            QPushButton *saving = nullptr;
            for (QPushButton *button : editor->findChildren<QPushButton *>())
                if (button->text() == QStringLiteral("Сохранить"))
                    saving = button;
            QVERIFY(saving);
            saving->click();
            QTRY_VERIFY(given.has_value());
            QVERIFY(*given);
            QCOMPARE((*given)->component, QStringLiteral("api"));
            QCOMPARE((*given)->command, QStringLiteral("bin/reparse --all"));
            QCOMPARE((*given)->timeout, QStringLiteral("45"));
        }
    }

    // Declining the confirmation must send nothing. Accepting sends the list without job 0, and
    // also without the entry that is no object, so a single record remains.
    void removing()
    {
        auto state = loadedState();
        confirmYes = false;
        QVERIFY(testenv::awaitVoid(state->jobs().removeJob(0)));
        QCOMPARE(platform.requestCount("PUT", jobstest::route("/jobs")), 0);
        confirmYes = true;
        QVERIFY(testenv::awaitVoid(state->jobs().removeJob(0)));
        QCOMPARE(jobstest::jsonText(platform.lastRequest("PUT", jobstest::route("/jobs")).json()["jobs"]), jobstest::jsonText(Json::array({twoJobs()["items"][1]})));
        QCOMPARE(state->note(), QStringLiteral("Список задач сохранён"));
    }

    void startingOpensTheConsole()
    {
        auto state = loadedState();
        platform.replyJson("POST", jobstest::route("/jobs/migrate/run"), 200, jobstest::parsedJson(R"({"id": 41, "name": "migrate", "env": "dev", "status": "running"})"));
        // Loading has already read the list, so the reads caused by the start are counted from
        // here.
        const int reads = platform.requestCount("GET", jobstest::route("/jobs"));
        QVERIFY(testenv::awaitVoid(state->jobs().startJob(QStringLiteral("migrate"))));
        // The environment comes from the section that init() set; startJob is given only the name.
        QCOMPARE(platform.lastRequest("POST", jobstest::route("/jobs/migrate/run")).rawQuery, QByteArray("env=dev"));
        QTRY_COMPARE(consoles.size(), 1);
        QCOMPARE(json::scalarText(consoles[0], "id"), QStringLiteral("41"));
        // Read after the start and again once the console closed.
        QTRY_COMPARE(platform.requestCount("GET", jobstest::route("/jobs")), reads + 2);
        QTRY_VERIFY(!state->anyBusy());
    }

    void aFailedStartOpensNoConsole()
    {
        auto state = loadedState();
        platform.replyJson("POST", jobstest::route("/jobs/migrate/run"), 409, jobstest::parsedJson(R"({"detail": "Кластер занят"})"));
        QVERIFY(testenv::awaitVoid(state->jobs().startJob(QStringLiteral("migrate"))));
        QCOMPARE(state->error(), QStringLiteral("Кластер занят"));
        // A console opens only after startJob has returned, so queued work gets its turn first; an
        // empty list checked straight away would prove nothing.
        testenv::queuedRun();
        QVERIFY(consoles.isEmpty());
        QVERIFY(!state->anyBusy());
    }

    // The slash in the id must go out as %2F, or "r/1" would become two path segments and miss the
    // route.
    void stopping()
    {
        auto state = loadedState();
        platform.replyJson("DELETE", jobstest::route("/jobs/runs/r%2F1"), 200, Json::object());
        QVERIFY(testenv::awaitVoid(state->jobs().stopJob(Json{{"id", "r/1"}, {"name", "migrate"}})));
        QCOMPARE(platform.requestCount("DELETE", jobstest::route("/jobs/runs/r%2F1")), 1);
        QCOMPARE(state->note(), QStringLiteral("Задача остановлена"));
    }

    // "shown" is only the beginning of the expected text, as a stream that ends badly adds a
    // message after it. The cut at 15 bytes falls right behind "partial output" and its newline,
    // and chunks of 3 deliver "ok" with its newline before the bytes that are not UTF-8.
    void console_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("slow chunks") << FakeReply(200, "one\ntwo\nthree\n").chunked(4, 40) << "one\ntwo\nthree\n";
        QTest::newRow("refused") << FakeReply(404, R"({"detail":"no run"})") << "\nHTTP 404\n";
        QTest::newRow("bad UTF-8 after output") << FakeReply(200, "ok\n\xff\xfe").chunked(3, 10) << "ok\n";
        QTest::newRow("dropped") << FakeReply(200, QByteArray("partial output\n") + QByteArray(200, 'x')).cutAfter(15) << "partial output\n";
    }

    void console()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QString, shown);
        platform.reply("GET", jobstest::route("/jobs/runs/r7/logs"), reply);
        JobConsole console(project.id, Json{{"id", "r7"}, {"name", "migrate"}, {"env", "dev"}});
        console.show();
        QTRY_VERIFY(console.state()->ended());
        // The view may lag behind the state, so it is given time to catch up before its text is
        // taken.
        QTRY_COMPARE(console.output()->shownText(), console.state()->tail());
        const QString text = console.output()->shownText();
        QVERIFY2(text.startsWith(shown), qPrintable(text));
        QVERIFY(!console.state()->cut());
        // Except for the stream that ends normally, each row must say why it ended: either there
        // is text beyond the output, or the expected text is itself a message, which starts with a
        // newline.
        if (!QTest::currentDataTag() || QByteArray(QTest::currentDataTag()) != "slow chunks")
            QVERIFY(text.size() > shown.size() || shown.startsWith(QLatin1Char('\n')));
        QVERIFY(!console.findChild<QWidget *>(QStringLiteral("jobConsoleSpinner"))->isVisible());
        QPushButton *copy = nullptr;
        for (QPushButton *button : console.findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Скопировать"))
                copy = button;
        QVERIFY(copy);
        // Emptied first, so that text left by an earlier row cannot pass for a copy.
        QGuiApplication::clipboard()->clear();
        copy->click();
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), text);
    }

    void waitingUntilTheFirstChunk()
    {
        // The delay leaves time to look at the waiting state once the request has arrived, and
        // stays within the five seconds QTRY waits by default.
        platform.reply("GET", jobstest::route("/jobs/runs/r8/logs"), FakeReply(200, "late\n").withDelay(2000));
        JobConsole console(project.id, Json{{"id", "r8"}, {"name", "migrate"}, {"env", "dev"}});
        console.show();
        QVERIFY(platform.waitForRequests("GET", jobstest::route("/jobs/runs/r8/logs"), 1));
        QVERIFY(console.findChild<QLabel *>(QStringLiteral("jobConsoleWaiting"))->isVisible());
        QVERIFY(console.findChild<QWidget *>(QStringLiteral("jobConsoleSpinner"))->isVisible());
        testshots::shoot(&console, QStringLiteral("job-console-waiting"));
        QTRY_COMPARE(console.output()->shownText(), QStringLiteral("late\n"));
        QVERIFY(console.output()->isVisible());
        testshots::shoot(&console, QStringLiteral("job-console-output"));
    }

    // Closing the console ends the log's request at once, though the run goes on talking much later.
    void closingEndsTheStream()
    {
        // The first chunk is exactly the first line and the next is a minute away, so the stream
        // is certainly still open when the console closes.
        platform.reply("GET", jobstest::route("/jobs/runs/r9/logs"), FakeReply(200, "first\nsecond\n").chunked(6, 60000));
        JobConsole console(project.id, Json{{"id", "r9"}, {"name", "migrate"}, {"env", "dev"}});
        console.show();
        QTRY_COMPARE(console.state()->tail(), QStringLiteral("first\n"));
        // Other connections may be open as well, so the check is for one fewer than now, not for
        // none.
        const int streaming = platform.openHttpConnections();
        QVERIFY(streaming > 0);
        console.reject();
        QTRY_COMPARE(platform.openHttpConnections(), streaming - 1);
        QCOMPARE(console.state()->tail(), QStringLiteral("first\n"));
        // Being closed by the user does not count as the end of the log, and what had arrived
        // stays in the state.
        QVERIFY(!console.state()->ended());
    }

    // A line of any length and a stream of any size: the window keeps its frames, memory and the view
    // hold a tail of one piece, the whole output is on disk and copied whole, and goes with the console.
    void aHugeOutputKeepsTheWindowResponsive_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<qsizetype>("chunk");
        QTest::addColumn<qint64>("stall");
        QTest::newRow("a 256 KB line") << QByteArray(256 * 1024, 'a') << qsizetype(64 * 1024) << qint64(100);
        QTest::newRow("a 1 MB line") << QByteArray(1024 * 1024, 'b') << qsizetype(256 * 1024) << qint64(100);
        QByteArray lines;
        // Bounded by size, not by number of lines; the last line is added whole, so the output
        // ends a little over 20 MB, with a newline.
        for (int i = 0; lines.size() < 20 * 1024 * 1024; ++i)
            lines += "line " + QByteArray::number(i) + " " + QByteArray(100, 'c') + "\n";
        QTest::newRow("20 MB of lines") << lines << qsizetype(1024 * 1024) << qint64(1000);
        // The in-process fake platform writes its output on this thread too; under a loaded suite that
        // alone is a few hundred milliseconds for 50 MB.
        QTest::newRow("a 50 MB line") << QByteArray(50 * 1024 * 1024, 'd') << qsizetype(1024 * 1024) << qint64(1000);
    }
    void aHugeOutputKeepsTheWindowResponsive()
    {
        QFETCH(QByteArray, output);
        QFETCH(qsizetype, chunk);
        QFETCH(qint64, stall);
        platform.reply("GET", jobstest::route("/jobs/runs/r10/logs"), FakeReply(200, output).chunked(chunk));
        // Held by pointer so that it can be destroyed before the test ends, to see its file go.
        auto console = std::make_unique<JobConsole>(project.id, Json{{"id", "r10"}, {"name", "big"}, {"env", "dev"}});
        console->show();
        // Started after show(), so the cost of opening the window is not measured.
        UiStallMeter meter;
        QTRY_VERIFY_WITH_TIMEOUT(console->state()->ended(), 120000);
        QTRY_COMPARE(console->output()->shownText(), console->state()->tail());
        qInfo().noquote() << QStringLiteral("%1: the longest stall %2 ms").arg(QString::fromLatin1(QTest::currentDataTag())).arg(meter.longest());
        QVERIFY2(meter.longest() < stallBound(stall), qPrintable(QStringLiteral("the UI thread stood still for %1 ms").arg(meter.longest())));
        QCOMPARE(console->state()->received(), output.size());
        // Even the smallest output is larger than the tail kept in memory, so every row must
        // report that its beginning was dropped.
        QVERIFY(console->state()->cut());
        QVERIFY(console->findChild<QLabel *>(QStringLiteral("jobConsoleCut"))->isVisible());
        // One piece of the view, its long line in parts; it ends where the output does.
        const QString tail = console->state()->tail();
        QVERIFY(tail.size() <= BoundedTextView::pieceChars);
        QVERIFY(QString::fromLatin1(output).endsWith(tail));
        QVERIFY(!console->output()->hasMore());
        QTextDocument *document = console->output()->editor()->document();
        // A block's length includes its paragraph separator, which is not part of the text; hence
        // the minus one.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            QVERIFY(block.length() - 1 <= BoundedTextView::partChars);
        // Taken now because the state that knows the path goes with the console.
        const QString path = console->state()->wholePath();
        const std::optional<QString> whole = testenv::await(console->state()->whole(), 30000);
        QVERIFY(whole);
        // Sizes are compared first: a mismatch then prints two numbers, and the check of the
        // content below needs no huge text in the log.
        QCOMPARE(whole->size(), output.size());
        QVERIFY(*whole == QString::fromLatin1(output));
        console.reset();
        // Polled, as the file may be removed a little after the console itself is gone.
        QTRY_VERIFY(!QFileInfo::exists(path));
    }
};

TRELK_TEST_MAIN(TestInfraJobs)
#include "test_infra_jobs.moc"
