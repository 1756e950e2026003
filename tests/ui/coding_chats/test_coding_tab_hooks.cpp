/*
 * Exercises the wiring between the project screen and the coding chats against a fake platform:
 * the hooks are installed, project events reload the coding flow, and disposing of the screen
 * state ends the running agent. The platform, settings and session maker are set up once and
 * shared, so the tests keep apart by using project ids of their own. Requests are counted on the
 * fake platform, which is how a reload is noticed.
 */
#include "../../services/coding_chats/coding_fixture.h"
#include "queued_run.h"
#include "round_trip.h"

#include "services/agents/agent_registry.h"
#include "ui/coding_chats/coding_tab_hooks.h"
#include "ui/projects/project_screen.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_tabs_view.h"

#include <algorithm>

#include <QTest>

class TestCodingTabHooks : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    QTemporaryDir _tmp;
    AppSettings *_settings = nullptr;
    SessionMaker _maker;
    // Numbers the data rows, giving the ids ev1, ev2 and so on, so that no row meets the service
    // or the flow path of an earlier one.
    int _events = 0;

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        QVERIFY(testenv::awaitVoid(_settings->setUserId(QStringLiteral("me"))));
        // The star stands for the project id, as each test and data row brings a different one.
        _platform.replyJson("GET", "/api/projects/*/busy", 200, Json{{"items", Json::array()}});
        _platform.replyJson("GET", "/api/projects/*", 200, Json{{"name", "x"}});
        _platform.replyJson("GET", "/api/projects/*/changes", 200, Json{{"items", Json::array()}});
        _platform.replyJson("GET", "/api/projects/*/interview/questions/count", 200, Json{{"open", 0}});
        _platform.replyJson("GET", "/api/projects/*/designs", 200, Json{{"items", Json::array()}});
        _platform.reply("GET", "/api/ui-kit/skill", 200, "# UI kit");
        _platform.replyJson("POST", "/api/projects/*/app-events", 200, Json::object());
        _maker.install();
    }

    // The hooks are in place as soon as the ui is loaded, with no step of anyone's.
    void installedWithTheUi()
    {
        QVERIFY(ProjectScreenState::hooks().codingCloseProject.installed());
        QVERIFY(ProjectTabsView::hooks().openCodingChat.installed());
    }

    // The project's events that change the epics reload the coding flow once it was loaded.
    void projectEventsReloadTheFlow_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("reloads");
        for (const char *type : {"epic.reviewed", "repo.pushed", "prep.changed", "review.completed", "interview.updated",
                                 "code_review.updated"})
            QTest::newRow(type) << type << "{}" << 1;
        QTest::newRow("project.updated with the review mode") << "project.updated" << R"({"code_review_mode":"required"})" << 1;
        QTest::newRow("project.updated otherwise") << "project.updated" << R"({"name":"x"})" << 0;
        QTest::newRow("doc.updated") << "doc.updated" << "{}" << 0;
    }

    void projectEventsReloadTheFlow()
    {
        QFETCH(QString, type);
        QFETCH(QString, payload);
        const Project project = shopProject(QStringLiteral("ev%1").arg(++_events));
        const QString flowPath = QStringLiteral("/api/projects/") + project.id + QStringLiteral("/coding/flow");
        _platform.replyJson("GET", flowPath, 200, Json{{"epics", Json::array()}});
        CodingService &service = CodingRegistry::of(project);
        // The flow has to be loaded once before the event, since only a loaded flow is reloaded.
        QVERIFY(testenv::awaitVoid(service.codingFlow().loadFlow()));
        // Forgets the request of that first load; the counts below then hold reloads alone.
        _platform.clearRequests();
        ProjectScreenState state(project, QStringLiteral("me"));
        state.events().onEvent(type, *json::parse(payload.toUtf8()));
        QFETCH(int, reloads);
        if (reloads == 0) {
            // An event that reloads comes next: by its reload, one the first had asked for has come too.
            state.events().onEvent(QStringLiteral("epic.reviewed"), Json::object());
        }
        // One request is expected for both kinds of row: epic.reviewed brings its own, while
        // doc.updated brings none and the follow-up event supplies it.
        QVERIFY(_platform.waitForRequests("GET", flowPath, std::max(reloads, 1)));
        // The wait above ends as soon as enough requests are in. A surplus one needs this extra
        // turn to arrive before the exact count is taken.
        QVERIFY(testenv::queuedRun() && testenv::roundTrip(_platform));
        QCOMPARE(_platform.requestCount("GET", flowPath), std::max(reloads, 1));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // Closing the tab stops the agent it runs and drops the service; a chat link selects its chat.
    void closingTheTabStopsItsAgent()
    {
        const Project project = shopProject(QStringLiteral("tab"));
        const QString folder = _tmp.filePath(project.id);
        QDir().mkpath(folder);
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(project.id, folder)));

        // A QPointer goes null when the service is destroyed, which the last check waits for.
        QPointer<CodingService> service = &CodingRegistry::of(project);
        QVERIFY(testenv::awaitVoid(service->load()));
        QVERIFY(testenv::await(service->chatSession().send(QStringLiteral("Первый"))).value_or(false));
        const QString first = service->store().current()->id;
        // Makes a second chat current, so that opening the link to the first has a selection to
        // change.
        QVERIFY(testenv::await(service->newChat()).has_value());
        QVERIFY(service->store().current()->id != first);
        QVERIFY(testenv::awaitVoid(ProjectTabsView::hooks().openCodingChat(project, QString(), first)));
        QCOMPARE(service->store().current()->id, first);

        // The session may be deleted before its stopped flag can be read, so the check after the
        // close accepts a null pointer as well.
        QPointer<ScriptedSession> session = _maker.last();
        QVERIFY(session && session->alive());
        const AgentRunRef run = service->chatSession().run();
        QVERIFY(AgentRegistry::instance().runs().contains(run));

        auto state = std::make_unique<ProjectScreenState>(project, QStringLiteral("me"));
        state->start();
        // The state object itself lives until the test returns, so the cleanup checked below comes
        // from dispose() and not from the destructor.
        state->dispose();
        QTRY_VERIFY_WITH_TIMEOUT(!session || session->stopped, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!AgentRegistry::instance().runs().contains(run), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(service.isNull(), 5000);
    }
};

TRELK_TEST_MAIN(TestCodingTabHooks)
#include "test_coding_tab_hooks.moc"
