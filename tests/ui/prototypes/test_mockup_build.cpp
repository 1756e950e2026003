/*
 * Drives the prototype build flow from settings through the engine probe, the few-materials
 * question and a fake agent run to the version posted to a fake platform. Each test registers a
 * project's replies, creates a state around it and awaits its start before building or showing a
 * card. Results are read back from the build card, the snack texts, the confirm requests, the
 * service's build record and the count of posts. Settings, probe and confirm answer are shared
 * between tests, so they are put back before each test or data row.
 */
#include "core/app_settings.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/agent_registry.h"
#include "services/agents/shell_env.h"
#include "services/prototypes/mockup_service.h"
#include "ui/prototypes/mockup_build_card.h"
#include "ui/prototypes/mockup_screen_state.h"

#include "fake_agent_scenario.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

using testenv::jsonLine;
using Probe = MockupScreenBuilds::EngineProbe;

// The JSON literals here use single quotes to stay readable in C++; jsonLine has to run first,
// because the parser needs double quotes.
Json buildJson(const char *text) { return Json::parse(jsonLine(text).toStdString()); }

// The confirm callback must hand back a task, so a plain bool is wrapped in a coroutine that
// finishes without waiting for anything.
QCoro::Task<bool> buildAnswer(bool yes) { co_return yes; }

// A scenario step that leaves mockup.json with one screen. Builds that are meant to succeed need
// it before the result line; aFailuresReason leaves it out to get a failure.
const char *const builtDocument = "write mockup.json {\"title\":\"Витрина\",\"screens\":[{\"id\":\"s1\",\"title\":\"Главный\",\"root\":{\"type\":\"page\"}}]}";
// The agent's closing line, reporting success. It does not make a build succeed by itself: the
// document must have been written too.
const char *const builtDone = "out {\"type\":\"result\",\"is_error\":false}";

// Names of the buttons the card offers, hidden ones left out, as a sorted list that can be
// compared whole.
QStringList cardButtons(QWidget *root)
{
    // isVisibleTo asks whether a button would show if root were shown, so the answer does not
    // depend on the window itself being on screen.
    QStringList names;
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->isVisibleTo(root))
            names << button->objectName();
    // findChildren follows the widget tree, not the alphabet; sorting keeps a layout change from
    // breaking the comparison.
    names.sort();
    return names;
}

} // namespace

