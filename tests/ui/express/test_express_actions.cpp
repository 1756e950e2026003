// The "Требует действия" panel against the fake platform: its three fetches (a missing list, another
// interview session, a failing fetch), the merge of its five sources and the buttons' labels, the
// actions of its rows (task answers with a refused 409, the brief retry, the pilot protocol with a
// scripted picker), and the panel in the tab at its real sizes in both themes.
#include "core/app_settings.h"
#include "core/detached.h"
#include "express_tab_fixture.h"
#include "off_ui.h"
#include "fake_platform.h"
#include "git_repos.h"
#include "layout_check.h"
#include "screenshots.h"
#include "services/express/action_journal.h"
#include "services/express/express_delivery.h"
#include "services/express/express_build.h"
#include "services/express/pilot_evidence.h"
#include "test_env.h"
#include "test_files.h"
#include "ui/common/app_style.h"
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"
#include "ui/express/express_actions_panel.h"
#include "ui/express/express_actions_state.h"
#include "ui/express/express_screen.h"
#include "ui/express/express_screen_state.h"
#include "ui/express/express_step_card.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Drives the panel that gathers an express project's pending actions, with HTTP replies scripted
// on a fake platform and dialogs replaced by lambdas that return fixture fields. A test of a row's
// action registers replies, calls panelFor to load a tab state and a panel over it, executes the
// row, then checks the recorded requests, questions and errors. The platform, the settings and the
// action journal are shared by the whole run, so init restores the default replies and scripted
// answers before a test. inTheTab builds the real screen instead and reads its widgets.
const QString actionsProject = QStringLiteral("pa");
const QString actionsExpress = QStringLiteral("/api/projects/pa/express");
const QString actionsList = QStringLiteral("/api/projects/pa/express/actions");
const QString actionsInterview = QStringLiteral("/api/projects/pa/interview");
// The 2 in the path is the number buildingVersion puts in the version, so the two have to change
// together or the question fetch misses its reply.
const QString actionsQuestions = QStringLiteral("/api/projects/pa/express/versions/2/questions");

// One picked path per dialog, or a cancel.
class ScriptedPicker final : public NativePicker::Backend {
public:
    explicit ScriptedPicker(QStringList *picks) : _picks(picks) {}
    QCoro::Task<QStringList> openFiles(bool) override
    {
        QStringList chosen;
        // An empty string and an empty list both give no file, which is a cancel. With the entries
        // "" and "a.json" the first call returns nothing and the second returns "a.json".
        if (!_picks->isEmpty() && !_picks->first().isEmpty())
            chosen << _picks->first();
        // The entry is removed even when it was a cancel, so the next dialog gets the next entry.
        if (!_picks->isEmpty())
            _picks->removeFirst();
        co_return chosen;
    }
    // The two dialogs that these tests do not script answer as cancelled.
    QCoro::Task<QString> chooseDirectory() override { co_return QString(); }
    QCoro::Task<QString> saveFile(QString, QString, QString, QStringList) override { co_return QString(); }

private:
    QStringList *_picks;
};

// The answer of the express endpoint in the shape the tab loads. The branch "local" is the one
// saveResult creates in its git folder and expects in the dialog text.
Json actionsState(Json version, Json interview = Json::object())
{
    return Json{{"version", std::move(version)}, {"interview", std::move(interview)}, {"versions", Json::array()}, {"branch", "local"}};
}

// A version under way on the given device, with attempt a1 and revision r1. Tests compare these
// values in posted answers and in the decision dialog, and change the attempt or the device to
// show that the build has moved on. The build also carries a question with the text of k1, yet the
// loading test expects only one row for it.
Json buildingVersion(const QString &device)
{
    return Json{{"number", 2}, {"state", "building"}, {"attempt_id", "a1"}, {"revision", "r1"}, {"device_id", device.toStdString()},
                {"build", {{"state", "building"}, {"questions", Json::array({"Какой цвет?"})}}}};
}

// Reduces rows to their source keys in order, so that one comparison checks which rows are
// present, how they are sorted and that none is doubled.
QStringList sourcesOf(const QList<Json> &rows)
{
    QStringList sources;
    for (const Json &row : rows)
        sources << json::string(row, "source");
    return sources;
}

// A row as the platform's action list sends it. The default version 2 matches buildingVersion, so
// a row counts as current unless a test passes another number. The machine and owner decide
// whether the row is this computer's own.
Json rowWith(const char *source, const QString &machine, const QString &owner, int version = 2, const char *command = "Открыть")
{
    return Json{{"project", "pa"}, {"source", source}, {"title", std::string("Строка ") + source}, {"command", command},
                {"version", version}, {"machine_id", machine.toStdString()}, {"owner_id", owner.toStdString()}, {"owner_name", "Ольга Петрова"}};
}

} // namespace

