// The code documentation against the demo platform: the task, the stored documents, prototypes and a
// layout, and the skip-coding offer afterwards.
#include "core/app_settings.h"
#include "demo_platform.h"
#include "fake_platform.h"
#include "services/code_docs/code_docs_run.h"
#include "services/code_docs/code_docs_runs.h"
#include "services/platform_client/trelk_api.h"
#include "fake_agent_scenario.h"
#include "test_env.h"
#include "test_files.h"
#include "ui/code_docs/code_docs_wizard.h"
#include "ui/common/app_style.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

using testenv::jsonLine;

} // namespace

// The single test slot is one long chain: the documents it saves are what changes the answer to
// the skip-coding question at its end, so its steps cannot be reordered.
class TestDemoCodeDocs : public QObject {
    Q_OBJECT

    QTemporaryDir _scratch;
    // Declared ahead of _demo, which is built on it, so that destruction in reverse order takes
    // _demo down first.
    FakePlatform _server;
    std::unique_ptr<DemoPlatform> _demo;
    AppSettings *_settings = nullptr;

    // Each string is one step for the fake agent: `write` with a path and content, `out` with a
    // line to print, `exit` with a code.
    void scenario(const QStringList &steps) { testenv::fakeAgentScenario(_scratch.path(), steps); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        QVERIFY(testenv::systemPathOnly());
        _demo = std::make_unique<DemoPlatform>(_server, _scratch.filePath(QStringLiteral("state.json")));
        _settings = testenv::signedInTo(_server);
        QVERIFY(_settings);
        QVERIFY(testenv::fakeAgentAsClaude(*_settings));
        // An hour is far beyond the 60-second waits below, so a check timed by this limit does not
        // come due during the test.
        CodeDocsRun::limits().outputCheck = 1h;
    }

    void documentsAShop()
    {
        const QString project = QStringLiteral("demo-shop");
        testfiles::writeFile(_scratch.filePath("code/web/app.js"), "shop()\n");
        QDir().mkpath(_scratch.filePath("folder"));
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(project, _scratch.filePath("folder"))));
        auto checking = TrelkApi::skipCodingCheck(project);
        const std::optional<Json> before = testenv::await(std::move(checking));
        // The baseline has to be false, or the true at the end would prove nothing. An empty
        // optional fails before it is dereferenced.
        QVERIFY(before && !json::boolean(*before, "available"));

        scenario({"write trelk-out/idea.md Магазин", "write trelk-out/brd.md Бизнес",
                  jsonLine("write trelk-out/components.json [{'name':'Витрина','kind':'web','path':'web'}]"),
                  jsonLine("write trelk-out/tokens.json {'color':{'primary':'#1B56CA'}}"),
                  jsonLine("write trelk-out/prototype/0.json {'screens':[{'id':'home','title':'Главная'}]}"),
                  "write trelk-out/design-0/layout/index.html <html></html>", jsonLine("out {'type':'result','is_error':false}"), "exit 0"});
        CodeDocsRun &run = CodeDocsRuns::of(project);
        QVERIFY(testenv::awaitVoid(run.start(_scratch.filePath("code"), QString()), 60000));
        // Compared ahead of the stage, so a failed run prints its error text and not just a wrong
        // stage.
        QCOMPARE(run.error(), QString());
        QCOMPARE(run.stage(), CodeDocsStage::review);

        // The wizard gets the project name, not the run; the click below still moves `run` to
        // saved, so both work on the same run.
        CodeDocsWizard wizard(new CodeDocsWizardState(project, QString()));
        auto *save = wizard.findChild<QPushButton *>("codeDocsSave");
        // Six files were written but five entries are ticked, so the label does not count files.
        QCOMPARE(save->text(), QStringLiteral("Записать отмеченное (5)"));
        save->click();
        // Saving finishes after click() returns. The wait turns the event loop, and the result is
        // dereferenced only once the stage is saved.
        QVERIFY(QTest::qWaitFor([&] { return run.stage() == CodeDocsStage::saved; }, 60000));
        const Json saved = *run.saving().saved();
        QCOMPARE(json::array(saved, "created").size(), 2u);
        QVERIFY(json::string(json::array(saved, "prototypes").at(0), "id").startsWith("m-"));
        QVERIFY(json::string(json::array(saved, "prototypes").at(0), "component_id").startsWith("comp-"));
        const Json design = json::array(saved, "designs").at(0);
        // A design entry carries its own error, so a saved run alone does not prove that the
        // layout was stored.
        QCOMPARE(json::string(design, "error"), QString());
        QVERIFY(json::string(design, "id").startsWith("d-"));
        QCOMPARE(wizard.page()->objectName(), QStringLiteral("page:done"));

        auto again = TrelkApi::skipCodingCheck(project);
        const std::optional<Json> after = testenv::await(std::move(again));
        QVERIFY(after && json::boolean(*after, "available"));
    }
};

TRELK_TEST_MAIN(TestDemoCodeDocs)
#include "test_demo_code_docs.moc"
