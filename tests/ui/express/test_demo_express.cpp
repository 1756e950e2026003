// The express project of the demo platform through its steps, as the tab reads it: the brief, the plan
// waiting for approval, the build under way, the version ready to try, the finished version and its iteration with an audit; a saved brief; the project list.
#include "core/app_settings.h"
#include "demo_express.h"
#include "demo_platform.h"
#include "fake_platform.h"
#include "services/express/express_plan.h"
#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/express/express_screen.h"
#include "ui/express/express_screen_state.h"

#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Checks that the demo platform serves an express project the tab can show at six stages of its
// life. One fake server and one demo are built in initTestCase and shared by the tests, so a test
// that depends on the stage sets it first. The steps test reads the served data through
// ExpressScreenState, then puts a real ExpressScreen in a window for a layout check and a
// screenshot. The last test saves a brief through a scripted dialog and expects the demo itself to
// move on to the plan.
class TestDemoExpress : public QObject {
    Q_OBJECT

    QTemporaryDir _scratch;
    FakePlatform _server;
    // Built on _server, so it is declared after it: members are destroyed in reverse order, and
    // the demo goes while its server still exists.
    std::unique_ptr<DemoPlatform> _demo;
    DemoExpress *_express = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _demo = std::make_unique<DemoPlatform>(_server, _scratch.filePath(QStringLiteral("demo.json")));
        // The express part is looked up among the server's children, so it exists only once the
        // demo has been built; the pointer is borrowed, not owned.
        _express = _server.findChild<DemoExpress *>();
        QVERIFY(_express);
        QVERIFY(testenv::signedInTo(_server));
        applyTrelkTheme(false);
    }

    void theListHoldsAnExpressProject()
    {
        // The id and the flow must match on the same project; a p-102 with another flow, next to
        // some other express project, does not pass.
        bool express = false;
        for (const Json &project : _demo->projects())
            express = express || (json::string(project, "id") == QLatin1String("p-102") && json::string(project, "flow") == QLatin1String("express"));
        QVERIFY(express);
    }

    // Every step of the demo gives the tab believable data for that step.
    void steps_data()
    {
        // The next step and the version's state are separate columns because one does not give the
        // other: "interview" goes with the next steps "brief", "build" and "audit". The plan is
        // empty for the brief and the iteration and has eight items in the other four rows.
        QTest::addColumn<DemoExpress::Stage>("stage");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("versionState");
        QTest::addColumn<int>("planItems");
        QTest::addColumn<QString>("mark");
        QTest::newRow("brief") << DemoExpress::Stage::brief << "brief" << "interview" << 0 << "current";
        QTest::newRow("plan waiting for approval") << DemoExpress::Stage::plan << "build" << "interview" << 8 << "done";
        QTest::newRow("build under way") << DemoExpress::Stage::building << "building" << "building" << 8 << "done";
        QTest::newRow("version ready to try") << DemoExpress::Stage::ready << "show" << "ready" << 8 << "done";
        QTest::newRow("finished version") << DemoExpress::Stage::finished << "iterate" << "fixed" << 8 << "done";
        QTest::newRow("iteration with an audit") << DemoExpress::Stage::iteration << "audit" << "interview" << 0 << "current";
    }
    void steps()
    {
        QFETCH(DemoExpress::Stage, stage);
        QFETCH(QString, next);
        QFETCH(QString, versionState);
        QFETCH(int, planItems);
        QFETCH(QString, mark);
        // Set before the state object is made, because that object loads by itself and the test
        // only waits for the result.
        _express->setStage(stage);
        ExpressScreenState state(Project{.id = QStringLiteral("p-102"), .flow = QStringLiteral("express")});
        QTRY_VERIFY_WITH_TIMEOUT(state.state().has_value(), 10000);
        QVERIFY(state.error().isEmpty());
        QCOMPARE(state._next(), next);
        QCOMPARE(json::string(state._version(), "state"), versionState);
        QCOMPARE(int(state.plan().items().size()), planItems);
        // The five keys are the steps behind one mark. With next "audit", which is among them, the
        // mark is "current"; with next "build", which is not, it is "done".
        QCOMPARE(ExpressScreen::_mark({"start", "idea", "interview", "audit", "brief"}, next), mark);
        QVERIFY(!json::string(json::object(*state.state(), "brief"), "content_md").isEmpty());
        QVERIFY(!json::string(*state.state(), "original_idea").isEmpty());
        QCOMPARE(json::string(state.loads().designBriefs().value("web"), "component_id"), QString("web"));
        if (stage == DemoExpress::Stage::finished)
            QCOMPARE(json::string(json::array(*state.state(), "versions")[0], "git_tag"), QString("express-v1"));

        // The tab itself at the window's size.
        QStackedWidget window;
        window.resize(layoutcheck::windowSize);
        window.show();
        Navigator navigator(&window);
        auto *screen = new ExpressScreen(Project{.id = QStringLiteral("p-102"), .flow = QStringLiteral("express")}, &navigator);
        navigator.push(screen);
        // The screen has a state object of its own, so the data loaded above does not count for it
        // and it needs its own wait.
        QTRY_VERIFY_WITH_TIMEOUT(screen->state()->state().has_value(), 10000);
        LAYOUT_CHECK(&window, layoutcheck::windowSize, QStringLiteral("demo express ") + QTest::currentDataTag());
        // Spaces become hyphens for the file name: "version ready to try" gives
        // "demo-express-version-ready-to-try".
        testshots::shoot(&window, QStringLiteral("demo-express-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    }

    // The demo waits for the user: a brief the user saves in the brief step is what the plan is made from.
    void aSavedBriefMovesTheDemoToThePlan()
    {
        _express->setStage(DemoExpress::Stage::brief);
        ExpressScreenState state(Project{.id = QStringLiteral("p-102"), .flow = QStringLiteral("express")});
        QTRY_VERIFY_WITH_TIMEOUT(state.state().has_value(), 10000);
        // Read before the save, since the check below is relative: the demo's starting version
        // number may be anything.
        const qint64 before = json::integer(json::object(*state.state(), "brief"), "version");
        ExpressTabLinks::Dialogs dialogs;
        // Stands in for the editor: it ignores the text it is given and returns a new brief at
        // once, so editBrief runs through without a window.
        dialogs.editBrief = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("## Что получаем\n\nЗапись к врачу."); };
        state.links().setDialogs(dialogs);
        QVERIFY(testenv::awaitVoid(state.editBrief()));
        QCOMPARE(state.operations().success(), QString("Бриф сохранён новой версией"));
        const Json brief = json::object(*state.state(), "brief");
        QCOMPARE(json::integer(brief, "version"), before + 1);
        QCOMPARE(json::string(brief, "content_md"), QString("## Что получаем\n\nЗапись к врачу."));
        QCOMPARE(_express->stage(), DemoExpress::Stage::plan);
    }
};

TRELK_TEST_MAIN(TestDemoExpress)
#include "test_demo_express.moc"