class TestExpressActions : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    QString _device;
    QTemporaryDir _temp;
    QStringList _picks;
    // The panel is built on a raw pointer to this state, so the state is declared first and is
    // therefore destroyed after the panel.
    std::unique_ptr<ExpressScreenState> _screen;
    std::unique_ptr<ExpressActionsPanelState> _panel;
    QStringList _asked;
    QStringList _messages;
    // What the question dialog returns; without a value it acts as a cancelled dialog.
    std::optional<QString> _answer;
    // Answers two dialogs, the pilot confirmation and the decision on a change, so changeRow sets
    // it although no pilot is involved.
    bool _pilotConfirmed = true;
    ExpressActionsRuns::SaveChoice _saveChoice = ExpressActionsRuns::SaveChoice::cancel;
    int _filesOpened = 0;

    // The tab's state and a panel over it, loaded once.
    ExpressActionsPanelState *panelFor(const Json &state)
    {
        // The reply has to be in place before the state object is made, since that object starts
        // loading without a further call.
        _platform.replyJson("GET", actionsExpress, 200, state);
        _screen = std::make_unique<ExpressScreenState>(Project{.id = actionsProject, .name = QStringLiteral("Клиника"), .flow = QStringLiteral("express")});
        if (!QTest::qWaitFor([this] { return _screen->state().has_value(); }, 10000))
            return nullptr;
        _panel = std::make_unique<ExpressActionsPanelState>(_screen.get());
        ExpressActionsRuns::Dialogs dialogs;
        // The lambdas read the fixture's fields when they are called, not when they are installed,
        // so a test can change an answer after the panel exists, as taskAnswer does between its
        // two runs.
        dialogs.ask = [this](QString question) -> QCoro::Task<std::optional<QString>> {
            _asked << question;
            co_return _answer;
        };
        dialogs.confirmPilot = [this](QString text, bool) -> QCoro::Task<bool> {
            _asked << text;
            co_return _pilotConfirmed;
        };
        dialogs.confirmSave = [this](QString text) -> QCoro::Task<ExpressActionsRuns::SaveChoice> {
            _asked << text;
            co_return _saveChoice;
        };
        dialogs.decideChange = [this](ExpressBuild *, Json change, Json version) -> QCoro::Task<bool> {
            // Joins the change's turn and the version's revision, for example "t1@r1", so one
            // string shows that both the right change and the right version reached the dialog.
            _asked << json::string(change, "turn_id") + QLatin1Char('@') + json::asText(json::field(version, "revision"));
            co_return _pilotConfirmed;
        };
        dialogs.message = [this](QString text, int) { _messages << text; };
        _panel->runs().setDialogs(std::move(dialogs));
        ExpressTabLinks::Navigation navigation;
        navigation.openFiles = [this] { ++_filesOpened; };
        _screen->links().setNavigation(std::move(navigation));
        // The panel gets the state already loaded by the tab before it becomes active, because its
        // own rows and the choice of what to fetch depend on the version and the interview in it.
        _panel->handOver(*_screen->state());
        // Activation starts the first load and the polling, so the dialogs and the navigation are
        // installed before it.
        _panel->loads().setActive(true);
        return settled() ? _panel.get() : nullptr;
    }
    bool settled()
    {
        return QTest::qWaitFor([this] { return !_panel->loads().loading(); }, 10000);
    }
    // Runs one load to its end and also requires a new request for the list. Without the count a
    // call that returned without fetching would pass, and the checks after it would read old rows.
    bool reloaded()
    {
        const int before = _platform.requestCount("GET", actionsList);
        auto loading = _panel->loads()._load();
        return testenv::awaitVoid(std::move(loading)) && _platform.requestCount("GET", actionsList) > before;
    }
    // The latest pilot protocol attempt in the stored journal.
    Json lastPilotAttempt() const
    {
        // Read from the settings rather than from the journal object, so the test sees what was
        // actually stored. With no readable journal the result is an empty object, whose outcome
        // matches none of the expected ones.
        const std::optional<Json> stored = json::parse(_settings->expressActions().toUtf8());
        Json last = Json::object();
        if (!stored)
            return last;
        // The journal can hold attempts of other operations and of earlier test rows, so the walk
        // filters by operation and keeps the latest start: for starts 100, 300 and 200 it ends
        // with 300.
        for (const Json &attempt : json::object(*stored, "attempts"))
            if (json::string(attempt, "operation") == QLatin1String("submit_evidence")
                && json::integer(attempt, "started") > json::integer(last, "started"))
                last = attempt;
        return last;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes first so that the settings created by the sign-in below go to the test's folders
        // and not to the user's own.
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        // Rows are matched against this user: "u-1" in a row's owner is the user's own, "u-2"
        // somebody else's.
        QVERIFY(testenv::awaitVoid(_settings->setUserId(QStringLiteral("u-1"))));
        QVERIFY(testenv::awaitVoid(_settings->setUserName(QStringLiteral("Анна"))));
        _device = _settings->deviceId();
        // The backend keeps a pointer to _picks, so the tests script it by assigning that list.
        NativePicker::setBackend(std::make_unique<ScriptedPicker>(&_picks));
    }

    // The picker is global and points into this object, so it is taken out before the object goes.
    void cleanupTestCase() { NativePicker::setBackend(nullptr); }

    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        // Default replies come first; a test that registers the same method and path again
        // replaces them for the requests that follow.
        _platform.replyJson("GET", "/api/projects/pa/design-briefs", 200, Json{{"items", Json::array()}});
        _platform.replyJson("POST", "/api/projects/pa/express/actions", 200, Json::object());
        _platform.replyJson("POST", "/api/projects/pa/express/action-attempts", 200, Json::object());
        // A 404 is the default for the list, so a test that says nothing about it runs with the
        // rows of the state, the questions and the journal alone.
        _platform.replyJson("GET", actionsList, 404, Json{{"detail", "Not Found"}});
        _platform.replyJson("GET", actionsQuestions, 200, Json{{"items", Json::array()}});
        _asked.clear();
        _messages.clear();
        _picks.clear();
        // No answer, and below no save choice, is the default, so a test that forgets to script a
        // dialog sends and commits nothing.
        _answer.reset();
        _pilotConfirmed = true;
        _saveChoice = ExpressActionsRuns::SaveChoice::cancel;
        _filesOpened = 0;
        // The journal is one instance for the process; rows left open by an earlier test would
        // otherwise turn up in this one's panel.
        expresstab::resolveJournal();
    }

    void cleanup()
    {
        // The panel holds a pointer to the screen state and can still be polling, so it is
        // destroyed before the state.
        _panel.reset();
        _screen.reset();
    }

    // A missing list is no error; the interview's and the agent's open questions become rows; a
    // failing fetch keeps its rows and says why; another interview session gives none.
    void loading()
    {
        // Only q1 is open, and its session s1 is the one named by the tab's state below; q2 is
        // answered and must not become a row. The agent's questions follow the same pattern: k1
        // has an empty answer and shows, k2 has "Inter" and does not.
        _platform.replyJson("GET", actionsInterview, 200,
                            Json{{"session", {{"id", "s1"}}},
                                 {"questions", Json::array({Json{{"id", "q1"}, {"text", "Сколько клиник?"}, {"status", "open"}},
                                                            Json{{"id", "q2"}, {"text", "Уже ответили"}, {"status", "answered"}}})}});
        _platform.replyJson("GET", actionsQuestions, 200,
                            Json{{"items", Json::array({Json{{"key", "k1"}, {"text", "Какой цвет?"}, {"answer", ""}},
                                                        Json{{"key", "k2"}, {"text", "Шрифт?"}, {"answer", "Inter"}}})}});
        ExpressActionsPanelState *panel = panelFor(actionsState(buildingVersion(_device), Json{{"session_id", "s1"}, {"open_questions", 1}}));
        QVERIFY(panel);
        QCOMPARE(panel->loads().loadError(), QString());
        QCOMPARE(sourcesOf(panel->rows()._visibleRows()), (QStringList{"question/q1", "task/k1"}));
        QVERIFY(panel->loads().pollArmed());

        // The replies change under a live panel. Only the questions fail, so the row k1 from the
        // first load must survive next to the error text, which is the platform's own "detail".
        _platform.replyJson("GET", actionsQuestions, 500, Json{{"detail", "Сбой платформы"}});
        QVERIFY(reloaded());
        QCOMPARE(panel->loads().loadError(), QStringLiteral("Сбой платформы"));
        QCOMPARE(sourcesOf(panel->loads().taskRows()), QStringList{"task/k1"});

        _platform.replyJson("GET", actionsQuestions, 200, Json{{"items", Json::array()}});
        // The tab's state still names session s1 with one open question, while the fetch now
        // returns s2. The question rows go and a single general "interview" row takes their place;
        // the earlier error is cleared by the load that succeeds.
        _platform.replyJson("GET", actionsInterview, 200, Json{{"session", {{"id", "s2"}}}, {"questions", Json::array()}});
        QVERIFY(reloaded());
        QCOMPARE(panel->loads().loadError(), QString());
        QCOMPARE(sourcesOf(panel->rows()._visibleRows()), QStringList{"interview"});
        panel->loads().setActive(false);
        QVERIFY(!panel->loads().pollArmed());
    }

    // While shown the panel loads every period; a load asked for during a load runs once after it.
    void polling()
    {
        ExpressActionsPanelState *panel = panelFor(actionsState(buildingVersion(_device)));
        QVERIFY(panel);
        // The delay keeps the first load running while the other two calls arrive; with an instant
        // reply the three could follow one another and the count below would say nothing.
        _platform.replyJson("GET", actionsList, 404, Json{{"detail", "Not Found"}}).withDelay(150);
        // Taken after panelFor, whose own load has already asked for the list.
        const int before = _platform.requestCount("GET", actionsList);
        runDetached(panel->loads()._load(), "load in a test");
        runDetached(panel->loads()._load(), "load in a test");
        runDetached(panel->loads()._load(), "load in a test");
        QVERIFY(QTest::qWaitFor([&] { return !panel->loads().loading(); }, 5000));
        // Three calls make two requests: the first runs, the second and third are joined into one
        // that follows it.
        QCOMPARE(_platform.requestCount("GET", actionsList), before + 2);

        // The limits are global to the panel's loads. The short period is in place only while the
        // panel is switched off and on again, and is reset at once so that later tests keep the
        // normal one.
        ExpressActionsLoads::limits().pollPeriod = std::chrono::milliseconds(100);
        panel->loads().setActive(false);
        panel->loads().setActive(true);
        ExpressActionsLoads::limits() = {};
        const int started = _platform.requestCount("GET", actionsList);
        // Waits for three more requests rather than for a fixed time, so a slow machine delays the
        // test but does not break it.
        QVERIFY(QTest::qWaitFor([&] { return _platform.requestCount("GET", actionsList) >= started + 3; }, 5000));
        panel->loads().setActive(false);
        QVERIFY(!panel->loads().pollArmed());
        // A load already under way is not ended by switching off, so the test lets it finish
        // before the panel is destroyed.
        QVERIFY(QTest::qWaitFor([&] { return !panel->loads().loading(); }, 5000));
    }

    // The state's rows first, then the platform's rows of other computers and this computer's own
    // "run/scenario" (with the journal's content at its place), then the journal's rows that apply;
    // rows of other computers last.
    void merging()
    {
        // The two additions give the state's own rows: a failed brief operation becomes
        // "brief-retry" and a pending change becomes "change/t1".
        Json version = buildingVersion(_device);
        version["brief_operation"] = Json{{"state", "failed"}, {"id", "op1"}, {"reason", "Модель не ответила"}};
        version["pending_changes"] = Json::array({Json{{"turn_id", "t1"}, {"text", "Добавить оплату"}}});
        // The rows are sent out of the expected order on purpose: another computer's row comes
        // first, so the check below fails if the panel merely keeps the platform's order.
        _platform.replyJson("GET", actionsList, 200,
                            Json{{"items", Json::array({rowWith("agent/ui", QStringLiteral("other-pc"), QStringLiteral("u-2")),
                                                        rowWith("run/scenario", _device, QStringLiteral("u-1")),
                                                        rowWith("git/finish", _device, QStringLiteral("u-1")),
                                                        rowWith("load", QStringLiteral("other-pc"), QStringLiteral("u-2"), 0),
                                                        rowWith("stage/old", QString(), QString(), 1)})}});
        // The same id, name and flow as in panelFor, so the reported entries belong to the project
        // the panel shows.
        const Project project{.id = actionsProject, .name = QStringLiteral("Клиника"), .flow = QStringLiteral("express")};
        ActionJournal::instance().report(project, QStringLiteral("run/scenario"), QStringLiteral("Запустить"), {}, QStringLiteral("Из журнала"), 2);
        ActionJournal::instance().report(project, QStringLiteral("git/finish"), QStringLiteral("Открыть файлы"), {}, QStringLiteral("Сохранить"), 2);
        // Reported for version 1 while the tab is at version 2, so it must not appear.
        ActionJournal::instance().report(project, QStringLiteral("stage/brief"), QStringLiteral("Открыть"), {}, QStringLiteral("Старое"), 1);
        ExpressActionsPanelState *panel = panelFor(actionsState(version));
        QVERIFY(panel);
        const QList<Json> rows = panel->rows()._visibleRows();
        // Ten candidates, two from the state, five from the platform and three from the journal,
        // give six rows. "run/scenario" and "git/finish" come from both lists but show once, and
        // "stage/old" and "stage/brief" drop out as version 1. "load" has version 0 and stays.
        QCOMPARE(sourcesOf(rows), (QStringList{"change/t1", "brief-retry", "run/scenario", "git/finish", "agent/ui", "load"}));
        // The platform's title for this row was "Строка run/scenario"; the journal's title wins,
        // while the row keeps its place.
        QCOMPARE(json::string(rows[2], "title"), QStringLiteral("Из журнала"));
        QCOMPARE(json::string(rows[1], "detail"), QStringLiteral("Модель не ответила"));
        // A row made from the state carries this computer's id, so the later check of whose row it
        // is lets it run here.
        QCOMPARE(json::string(rows[0], "machine_id"), _device);
    }

    // The button of a row: who may press it and what it says.
    void labels_data()
    {
        // The row travels as JSON text because a test column needs a type known to Qt's meta-type
        // system, which QByteArray is.
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        // The owner is the signed-in user in both cases, so these rows differ only in the machine.
        // The custom command shows whether the label came from the row or was chosen by the panel.
        const auto line = [this](const char *source, bool other) {
            return json::dump(rowWith(source, other ? QStringLiteral("other-pc") : _device, QStringLiteral("u-1"), 2, "Своя команда"));
        };
        QTest::newRow("git/finish while building") << line("git/finish", false) << "building" << "Сохранить и синхронизировать" << true;
        QTest::newRow("git/finish once ready") << line("git/finish", false) << "ready" << "Своя команда" << true;
        QTest::newRow("another computer's row") << line("agent/ui", true) << "building" << "На исходной машине" << false;
        // The scenario is the exception among other computers' rows: it can be run here too, so
        // its button stays enabled under another label.
        QTest::newRow("another computer's scenario") << line("run/scenario", true) << "ready" << "Проверить на этой машине" << true;
        QTest::newRow("own scenario") << line("run/scenario", false) << "ready" << "Запустить приёмку" << true;
        // The machine alone is not enough: the row is from this computer but belongs to u-2, so it
        // is disabled just like one from another machine.
        QTest::newRow("own row of another user") << json::dump(rowWith("agent/ui", _device, QStringLiteral("u-2"))) << "building"
                                                 << "На исходной машине" << false;
        // Has no machine or owner at all and still counts as enabled, since an interview question
        // is not tied to a computer.
        QTest::newRow("interview question, answered in its dialog")
            << json::dump(Json{{"source", "question/q1"}, {"title", "Нужна ли доставка?"}, {"command", "Ответить"}, {"version", 2}})
            << "building" << "Ответить" << true;
    }
    void labels()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, state);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        Json version = buildingVersion(_device);
        // Only the version's state varies between the rows. It decides the label of "git/finish":
        // "building" gives the save label, "ready" leaves the row's own command.
        version["state"] = state.toStdString();
        ExpressActionsPanelState *panel = panelFor(actionsState(version));
        QVERIFY(panel);
        const Json parsed = *json::parse(row);
        QCOMPARE(panel->rows()._label(parsed), label);
        QCOMPARE(panel->rows()._enabled(parsed), enabled);
        // A button that cannot work says why; one that is only someone else's says nothing here.
        const bool waitsForItsDialog = json::string(parsed, "source").startsWith(QLatin1String("question/"))
                                       && !ExpressActionsPanelState::hooks().showInterviewAnswer.installed();
        // Being enabled and being available are separate answers: the interview question is
        // enabled but has a reason until its dialog is installed, while another computer's row is
        // disabled and gives none.
        QCOMPARE(panel->rows()._unavailable(parsed).isEmpty(), !waitsForItsDialog);
        if (waitsForItsDialog)
            QCOMPARE(panel->rows()._unavailable(parsed), QStringLiteral("Ответ на вопрос интервью пока даётся только на платформе: окна ответа в программе ещё нет"));
    }

    // An answer goes with the question's record; a 409 reloads the tab and the panel without an error.
    void taskAnswer_data()
    {
        QTest::addColumn<int>("status");
        // Both outcomes run through the same checks below: a refusal because the question changed
        // must look to the user like a refresh, not like a failure.
        QTest::newRow("taken") << 200;
        QTest::newRow("question changed") << 409;
    }
    void taskAnswer()
    {
        QFETCH(int, status);
        const Json question{{"key", "k1"}, {"text", "Какой цвет?"}, {"answer", ""}, {"attempt_id", "a1"}, {"revision", "r1"}};
        _platform.replyJson("GET", actionsQuestions, 200, Json{{"items", Json::array({question})}});
        _platform.replyJson("POST", actionsQuestions, status, Json{{"detail", "Вопрос изменился"}});
        ExpressActionsPanelState *panel = panelFor(actionsState(buildingVersion(_device)));
        QVERIFY(panel);
        QCOMPARE(panel->loads().taskRows().size(), 1);
        // A copy, because the reload that follows an answer replaces the panel's rows while this
        // one is still needed for the last check.
        const Json row = panel->loads().taskRows().first();

        // Cancelled: nothing is sent.
        QVERIFY(testenv::awaitVoid(panel->runs()._execute(row)));
        QCOMPARE(_asked, QStringList{"Какой цвет?"});
        QCOMPARE(_platform.requestCount("POST", actionsQuestions), 0);

        _answer = QStringLiteral("Синий");
        // Counted just before the second run, so that the loads of panelFor and of the cancelled
        // run are left out.
        const int screenLoads = _platform.requestCount("GET", actionsExpress);
        const int panelLoads = _platform.requestCount("GET", actionsQuestions);
        QVERIFY(testenv::awaitVoid(panel->runs()._execute(row)));
        const QList<FakeRequest> posted = _platform.requests("POST", actionsQuestions);
        QCOMPARE(posted.size(), 1);
        // Compares the whole body. The attempt and revision come from the question's record and
        // tell the platform which question was answered, so leaving one out, or sending a further
        // field, fails here.
        QVERIFY(posted.first().json() == (Json{{"attempt_id", "a1"}, {"revision", "r1"}, {"key", "k1"}, {"answer", "Синий"}}));
        QCOMPARE(panel->runs().actionError(), QString());
        QVERIFY(_platform.requestCount("GET", actionsExpress) > screenLoads);
        QVERIFY(_platform.requestCount("GET", actionsQuestions) > panelLoads);
        // The busy mark has to be lifted after a refusal as well, or the row's button would stay
        // blocked.
        QVERIFY(!panel->runs().busy(row));
    }

    // The brief is asked again only while the fresh state still shows that failed operation.
    void briefRetry_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("asked");
        QTest::newRow("still failed") << "op1" << 1;
        QTest::newRow("another operation") << "op2" << 0;
    }
    void briefRetry()
    {
        QFETCH(QString, operation);
        QFETCH(int, asked);
        Json version = buildingVersion(_device);
        // The platform's state carries op1 in one row and op2 in the other, while the pressed row
        // below is set to op1 in both.
        version["brief_operation"] = Json{{"state", "failed"}, {"id", operation.toStdString()}};
        _platform.replyJson("POST", "/api/projects/pa/express/brief", 200, Json::object());
        ExpressActionsPanelState *panel = panelFor(actionsState(version));
        QVERIFY(panel);
        Json row = panel->rows()._stepRows().first();
        QCOMPARE(json::string(row, "source"), QStringLiteral("brief-retry"));
        // Makes the row look as if it was drawn while op1 was the failed operation. When the state
        // already shows op2, the press is out of date and must not start the brief again.
        row["operation_id"] = "op1";
        const int screenLoads = _platform.requestCount("GET", actionsExpress);
        QVERIFY(testenv::awaitVoid(panel->runs()._execute(row)));
        QCOMPARE(_platform.requestCount("POST", "/api/projects/pa/express/brief"), asked);
        // At least two loads in both cases: one before the decision, to see whether op1 is still
        // the failed operation, and one afterwards, to show the outcome. A skipped retry is no
        // error.
        QVERIFY(_platform.requestCount("GET", actionsExpress) >= screenLoads + 2);
        QCOMPARE(panel->runs().actionError(), QString());
    }

    // A pending change opens the decision with the shown version; a decision reloads the tab.
    void changeRow_data()
    {
        QTest::addColumn<bool>("decided");
        QTest::newRow("decided") << true;
        QTest::newRow("closed") << false;
    }
    void changeRow()
    {
        QFETCH(bool, decided);
        Json version = buildingVersion(_device);
        version["pending_changes"] = Json::array({Json{{"turn_id", "t1"}, {"text", "Добавить оплату"}}});
        ExpressActionsPanelState *panel = panelFor(actionsState(version));
        QVERIFY(panel);
        // The scripted return value of the decision dialog; false stands for a dialog closed
        // without a decision.
        _pilotConfirmed = decided;
        const int loads = _platform.requestCount("GET", actionsExpress);
        QVERIFY(testenv::awaitVoid(panel->runs()._execute(panel->rows()._stepRows().first())));
        QCOMPARE(_asked, QStringList{"t1@r1"});
        // Exactly one reload after a decision and none after a close, since nothing has changed on
        // the platform then.
        QCOMPARE(_platform.requestCount("GET", actionsExpress), loads + (decided ? 1 : 0));
    }

    // A row of another computer does nothing when pressed.
    void othersRowIsInert()
    {
        ExpressActionsPanelState *panel = panelFor(actionsState(buildingVersion(_device)));
        QVERIFY(panel);
        const int loads = _platform.requestCount("GET", actionsExpress);
        // Uses a source that reloads the tab when it is one's own, as briefRetry shows, so an
        // unchanged count proves that the run stopped at the check of the machine.
        QVERIFY(testenv::awaitVoid(panel->runs()._execute(rowWith("brief-retry", QStringLiteral("other-pc"), QStringLiteral("u-2")))));
        QCOMPARE(_platform.requestCount("GET", actionsExpress), loads);
        QCOMPARE(panel->runs().actionError(), QString());
    }

    // The pilot protocol: a cancel records a cancelled attempt, a file over 8 MiB a failed one, and a
    // good file is stored and handed to the agent through its open question.
    void pilot_data()
    {
        QTest::addColumn<QString>("pick");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("error");
        // An empty pick stands for two different ends: here the confirmation is refused before a
        // file is chosen, and in the next row the picker itself is cancelled. Both count as
        // cancelled, with no reason and no error.
        QTest::newRow("dialog cancelled") << "" << false << "cancelled" << "" << "";
        QTest::newRow("no file picked") << "" << true << "cancelled" << "" << "";
        QTest::newRow("over 8 MiB") << "big.json" << true << "failed" << "evidence_failed" << "Файл больше 8 МБ.";
        QTest::newRow("empty protocol") << "empty.json" << true << "failed" << "evidence_failed"
                                        << "Выберите заполненный JSON-протокол по процедуре проекта.";
        QTest::newRow("stored and handed") << "good.json" << true << "succeeded" << "" << "";
    }
    void pilot()
    {
        QFETCH(QString, pick);
        QFETCH(bool, confirm);
        QFETCH(QString, outcome);
        QFETCH(QString, reason);
        QFETCH(QString, error);
        // A folder for each row, named after its tag, so that a protocol stored by one row cannot
        // be found by the check of another.
        const QString folder = _temp.filePath(QStringLiteral("pilot-") + QTest::currentDataTag());
        testfiles::writeFile(testfiles::pathIn(folder, PilotEvidence::instructionsPath), "Пройдите пилот и заполните протокол.");
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(actionsProject, folder)));
        // The frame of two characters before and two after makes the file (limit - 3) + 4 = limit
        // + 1 bytes, one more than is allowed. It is valid JSON, so the size alone can be the
        // cause of the refusal. It is written once and shared by the rows because it is large.
        if (!QFileInfo::exists(_temp.filePath(QStringLiteral("big.json"))))
            testfiles::writeFile(_temp.filePath(QStringLiteral("big.json")), "[\"" + QByteArray(PilotEvidence::sizeLimit - 3, 'x') + "\"]");
        // Valid JSON without content, which must be refused as a protocol that was not filled in.
        testfiles::writeFile(_temp.filePath(QStringLiteral("empty.json")), "{}");
        testfiles::writeFile(_temp.filePath(QStringLiteral("good.json")), "{\"шаги\":[1,2]}");
        // One entry for the one dialog; an empty string tells ScriptedPicker to cancel.
        _picks = QStringList{pick.isEmpty() ? QString() : _temp.filePath(pick)};
        _pilotConfirmed = confirm;

        Json version = buildingVersion(_device);
        // A blocked build whose note names the instructions and the protocol file is what yields
        // the "pilot-evidence" row.
        version["build"] = Json{{"state", "blocked"}, {"note", "Нужен протокол: docs/express/pilot.md → docs/express/evidence/pilot.json"}};
        // The agent's open question names the protocol's path. The hand-over is posted as its
        // answer, which is why success is checked on the questions' endpoint.
        const Json question{{"key", "k9"}, {"text", "Приложите docs/express/evidence/pilot.json"}, {"answer", ""}, {"attempt_id", "a1"}, {"revision", "r1"}};
        _platform.replyJson("GET", actionsQuestions, 200, Json{{"items", Json::array({question})}});
        _platform.replyJson("POST", actionsQuestions, 200, Json::object());
        ExpressActionsPanelState *panel = panelFor(actionsState(version));
        QVERIFY(panel);
        const QList<Json> rows = panel->rows()._stepRows();
        QVERIFY(!rows.isEmpty());
        QCOMPARE(json::string(rows.first(), "source"), QStringLiteral("pilot-evidence"));
        QVERIFY(testenv::awaitVoid(panel->runs()._execute(rows.first())));
        // The confirmation shows the text of the instructions file from the project folder,
        // followed by the path where the protocol will go. It is asked in all five rows, even in
        // those that end as cancelled.
        QCOMPARE(_asked.value(0), QStringLiteral("Пройдите пилот и заполните протокол.\n\nФайл в проекте: docs/express/evidence/pilot.json"));
        QCOMPARE(panel->runs().actionError(), error);
        const Json attempt = lastPilotAttempt();
        QCOMPARE(json::string(attempt, "outcome"), outcome);
        QCOMPARE(json::string(attempt, "reason"), reason);
        // The file is read back from the project folder; where none was stored, the text is
        // expected to be empty.
        const QString stored = testfiles::readAll(testfiles::pathIn(folder, PilotEvidence::protocolPath));
        const QList<FakeRequest> answers = _platform.requests("POST", actionsQuestions);
        if (outcome == QLatin1String("succeeded")) {
            // The stored protocol keeps the picked file's text exactly, without reformatting.
            QCOMPARE(stored, QStringLiteral("{\"шаги\":[1,2]}"));
            QCOMPARE(answers.size(), 1);
            QCOMPARE(json::string(answers.first().json(), "answer"), ExpressActionsRuns::pilotHandOver);
            QCOMPARE(_messages, QStringList{"Протокол сохранён и передан агенту для проверки."});
        } else {
            QCOMPARE(stored, QString());
            QCOMPARE(answers.size(), 0);
        }
    }

    // The build moved on between the dialog and the store: nothing is written.
    void pilotAfterTheBuildMoved()
    {
        const QString folder = _temp.filePath(QStringLiteral("pilot-moved"));
        testfiles::writeFile(testfiles::pathIn(folder, PilotEvidence::instructionsPath), "Шаги");
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(actionsProject, folder)));
        testfiles::writeFile(_temp.filePath(QStringLiteral("good.json")), "{\"a\":1}");
        _picks = QStringList{_temp.filePath(QStringLiteral("good.json"))};
        Json version = buildingVersion(_device);
        version["build"] = Json{{"state", "blocked"}, {"note", "docs/express/pilot.md docs/express/evidence/pilot.json"}};
        ExpressActionsPanelState *panel = panelFor(actionsState(version));
        QVERIFY(panel);
        // The row is taken while the build is still at attempt a1 and is kept across the change
        // that follows.
        const Json row = panel->rows()._stepRows().first();
        version["attempt_id"] = "a2";
        // Only the platform's reply changes; the panel and the tab still hold a1. The refusal
        // therefore shows that the run reads the state again before it writes.
        _platform.replyJson("GET", actionsExpress, 200, actionsState(version));
        QVERIFY(testenv::awaitVoid(panel->runs()._execute(row)));
        QCOMPARE(panel->runs().actionError(), QStringLiteral("Сборка изменилась. Обновите список действий."));
        QVERIFY(!QFileInfo::exists(testfiles::pathIn(folder, PilotEvidence::protocolPath)));
        // The refusal is also recorded in the journal as a failed attempt, with the same reason as
        // a bad file.
        QCOMPARE(json::string(lastPilotAttempt(), "reason"), QStringLiteral("evidence_failed"));
    }

    // Saving the result: "git/finish" opens the files unless the version builds with an attempt; the
    // dialog lists the files; another computer's take-over meanwhile refuses and commits nothing.
    void saveResult()
    {
        const QString folder = _temp.filePath(QStringLiteral("save"));
        QVERIFY(QDir().mkpath(folder));
        // A real repository, because the save dialog shows its branch, its current commit and its
        // changed files.
        gitrepo::must(folder, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("local")});
        gitrepo::commit(folder, {{QStringLiteral("README.md"), QStringLiteral("readme")}}, QStringLiteral("start"));
        // Left uncommitted, so it is the one file the dialog has to list.
        testfiles::writeFile(testfiles::pathIn(folder, QStringLiteral(".trelk/express/REPORT.md")), "Готово");
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(actionsProject, folder)));
        _platform.replyJson("GET", "/api/projects/pa/repo", 200, Json{{"exists", true}});

        Json version = buildingVersion(_device);
        version["state"] = "ready";
        ExpressActionsPanelState *panel = panelFor(actionsState(version));
        QVERIFY(panel);
        // One row is used for all three runs. What the press does therefore depends on the
        // version's state at that moment and not on the row.
        const Json row = rowWith("git/finish", _device, QStringLiteral("u-1"));
        QVERIFY(testenv::awaitVoid(panel->runs()._execute(row)));
        QCOMPARE(_filesOpened, 1);
        QCOMPARE(_asked, QStringList());

        // The build of this machine and user owns the version: its receipt names the revision and attempt.
        testenv::offUi([folder] { ExpressDelivery::write(ExpressDelivery(folder, 2).receipt(), Json{{"phase", "building"}, {"revision", "r1"}, {"attempt_id", "a1"}}); });
        Json owned = buildingVersion(_device);
        // The signed-in user's id. Together with the device and the receipt's revision and attempt
        // it makes the version this computer's own build.
        owned["owner_id"] = "u-1";
        panel = panelFor(actionsState(owned));
        QVERIFY(panel);
        // Looks at the files instead of saving: the dialog is shown once and the files open a
        // second time.
        _saveChoice = ExpressActionsRuns::SaveChoice::files;
        QVERIFY(testenv::awaitVoid(panel->runs()._execute(row)));
        QCOMPARE(_filesOpened, 2);
        QCOMPARE(_asked.size(), 1);
        // The tab's load readies the folder with a commit of its own, so the commit shown is any of the folder's.
        const QRegularExpression shownText(QStringLiteral("^Папка: ") + QRegularExpression::escape(folder)
                                           + QStringLiteral("\nВетка: local\nТекущий коммит: ([0-9a-f]{40})\n\nВ коммит войдут:\n\\.trelk/express/REPORT\\.md\n\n"));
        // The text is compared as a pattern with the folder escaped, since a path can hold
        // characters with a meaning in a regular expression; the 40 hex digits are captured for
        // the check below.
        const QRegularExpressionMatch shown = shownText.match(_asked.first());
        QVERIFY2(shown.hasMatch(), qPrintable(_asked.first()));
        // With -e, git cat-file prints nothing and returns 0 only if the object exists, so the
        // commit shown is a real one of this folder.
        QVERIFY(gitrepo::run(folder, {QStringLiteral("cat-file"), QStringLiteral("-e"), shown.captured(1)}).code == 0);

        _saveChoice = ExpressActionsRuns::SaveChoice::send;
        // The panel was loaded while the build was this computer's; now the platform says that
        // another machine runs attempt a2. The user agrees to send, and the check after the dialog
        // must still refuse.
        Json taken = buildingVersion(QStringLiteral("other-pc"));
        taken["attempt_id"] = "a2";
        _platform.replyJson("GET", actionsExpress, 200, actionsState(taken));
        QVERIFY(testenv::awaitVoid(panel->runs()._execute(row)));
        QCOMPARE(panel->runs().actionError(), QStringLiteral("Рабочая папка или сборка изменились. Откройте действие заново."));
        QVERIFY(!gitrepo::must(folder, {QStringLiteral("log"), QStringLiteral("--format=%s")}).contains(QStringLiteral("Сохранить результат")));
        // The report still shows as a change, so nothing was committed under another message
        // either.
        QVERIFY(gitrepo::must(folder, {QStringLiteral("status"), QStringLiteral("--porcelain")}).contains(QStringLiteral(".trelk/")));
        QVERIFY(!panel->runs().busy(row));
    }

    // The answer to a task question: a blank answer cannot be sent; the answer goes trimmed.
    void answerDialog()
    {
        QStackedWidget window;
        window.resize(layoutcheck::windowSize);
        window.show();
        Navigator navigator(&window);
        // Shared pointers, because a failed check leaves the test early while the dialog's
        // coroutine may still be waiting; plain locals would be gone when it writes its result.
        auto answer = std::make_shared<std::optional<QString>>();
        auto done = std::make_shared<bool>(false);
        // The values go in as parameters and not as captures: a coroutine keeps its parameters in
        // its own frame, while the captures would go with this temporary lambda at the end of the
        // statement.
        runDetached([](QCoro::Task<std::optional<QString>> asking, std::shared_ptr<std::optional<QString>> out,
                       std::shared_ptr<bool> finished) -> QCoro::Task<void> {
            *out = co_await std::move(asking);
            *finished = true;
        }(showExpressTaskAnswer(&navigator, QStringLiteral("Какие способы оплаты нужны пациенту при записи: карта, СБП или оплата в клинике "
                                                           "на ресепшене после приёма?")),
                      answer, done),
                    "task answer dialog in a test");
        QDialog *dialog = nullptr;
        // The dialog is a window of its own and the call gives back no pointer to it, so it is
        // searched for by object name among the visible top-level windows.
        QVERIFY(QTest::qWaitFor([&dialog] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *found = qobject_cast<QDialog *>(widget); found && found->isVisible() && found->objectName() == QLatin1String("express-task-answer"))
                    dialog = found;
            return dialog != nullptr;
        }, 5000));
        auto *field = dialog->findChild<QPlainTextEdit *>(QStringLiteral("express-task-answer.field"));
        auto *send = dialog->findChild<QPushButton *>(QStringLiteral("express-task-answer.send"));
        QVERIFY(field && send);
        // Spaces and a line break only: a check for an empty string would let this through, so it
        // shows that the text is trimmed before it is judged.
        field->setPlainText(QStringLiteral("  \n "));
        QVERIFY(!send->isEnabled());
        field->setPlainText(QStringLiteral("  Карта и СБП\n"));
        QVERIFY(send->isEnabled());
        const QStringList found = layoutcheck::checkBothThemes(dialog, dialog->size(), QStringLiteral("task answer dialog"));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
        testshots::shoot(dialog, QStringLiteral("express-task-answer"));
        send->click();
        // The click only ends the dialog; the coroutine takes the answer and sets the flag
        // afterwards, so the result is read after the flag.
        QVERIFY(QTest::qWaitFor([done] { return *done; }, 5000));
        // A cancelled dialog would give no value, read here as an empty string, and so would fail
        // as well.
        QCOMPARE(answer->value_or(QString()), QStringLiteral("Карта и СБП"));
    }

    // In the tab: three rows and a toggle for the other two, then all five; both layouts, both themes.
    void inTheTab_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("window") << layoutcheck::windowSize;
        QTest::newRow("979") << QSize(979, 720);
    }
    void inTheTab()
    {
        QFETCH(QSize, size);
        Json version = buildingVersion(_device);
        version["attempt_id"] = "";
        version["build"] = Json{{"state", "blocked"}};
        // The long reason, like the long text of the change below, is there to make the rows wrap,
        // which is what the layout check needs to see.
        version["brief_operation"] = Json{{"state", "failed"}, {"id", "op1"},
                                          {"reason", "Модель не ответила за 120 с; бриф собран не полностью, разделы «Экраны» и «Роли» пусты."}};
        version["pending_changes"] = Json::array({Json{{"turn_id", "t1"}, {"text", "Пациенту нужна оплата картой при записи и чек на почту, "
                                                                                    "а администратору — отчёт по оплатам за день."}}});
        Json state = actionsState(version, Json{{"session_id", "s1"}, {"agent", {{"state", "failed"}, {"error", "Агент не отвечает"}}}});
        state["audit_block"] = "Аудит нашёл расхождения брифа и интервью: проверьте три требования.";
        // One row from the platform. The state adds five conditions of its own: the blocked build,
        // the failed brief, the pending change, the failed interview agent and the audit block.
        // Together they make the six in the title.
        _platform.replyJson("GET", actionsList, 200,
                            Json{{"items", Json::array({rowWith("agent/ui", QStringLiteral("other-pc"), QStringLiteral("u-2"))})}});
        _platform.replyJson("GET", actionsExpress, 200, state);
        QStackedWidget window;
        Navigator navigator(&window);
        auto *screen = new ExpressScreen(Project{.id = actionsProject, .name = QStringLiteral("Клиника"), .flow = QStringLiteral("express")}, &navigator);
        navigator.push(screen);
        // Sized before it is shown, so the tab is laid out for this width from the start.
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitFor([screen] { return screen->state()->state() && screen->findChild<ExpressStepCard *>(); }, 10000));
        // The panel is looked up anew on each try, since the tab may draw itself again while its
        // loads come in. The count in the title is complete only when the platform's row has
        // arrived too.
        QVERIFY(QTest::qWaitFor([screen] {
            auto *panel = screen->findChild<ExpressActionsPanel *>();
            auto *title = panel ? panel->findChild<QLabel *>(QStringLiteral("express.actions.title")) : nullptr;
            return title && panel->isVisible() && title->text() == QStringLiteral("Требует действия · 6");
        }, 10000));
        auto *panel = screen->findChild<ExpressActionsPanel *>();
        QCOMPARE(panel->findChildren<QWidget *>(QStringLiteral("express.actions.row")).size(), 3);
        auto *toggle = panel->findChild<QPushButton *>(QStringLiteral("express.actions.toggle"));
        QVERIFY(toggle);
        // Six rows with three shown leave three behind the toggle.
        QCOMPARE(toggle->text(), QStringLiteral("Показать ещё 3"));
        LAYOUT_CHECK(&window, size, QStringLiteral("actions panel, folded"));
        // The theme changes drew the tab again.
        screen->findChild<ExpressActionsPanel *>()->findChild<QPushButton *>(QStringLiteral("express.actions.toggle"))->click();
        QVERIFY(QTest::qWaitFor([screen] {
            auto *shown = screen->findChild<ExpressActionsPanel *>();
            return shown && shown->findChildren<QWidget *>(QStringLiteral("express.actions.row")).size() == 6;
        }, 5000));
        // Fetched again because the earlier pointer may belong to a panel that has since been
        // replaced.
        panel = screen->findChild<ExpressActionsPanel *>();
        QCOMPARE(panel->findChild<QPushButton *>(QStringLiteral("express.actions.toggle"))->text(), QStringLiteral("Свернуть список"));
        LAYOUT_CHECK(&window, size, QStringLiteral("actions panel, all rows"));
        testshots::shoot(&window, QStringLiteral("express-actions-") + QString::fromLatin1(QTest::currentDataTag()));
        // Hidden with the tab: no poll.
        window.hide();
        // The state is reached through the screen and the navigator, not through a widget, so the
        // check does not depend on which panel widget is the current one.
        QVERIFY(!ExpressActionsPanel::stateOf(screen, &navigator)->loads().pollArmed());
    }
};

TRELK_TEST_MAIN(TestExpressActions)
#include "test_express_actions.moc"