class TestMockupBuild : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Holds a folder for each project and the agent scenario, which each building test writes
    // anew.
    QTemporaryDir _tmp;
    AppSettings *_settings = nullptr;
    // Taken when the object is constructed, before initTestCase narrows PATH, so that
    // cleanupTestCase can put the original back.
    QByteArray _path = qgetenv("PATH");
    // Numbers the projects across all tests and rows; it is not reset in init, so no id repeats.
    int _count = 0;
    // Read by the state's probe callback at each call, so a test must set it before the state
    // starts.
    Probe _probe;
    // Every question the state asked since init; an empty list means that the build went ahead
    // without asking.
    QList<MockupScreenState::Confirm> _asked;
    bool _yes = true;

    // A project with its folder, its versions and components on the platform.
    Project project(const char *components, const QString &flow = QStringLiteral("classic"), int materialChars = 500)
    {
        Project project;
        // The first project is b1, the next b2. Routes and request counts contain the id, so the
        // posts of one row are never counted in another.
        project.id = QStringLiteral("b%1").arg(++_count);
        project.slug = project.id;
        project.name = QStringLiteral("Магазин");
        project.flow = flow;
        const QString folder = _tmp.filePath(project.id);
        QDir().mkpath(folder);
        (void)testenv::awaitVoid(_settings->setSyncDir(project.id, folder));
        const QString base = QStringLiteral("/api/projects/") + project.id;
        _platform.replyJson("GET", base + "/mockups", 200, buildJson("{'items':[]}"));
        _platform.replyJson("GET", base + "/dev-components/mockups", 200, Json{{"items", buildJson(components)}});
        // The default of 500 characters is above the 200 limit, so tests that don't pass a number
        // get no question about thin materials.
        _platform.replyJson("GET", base + "/mockups/task", 200, Json{{"prompt", "Собери."}, {"material_chars", materialChars}});
        // The id in this answer must match the route below it: after posting, the new version is
        // read by that id.
        _platform.replyJson("POST", base + "/mockups/blocks", 200, buildJson("{'id':'new1'}"));
        _platform.replyJson("GET", base + "/mockups/new1", 200, buildJson("{'id':'new1','format':'blocks','document':{'screens':[{'id':'s1','root':{'type':'page'}}]}}"));
        _platform.replyJson("POST", base + "/app-events", 200, Json::object());
        return project;
    }
    // Builds a state on the global services with the catalog removed and the probe and design
    // stage replaced, so the machine's installed programs don't decide the result. Call it after
    // project(), whose replies the start needs.
    MockupScreenState *state(const Project &project)
    {
        MockupScreenState::Services services = MockupScreenState::Services::global();
        services.catalog = nullptr;
        services.probe = [this] { return _probe; };
        services.designStage = [](QString, QString) { return std::optional<QString>(); };
        MockupScreenState::Ui ui;
        // Records the question first and then answers with the value _yes has at that moment, so a
        // test may set _yes after creating the state.
        ui.confirm = [this](MockupScreenState::Confirm ask) {
            _asked << ask;
            return buildAnswer(_yes);
        };
        return new MockupScreenState(project, QStringLiteral("u1"), ui, services, this);
    }
    void setEngines(const QString &mockup, const QString &coding)
    {
        QVERIFY(testenv::awaitVoid(_settings->setMockupEngine(mockup)));
        QVERIFY(testenv::awaitVoid(_settings->setCodingEngine(coding)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before anything is saved, since signing in and the settings below write to the
        // user's folders.
        testenv::isolateUserFolders();
        QVERIFY(testenv::systemPathOnly());
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        QVERIFY(testenv::awaitVoid(_settings->setAgentPath(testenv::fakeAgent())));
        // This path has no project id, so one registration serves all tests.
        _platform.reply("GET", "/api/ui-kit/skill", 200, "# UI-кит\n");
    }
    void cleanupTestCase() { qputenv("PATH", _path); }
    // Runs before every data row as well as every plain test, so a row can change engines, probe
    // or answer without affecting the next.
    void init()
    {
        _asked.clear();
        _yes = true;
        // In order: search finished, search running, agent found, Codex path, Kimi path. The
        // default is a finished search that found the agent only.
        _probe = Probe{true, false, true, QString(), QString()};
        setEngines(QStringLiteral("agent"), QStringLiteral("claude"));
        // theRemoteModelNamesItself fills in both values; the "remote not set" row needs them
        // cleared whatever order the tests run in.
        QVERIFY(testenv::awaitVoid(_settings->setMockupApiBase(QString())));
        QVERIFY(testenv::awaitVoid(_settings->setMockupApiModel(QString())));
    }

    // What the card offers, by the flow, the component, the engines and the search for the programs.
    void theCard_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<bool>("component");
        QTest::addColumn<QString>("mockupEngine");
        QTest::addColumn<QString>("codingEngine");
        QTest::addColumn<QString>("runner"); // searching, searching-found, found, missing
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("buttons");
        const QStringList base{"prototype.manual"};
        // Adds the manual button, which every row but the express one expects, and sorts as
        // cardButtons does. For example, engine.settings and claude.install become claude.install,
        // engine.settings, manual.
        const auto with = [&](QStringList more) {
            more << base;
            more.sort();
            return more;
        };
        QTest::newRow("agent found") << "classic" << true << "agent" << "claude" << "found" << "Помощь агента: соберёт черновик по материалам проекта"
                                     << with({"prototype.build"});
        // A program found earlier keeps the build button on offer while a new search runs; only
        // the status text changes.
        QTest::newRow("still searching, found before") << "classic" << true << "agent" << "claude" << "searching-found" << "Ищу программу агента…"
                                                       << with({"prototype.build"});
        QTest::newRow("agent missing") << "classic" << true << "agent" << "claude" << "missing"
                                       << "Агент не настроен — выберите движок или укажите адрес вызова: «Настройки» → «Работа с ИИ»"
                                       << with({"prototype.engine.settings", "prototype.claude.install"});
        // Differs from the row above only in the coding engine: the offer to install Claude goes
        // away when that engine is codex.
        QTest::newRow("codex coding engine, no install offer") << "classic" << true << "agent" << "codex" << "missing"
                                                               << "Агент не настроен — выберите движок или укажите адрес вызова: «Настройки» → «Работа с ИИ»"
                                                               << with({"prototype.engine.settings"});
        QTest::newRow("codex missing") << "classic" << true << "codex" << "claude" << "missing"
                                       << "Codex не найден — установите: npm i -g @openai/codex, войдите: codex login"
                                       << with({"prototype.engine.settings", "prototype.codex.recheck"});
        // Same buttons as when Codex is missing, but the status must not claim that before a
        // search has finished.
        QTest::newRow("codex before the first search") << "classic" << true << "codex" << "claude" << "searching" << "Ищу программу агента…"
                                                       << with({"prototype.engine.settings", "prototype.codex.recheck"});
        QTest::newRow("kimi with claude") << "classic" << true << "kimi" << "claude" << "missing"
                                          << "Kimi не найден — подключите в «Настройки» → «Работа с ИИ» → «Подключения»"
                                          << with({"prototype.engine.settings", "prototype.kimi.connect", "prototype.claude.install"});
        QTest::newRow("remote not set") << "classic" << true << "remote" << "claude" << "missing"
                                        << "Удалённая модель не настроена — укажите адрес API и модель: «Настройки» → «Работа с ИИ»"
                                        << with({"prototype.engine.settings"});
        QTest::newRow("classic without components") << "classic" << false << "agent" << "claude" << "found"
                                                    << "Помощь агента: соберёт черновик по материалам проекта" << with({"prototype.build"});
        // The express flow needs a component first, so only a reload is offered. The empty status
        // tells theCard to check the hint instead.
        QTest::newRow("express without a component") << "express" << false << "agent" << "claude" << "found" << "" << QStringList{"prototype.components.reload"};
    }
    void theCard()
    {
        QFETCH(QString, flow);
        QFETCH(bool, component);
        QFETCH(QString, mockupEngine);
        QFETCH(QString, codingEngine);
        QFETCH(QString, runner);
        QFETCH(QString, status);
        QFETCH(QStringList, buttons);
        setEngines(mockupEngine, codingEngine);
        const bool found = runner == QLatin1String("found") || runner == QLatin1String("searching-found");
        // "searching-found" gives not finished, running, found and both paths; "missing" gives
        // finished, not running, not found and no paths.
        _probe = Probe{!runner.startsWith(QLatin1String("searching")), runner.startsWith(QLatin1String("searching")), found,
                       found ? QStringLiteral("/usr/bin/codex") : QString(), found ? QStringLiteral("/usr/bin/kimi") : QString()};
        const Project p = project(component ? "[{'component':{'id':'c1','name':'Витрина'}}]" : "[]", flow);
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        prototypes::MockupBuildCard card(s, nullptr);
        card.resize(300, 420);
        card.show();
        card.refresh();
        QCOMPARE(cardButtons(&card), buttons);
        // Rows without a status expect the hint label in its place, and the checks below don't
        // apply to them.
        if (status.isEmpty()) {
            QVERIFY(card.findChild<QLabel *>(QStringLiteral("mockups.build-hint"))->isVisibleTo(&card));
            return;
        }
        QCOMPARE(card.findChild<QLabel *>(QStringLiteral("mockups.engine-status"))->text(), status);
        QCOMPARE(s->components().info().empty(), !component);
        // This row shows four buttons, the most in the table, which makes it the tightest case for
        // the layout.
        if (QByteArray(QTest::currentDataTag()) == "kimi with claude") {
            LAYOUT_CHECK(&card, QSize(300, 460), QStringLiteral("build card, Kimi missing"));
            testshots::shoot(&card, QStringLiteral("prototype-build-card"));
        }
    }

    void theRemoteModelNamesItself()
    {
        setEngines(QStringLiteral("remote"), QStringLiteral("claude"));
        // No build is started here, so nothing has to answer at this address; the test needs only
        // a base and a model to be set.
        QVERIFY(testenv::awaitVoid(_settings->setMockupApiBase(QStringLiteral("http://127.0.0.1:9/v1"))));
        QVERIFY(testenv::awaitVoid(_settings->setMockupApiModel(QStringLiteral("qwen"))));
        const Project p = project("[{'component':{'id':'c1','name':'Витрина'}}]");
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        QVERIFY(s->builds().ready());
        QCOMPARE(s->builds().engineStatus().text, QStringLiteral("Удалённая модель qwen: соберёт черновик по материалам проекта"));
        QCOMPARE(s->builds().buildLabel(), QStringLiteral("Собрать моделью по материалам"));
    }

    // The question about thin materials: asked under 200 characters, never for a rebuild by notes.
    void theMaterialsQuestion_data()
    {
        QTest::addColumn<int>("chars");
        QTest::addColumn<QString>("basedOn");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("built");
        QTest::newRow("150, declined") << 150 << "" << false << true << false;
        QTest::newRow("150, run anyway") << 150 << "" << true << true << true;
        QTest::newRow("300") << 300 << "" << true << false << true;
        // Ten characters would normally raise the question, and the answer is set to no. The build
        // can therefore succeed only if nothing was asked.
        QTest::newRow("rebuild by notes") << 10 << "old" << false << false << true;
    }
    void theMaterialsQuestion()
    {
        QFETCH(int, chars);
        QFETCH(QString, basedOn);
        QFETCH(bool, yes);
        const Project p = project("[{'component':{'id':'c1','name':'Витрина'}}]", QStringLiteral("classic"), chars);
        testenv::fakeAgentScenario(_tmp.path(), {"task", QString::fromUtf8(builtDocument), QString::fromUtf8(builtDone), "exit 0"});
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        QList<QString> snacks;
        connect(s, &MockupScreenState::snackShown, this, [&](const QString &text) { snacks << text; });
        _yes = yes;
        // Returns once the build has ended or been declined, so the checks below need no further
        // waiting.
        QVERIFY(testenv::awaitVoid(s->builds().build(basedOn), 60000));
        QTEST(!_asked.isEmpty(), "asked");
        if (!_asked.isEmpty()) {
            QCOMPARE(_asked.first().name, QStringLiteral("prototype-few-materials"));
            QCOMPARE(_asked.first().yes, QStringLiteral("Запустить"));
        }
        QFETCH(bool, built);
        const QString base = QStringLiteral("/api/projects/") + p.id;
        const MockupBuild *build = s->_service().buildOf(QStringLiteral("c1"));
        // A declined row passes whatever the record holds. For a built row a record must exist
        // without an error, and its error text is shown if the check fails.
        QVERIFY2(!built || (build && build->error.isEmpty()), build ? qPrintable(build->error) : "no build");
        QCOMPARE(_platform.requestCount("POST", base + "/mockups/blocks") > 0, built);
        if (built) {
            // A finished build selects the posted version and opens its first screen; new1 and s1
            // come from the replies set in project().
            QCOMPARE(s->selectedId(), QStringLiteral("new1"));
            QCOMPARE(s->pane().pane(), QStringLiteral("view"));
            QCOMPARE(s->pane().screenId(), QStringLiteral("s1"));
            QCOMPARE(snacks.last(), basedOn.isEmpty() ? QStringLiteral("Прототип собран — посмотрите его до показа")
                                                      : QStringLiteral("Новая версия собрана по заметкам — посмотрите её до показа"));
        }
    }

    // All unbuilt at once; one failing gives the partial text, its reason stays in its own card.
    void buildAll_data()
    {
        QTest::addColumn<bool>("oneFails");
        QTest::addColumn<QString>("text");
        QTest::newRow("one of three fails") << true << "Собрано 2 из 3 — у остальных причина в их карточке";
        QTest::newRow("all built") << false << "Собраны все прототипы: 3";
    }
    void buildAll()
    {
        QFETCH(bool, oneFails);
        // c4 already has a latest version, so it must be left out: three builds are expected from
        // four components.
        const Project p = project("[{'component':{'id':'c1','name':'Витрина'}},{'component':{'id':'c2','name':'Кабинет'}},"
                                  "{'component':{'id':'c3','name':'Админка'}},{'component':{'id':'c4','name':'Готовое'},'latest':{'id':'m9'}}]");
        const QString base = QStringLiteral("/api/projects/") + p.id;
        // Takes the place of the fixed task reply from project(), because the answer now depends
        // on the component in the query. It must be set before the builds ask for their tasks.
        _platform.handle("GET", base + "/mockups/task", [oneFails](const FakeRequest &request) {
            FakeReply reply;
            if (oneFails && request.query().queryItemValue(QStringLiteral("component")) == QLatin1String("c2")) {
                reply.status = 500;
                reply.body = R"({"message":"задача не собралась"})";
            } else {
                reply.body = R"({"prompt":"Собери.","material_chars":900})";
            }
            return reply;
        });
        testenv::fakeAgentScenario(_tmp.path(), {"task", QString::fromUtf8(builtDocument), QString::fromUtf8(builtDone), "exit 0"});
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        QCOMPARE(s->builds().unbuilt(), (QStringList{"c1", "c2", "c3"}));
        QList<QString> snacks;
        connect(s, &MockupScreenState::snackShown, this, [&](const QString &text) { snacks << text; });
        QVERIFY(testenv::awaitVoid(s->builds().buildAll(), 90000));
        QCOMPARE(snacks.first(), QStringLiteral("Собираю прототипов: 3 — параллельно, агентами"));
        QTEST(snacks.last(), "text");
        // c2 fails while fetching its task, before any agent result could be posted, so two posts
        // remain of three.
        QCOMPARE(_platform.requestCount("POST", base + "/mockups/blocks"), oneFails ? 2 : 3);
        if (oneFails) {
            const MockupBuild *failed = s->_service().buildOf(QStringLiteral("c2"));
            QVERIFY(failed && !failed->error.isEmpty());
            QVERIFY(s->_service().buildOf(QStringLiteral("c1"))->error.isEmpty());
        }
    }

    // A failure's reason: in a snack bar while its component is selected, naming it when it is not.
    void aFailuresReason()
    {
        const Project p = project("[{'component':{'id':'c1','name':'Витрина'}},{'component':{'id':'c2','name':'Кабинет'}}]");
        // The agent reports success and exits with 0 but writes no document, which the build must
        // still treat as a failure.
        testenv::fakeAgentScenario(_tmp.path(), {"task", QString::fromUtf8(builtDone), "exit 0"});
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        QList<QString> snacks;
        connect(s, &MockupScreenState::snackShown, this, [&](const QString &text) { snacks << text; });
        QVERIFY(testenv::awaitVoid(s->builds().build(), 60000));
        // Kept for the second half, where the same failure must give the same reason with the
        // component's name in front.
        const QString reason = s->builds().current()->error;
        QVERIFY(reason.startsWith(QStringLiteral("Агент не создал mockup.json")));
        QCOMPARE(snacks.last(), reason);

        // The task is held rather than awaited, so the selection can change while the build runs.
        // Waiting for building() first makes sure the build began for c1, not for c2.
        auto building = s->builds().build();
        QVERIFY(testenv::waitFor([&] { return s->builds().building(); }, 20000));
        QVERIFY(testenv::awaitVoid(s->components().select(QStringLiteral("c2"))));
        QVERIFY(testenv::awaitVoid(std::move(building), 60000));
        QCOMPARE(snacks.last(), QStringLiteral("Прототип «Витрина» не собрался: ") + reason);
    }

    // The card's stop ends the agent's whole tree; a second build while one runs is refused.
    void stopEndsTheAgent()
    {
        const Project p = project("[{'component':{'id':'c1','name':'Витрина'}}]");
        // The sleep is longer than the 20 second wait after the click, so the process cannot pass
        // that check by simply finishing.
        testenv::fakeAgentScenario(_tmp.path(), {"out working", "sleep 60", "exit 0"});
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        QList<QString> snacks;
        connect(s, &MockupScreenState::snackShown, this, [&](const QString &text) { snacks << text; });
        auto building = s->builds().build();
        // Waits for the pid as well as the run, since the next line reads it without checking.
        QVERIFY(testenv::waitFor([] { return !AgentRegistry::instance().runs().isEmpty() && AgentRegistry::instance().runs().first()->pid(); }, 20000));
        const qint64 pid = *AgentRegistry::instance().runs().first()->pid();
        // The refused build returns at once with a snack, leaving the first one running for the
        // stop button below.
        QVERIFY(testenv::awaitVoid(s->builds().build()));
        QCOMPARE(snacks.last(), QStringLiteral("Сборка этого прототипа уже идёт — дождитесь её"));
        prototypes::MockupBuildCard card(s, nullptr);
        card.resize(300, 420);
        card.show();
        card.refresh();
        auto *stop = card.findChild<QPushButton *>(QStringLiteral("prototype.build.stop"));
        QVERIFY(stop->isVisibleTo(&card));
        stop->click();
        QVERIFY(testenv::waitFor([&] { return !testenv::processRunning(pid); }, 20000));
        // The process ending is not the end of the build: its task must also finish before
        // building() is read and the posts are counted.
        QVERIFY(testenv::awaitVoid(std::move(building), 30000));
        QVERIFY(!s->builds().building());
        QCOMPARE(_platform.requestCount("POST", QStringLiteral("/api/projects/") + p.id + "/mockups/blocks"), 0);
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output has to be included after
// it.
TRELK_TEST_MAIN(TestMockupBuild)
#include "test_mockup_build.moc"
