/*
 * Builds prototypes from end to end against a fake platform: a scripted agent, or a fake chat
 * model, supplies the answer, and the tests compare the returned version id, the kept MockupBuild
 * state and the requests that reached the platform. Each test opens its own project through
 * newProject, so services, canned replies and request counts, which are keyed by project id, do
 * not mix between rows. A test prepares its replies and its agent script before it starts a build,
 * because the build reads both while it runs. The settings object and the agent's script folder
 * are shared by the whole class, so a test that switches the engine has to switch it back.
 */
#include "core/app_settings.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/agent_registry.h"
#include "services/agents/shell_env.h"
#include "services/prototypes/mockup_service.h"

#include "fake_agent_scenario.h"
#include "fake_platform.h"
#include "off_ui.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

using testenv::jsonLine;

// Lets a test write JSON with single quotes. Text that is not JSON throws here, so the "{oops" row
// must not reach this helper; it does not, since that row expects nothing to be sent.
Json parsed(const QString &text) { return Json::parse(jsonLine(text.toUtf8().constData()).toStdString()); }
// JSON as its text: Qt Test compares and prints that.
QString textOf(const Json &value) { return QString::fromUtf8(json::dump(value)); }

const char *const agentDone = "out {'type':'result','is_error':false}";

} // namespace

class TestMockupService : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Holds the agent's script, the task it received and one folder per project; QTemporaryDir
    // removes the lot when the test object goes.
    QTemporaryDir _tmp;
    // Null until initTestCase signs in, so newProject cannot be used before that.
    AppSettings *_settings = nullptr;
    // Taken while the object is constructed, before initTestCase gets to change PATH, and put back
    // by cleanupTestCase.
    QByteArray _path = qgetenv("PATH");
    // Raised before use, so the first project is p1 with the slug shop-1.
    int _count = 0;

    QString received() const { return _tmp.filePath("received.txt"); }
    // The agent writes `answer` (one JSON line, ' for ") into mockup.json; none: it writes nothing.
    void agentWrites(const QString &answer)
    {
        // The steps run in order: the task is taken first, then the answer is written, then the
        // run reports its end.
        QStringList steps{"task"};
        if (!answer.isEmpty())
            steps << QStringLiteral("write mockup.json ") + jsonLine(answer.toUtf8().constData());
        // The run ends as a success whatever the answer holds, so the errors in the failing rows
        // come from mockup.json and not from the agent's exit.
        steps << jsonLine(agentDone) << "exit 0";
        testenv::fakeAgentScenario(_tmp.path(), steps);
    }
    // A fresh project with a folder of its own and the platform's standing replies.
    Project newProject(const Json &task = Json::object())
    {
        // Call this before registering a test's own replies: they replace the standing ones for
        // the same route, and the other order would put the standing ones back on top.
        Project project;
        project.id = QStringLiteral("p%1").arg(++_count);
        project.slug = QStringLiteral("shop-%1").arg(_count);
        project.name = QStringLiteral("Магазин");
        const QString folder = _tmp.filePath(project.id);
        QDir().mkpath(folder);
        (void)testenv::awaitVoid(_settings->setSyncDir(project.id, folder));
        const QString base = QStringLiteral("/api/projects/") + project.id;
        _platform.replyJson("GET", base + "/mockups/task", 200, task);
        // The single entry is what loadKeepsTheListOnFailure counts.
        _platform.replyJson("GET", base + "/mockups", 200, parsed("{'items':[{'id':'m1','version':1,'format':'blocks'}]}"));
        // The source of the "m1" that most successful builds here return.
        _platform.replyJson("POST", base + "/mockups/blocks", 200, parsed("{'id':'m1'}"));
        _platform.replyJson("POST", base + "/app-events", 200, Json::object());
        return project;
    }
    static QString buildOf(MockupService &service, const Project &project, const QString &component, MockupBuildOptions options = {})
    {
        // A build that fails ends with an empty string, so running out of time needs a text of its
        // own to be told apart from a failure.
        return testenv::await(service.build(project, component, options), 60000).value_or(QStringLiteral("<unfinished>"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes first, because the sign-in below already writes settings. A failed check in
        // initTestCase makes Qt Test skip the tests, so none of them meets a null _settings.
        testenv::isolateUserFolders();
        QVERIFY(testenv::systemPathOnly());
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        QVERIFY(testenv::fakeAgentAsClaude(*_settings));
        // This exact text is expected later in the work folder's SKILL.md.
        _platform.reply("GET", "/api/ui-kit/skill", 200, "# UI-кит\n");
    }
    void cleanupTestCase() { qputenv("PATH", _path); }
    // Runs before each data row too, so a task left by the previous build cannot satisfy a check
    // on the current one.
    void init() { QFile::remove(received()); }

    // What the agent leaves in mockup.json and how it reaches the platform.
    void uploadsTheAnswer_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("sent");  // the route: "blocks", "revise" or "" for nothing sent
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("result");
        const QString doc = QStringLiteral("{'title':'Витрина','screens':[{'id':'s1','root':{'type':'page'}}]}");
        QTest::newRow("a whole document") << "" << doc << "blocks" << "" << "m1";
        // Valid JSON, but the top level has to be an object; the refusal comes before anything is
        // posted.
        QTest::newRow("an array") << "" << "[1,2]" << "" << "Прототип не разобрался: ожидался объект" << "";
        // The row holds just the beginning of the message, since the parser's own words follow it.
        QTest::newRow("not JSON") << "" << "{oops" << "" << "Прототип не разобрался: " << "";
        // The folder is not known while rows are built, so the row has the beginning and the test
        // compares the full text once it has the work folder.
        QTest::newRow("nothing written") << "" << "" << "" << "Агент не создал mockup.json в " << "";
        QTest::newRow("edits in revise mode") << "revise" << "{'ops':[{'op':'remove','id':'b1'}]}" << "revise" << "" << "m2";
        // A null "ops" is not a list of edits, so even in revise mode the answer is taken as a
        // whole document and saved through the blocks route.
        QTest::newRow("revise mode without edits") << "revise" << "{'title':'T','ops':null}" << "blocks" << "" << "m1";
        // Outside revise mode "ops" has no special meaning: the object is posted as the document
        // with its "ops" still inside.
        QTest::newRow("edits outside revise mode") << "" << "{'title':'T','ops':[]}" << "blocks" << "" << "m1";
    }
    void uploadsTheAnswer()
    {
        QFETCH(QString, mode);
        QFETCH(QString, answer);
        QFETCH(QString, sent);
        QFETCH(QString, error);
        const Project project = newProject(Json{{"prompt", "Собери прототип."}, {"context", "Материалы."}, {"mode", mode.toStdString()}});
        const QString base = QStringLiteral("/api/projects/") + project.id;
        // The empty list of problems has to leave the build's error empty, unlike the filled one
        // in remarksDoNotFailTheBuild.
        _platform.replyJson("POST", base + "/mockups/m0/revise", 200, parsed("{'id':'m2','problems':[]}"));
        agentWrites(answer);
        MockupService &service = MockupService::of(project.id);
        MockupBuildOptions options;
        // The base version becomes part of the revise route, so it must match the m0 in the reply
        // above.
        options.basedOn = mode.isEmpty() ? QString() : QStringLiteral("m0");
        options.note = QStringLiteral("Правки");
        QTEST(buildOf(service, project, QStringLiteral("web"), options), "result");

        const MockupBuild *build = service.buildOf(QStringLiteral("web"));
        QVERIFY(build);
        // The empty case is checked apart, because startsWith("") is true for any text and would
        // let an unexpected error through.
        QVERIFY2(error.isEmpty() ? build->error.isEmpty() : build->error.startsWith(error), qPrintable(build->error));
        // The finished build can still be looked up, but its stage is cleared on failure as well
        // as on success; a stage left behind would show the component as still being built.
        QVERIFY(build->stage.isEmpty());
        QVERIFY(!service.buildingComponent(QStringLiteral("web")));
        const QString dir = testenv::await(service.workDir(project.slug, QStringLiteral("web"))).value_or(QString());
        if (answer.isEmpty())
            QCOMPARE(build->error, QStringLiteral("Агент не создал mockup.json в ") + QDir::toNativeSeparators(dir));
        // Both routes are counted in every row, so an answer sent to the wrong one, or sent
        // although it was refused, fails the test.
        QCOMPARE(_platform.requestCount("POST", base + "/mockups/blocks"), sent == QStringLiteral("blocks") ? 1 : 0);
        QCOMPARE(_platform.requestCount("POST", base + "/mockups/m0/revise"), sent == QStringLiteral("revise") ? 1 : 0);
        if (sent == QStringLiteral("blocks")) {
            const Json body = _platform.lastRequest("POST", base + "/mockups/blocks").json();
            QCOMPARE(textOf(body["document"]), textOf(parsed(answer)));
            // get<std::string>() throws on null, so this also proves that a build without a base
            // sends an empty string.
            QCOMPARE(QString::fromStdString(body["based_on"].get<std::string>()), options.basedOn);
            // The dumped text keeps the JSON quotes, so the comparison covers the type of the
            // value as well as its content.
            QCOMPARE(textOf(body["note"]), QStringLiteral("\"Правки\""));
            QCOMPARE(textOf(body["component_id"]), QStringLiteral("\"web\""));
            // A saved build loads the list of versions once, and this reload is what the count
            // sees.
            QCOMPARE(_platform.requestCount("GET", base + "/mockups"), 1);
        }
        // A revision sends the edits and the note and nothing more; the comparison of the whole
        // body would catch a stray document or based_on.
        if (sent == QStringLiteral("revise"))
            QCOMPARE(textOf(_platform.lastRequest("POST", base + "/mockups/m0/revise").json()), jsonLine("{'ops':[{'op':'remove','id':'b1'}],'note':'Правки'}"));
        // The task the agent got: the prompt, where to put the result, the context.
        const QString task = testfiles::readAll(received());
        QVERIFY2(task.contains(QStringLiteral("Собери прототип.\n\n## Куда положить результат\n\n")), qPrintable(task));
        // The wording about the result depends on the mode, and the task's context must follow it
        // directly, after one blank line.
        QVERIFY(task.contains(mode.isEmpty() ? QStringLiteral("с мокапом целиком. Существующий файл перезапиши.\n\nМатериалы.")
                                             : QStringLiteral("только список правок, не мокап целиком.\n\nМатериалы.")));
        // The task named no reference pictures, so its text must not send the agent to a folder of
        // them.
        QVERIFY(!task.contains(QStringLiteral("refs/")));
        QCOMPARE(testfiles::readAll(dir + "/.claude/skills/mockup-to-ui/SKILL.md"), QStringLiteral("# UI-кит\n"));
    }


    // The remote model answers in place of an agent: its JSON object becomes mockup.json.
    void remoteModelAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("result");
        // The object is taken out of its fence and the words before it are dropped.
        QTest::newRow("a fenced object") << QStringLiteral("Готово:\n```json\n{\"title\":\"Т\",\"screens\":[]}\n```") << "" << "m1";
        QTest::newRow("no object") << QStringLiteral("Не получилось") << "Модель ответила не прототипом: в ответе модели нет JSON-объекта" << "";
        // An array parses, yet it is refused like an answer without JSON, because a prototype has
        // to be an object.
        QTest::newRow("an array") << QStringLiteral("[1]") << "Модель ответила не прототипом: " << "";
    }
    void remoteModelAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, error);
        // The settings outlive this row; the engine is returned to "agent" right after the build.
        QVERIFY(testenv::awaitVoid(_settings->setMockupEngine("remote")));
        QVERIFY(testenv::awaitVoid(_settings->setMockupApiBase(_platform.baseUrl())));
        QVERIFY(testenv::awaitVoid(_settings->setMockupApiModel("m")));
        // The service reads the answer from choices[0].message.content, so the nesting has to be
        // exactly this.
        Json reply{{"choices", Json::array({Json{{"index", 0}, {"message", Json{{"role", "assistant"}, {"content", answer.toStdString()}}}}})}};
        _platform.replyJson("POST", "/v1/chat/completions", 200, reply);
        const Project project = newProject(Json{{"prompt", "Собери."}, {"context", "Материалы."}});
        MockupService &service = MockupService::of(project.id);
        QStringList stages;
        // The signal can come several times within one stage, so a stage equal to the last
        // recorded one is skipped. The build may not exist yet at the first signal, hence the null
        // check.
        connect(&service, &Notifier::changed, this, [&] {
            const MockupBuild *build = service.buildOf(QString());
            if (build && !build->stage.isEmpty() && (stages.isEmpty() || stages.last() != build->stage))
                stages << build->stage;
        });
        const QString result = buildOf(service, project, QString());
        // Restored before the first comparison: a failed QTEST returns from the function at once
        // and would leave later tests on the remote engine.
        QVERIFY(testenv::awaitVoid(_settings->setMockupEngine("agent")));
        QTEST(result, "result");
        const MockupBuild *build = service.buildOf(QString());
        QVERIFY2(error.isEmpty() ? build->error.isEmpty() : build->error.startsWith(error), qPrintable(build->error));
        // The "m" in this stage is the model name set above.
        QVERIFY(stages.contains(QStringLiteral("удалённая модель m собирает прототип")));
        const Json asked = _platform.lastRequest("POST", "/v1/chat/completions").json();
        // The remote model gets a section on how to return the result, where the agent is told
        // which file to put it in.
        QVERIFY(asked.dump().find("## Как отдать результат") != std::string::npos);
        if (!error.isEmpty())
            return;
        const QString dir = testenv::await(service.workDir(project.slug)).value_or(QString());
        // The file is written anew with an indent of one space, not copied from the reply. The
        // keys keep the order of the answer; sorted ones would put "screens" before "title".
        QCOMPARE(testfiles::readAll(dir + "/mockup.json"), QStringLiteral("{\n \"title\": \"Т\",\n \"screens\": []\n}"));
    }

    // Remarks of the platform are shown, and the version still counts.
    void remarksDoNotFailTheBuild()
    {
        const Project project = newProject();
        // Registered after newProject, so it takes the place of the standing m1 reply.
        _platform.replyJson("POST", QStringLiteral("/api/projects/%1/mockups/blocks").arg(project.id), 200,
                            parsed("{'id':'m7','problems':['нет кнопки','мелкий шрифт']}"));
        agentWrites("{'screens':[]}");
        MockupService &service = MockupService::of(project.id);
        // The id tells whether a version was saved. A filled error alone does not mean failure:
        // here it carries the remarks, joined with "; ".
        QCOMPARE(buildOf(service, project, QString()), QStringLiteral("m7"));
        QCOMPARE(service.buildOf(QString())->error, QStringLiteral("Замечания к прототипу: нет кнопки; мелкий шрифт"));
    }

    // The critic: clean at once, clean after the automatic repair, still wrong after it.
    void criticWithOneRepair_data()
    {
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("versions");
        QTest::addColumn<QString>("semanticError");
        QTest::addColumn<QString>("pendingOn");
        QTest::newRow("clean") << QStringList{"{'id':'m1','semantic_problems':[]}"} << "m1" << 1 << "" << "";
        // The second reply has no semantic_problems at all, which counts as a clean review.
        QTest::newRow("repaired") << QStringList{"{'id':'m1','semantic_problems':['нет входа']}", "{'id':'m2'}"} << "m2" << 2 << "" << "";
        // The number 3 shows that an entry which is not a string is turned into text rather than
        // dropped. The result is empty although m2 was saved; its id is kept in semanticMockupId.
        QTest::newRow("still wrong") << QStringList{"{'id':'m1','semantic_problems':['нет входа']}", "{'id':'m2','semantic_problems':['нет входа',3]}"}
                                     << "" << 2 << "После исправления критик всё ещё видит проблемы: нет входа; 3" << "m2";
    }
    void criticWithOneRepair()
    {
        QFETCH(QStringList, replies);
        QFETCH(QString, pendingOn);
        const Project project = newProject(Json{{"prompt", "Собери."}});
        const QString blocks = QStringLiteral("/api/projects/%1/mockups/blocks").arg(project.id);
        // One-time replies are used up in the order given, the first by the build and the second
        // by its repair, and both go ahead of the standing m1.
        for (const QString &reply : replies)
            _platform.replyOnce("POST", blocks, FakeReply::json(200, parsed(reply)));
        agentWrites("{'title':'Т','screens':[]}");
        MockupService &service = MockupService::of(project.id);
        MockupBuildOptions options;
        options.note = QStringLiteral("первая");
        QTEST(buildOf(service, project, QStringLiteral("app"), options), "result");
        // QTEST needs the same type as the column, hence the cast to int. Two is also the upper
        // bound: in the "still wrong" row no second repair follows.
        QTEST(int(_platform.requestCount("POST", blocks)), "versions");
        const MockupBuild *build = service.buildOf(QStringLiteral("app"));
        QTEST(build->semanticError, "semanticError");
        QCOMPARE(build->semanticMockupId, pendingOn);
        QCOMPARE(build->stage, QString());
        if (replies.size() > 1) {
            // The repair revised the first version, with the same note and the critic's words in its task.
            const Json second = _platform.requests("POST", blocks).at(1).json();
            // The options named no base, so this id can only have come from the first reply.
            QCOMPARE(textOf(second["based_on"]), QStringLiteral("\"m1\""));
            QCOMPARE(textOf(second["note"]), QStringLiteral("\"первая\""));
            QVERIFY(testfiles::readAll(received()).contains(QStringLiteral("## Независимый семантический критик\n\nСравни макет с документами")));
            QVERIFY(testfiles::readAll(received()).contains(QStringLiteral("Сохрани исправления как полный mockup.json.\nнет входа")));
        }
        // With nothing pending there is nothing to retry, not even for the version the platform
        // has just returned.
        if (pendingOn.isEmpty()) {
            QVERIFY(build->semanticProblems.isEmpty());
            QVERIFY(!build->canRetrySemantic(QStringLiteral("m1")));
            return;
        }
        QCOMPARE(build->semanticProblems, (QStringList{"нет входа", "3"}));
        // The note is stored with the review, so that a later retry can send the same one.
        QCOMPARE(build->semanticNote, QStringLiteral("первая"));
        // A retry is tied to the reviewed version: m2 passes, while the empty id and the earlier
        // m1 are refused.
        QVERIFY(build->canRetrySemantic(QStringLiteral("m2")));
        QVERIFY(!build->canRetrySemantic(QString()));
        QVERIFY(!build->canRetrySemantic(QStringLiteral("m1")));
        // The critic's message belongs to the draft it judged; for another draft the ordinary
        // error is given.
        QCOMPARE(build->errorForDraft(QStringLiteral("m2")), build->semanticError);
        QCOMPARE(build->errorForDraft(QStringLiteral("m1")), build->error);
        // The same version keeps its review; a newer one retires it, once.
        QVERIFY(!service.retireSemanticReview(QStringLiteral("app"), QStringLiteral("m2")));
        QVERIFY(service.retireSemanticReview(QStringLiteral("app"), QStringLiteral("m3")));
        // The pointer taken before the call shows the cleared fields, so retiring changes the kept
        // build in place.
        QVERIFY(build->semanticProblems.isEmpty() && build->semanticMockupId.isEmpty() && build->semanticError.isEmpty());
        QVERIFY(!service.retireSemanticReview(QStringLiteral("app"), QStringLiteral("m3")));
        // After the review is retired the retry finds nothing pending for m2 and ends with an
        // empty id.
        QCOMPARE(testenv::await(service.retrySemantic(project, QStringLiteral("app"), QStringLiteral("m2"))), std::optional(QString()));
    }

    // Reference pictures land inside refs/ whatever the platform names them, and only once.
    void referencesStayInRefs()
    {
        // Expected names are the id, a dash and the last part of file_name: "../../x.png" of r1
        // gives r1-x.png. In the id "../r3" the slash becomes "_", and the name "..", which has no
        // usable last part, becomes ref.png. The bare 5 is skipped, and backslashes count as
        // separators, so r4 gives r4-main.png.
        const Project project = newProject(parsed("{'prompt':'Собери.','refs':[{'id':'r1','file_name':'../../x.png'},{'id':'r2','file_name':'a/b'},"
                                                  "{'id':'../r3','file_name':'..'},5,{'id':'r4','file_name':'C:\\\\shots\\\\main.png'}]}"));
        const QString base = QStringLiteral("/api/projects/") + project.id;
        _platform.reply("GET", base + "/mockup-refs/*/file", 200, "PNG");
        agentWrites("{'screens':[]}");
        MockupService &service = MockupService::of(project.id);
        QCOMPARE(buildOf(service, project, QStringLiteral("web")), QStringLiteral("m1"));
        const QString dir = testenv::await(service.workDir(project.slug, QStringLiteral("web"))).value_or(QString());
        // Hidden is needed because ".._r3-ref.png" begins with a dot and would be left out of the
        // list on Unix. Comparing the whole list also shows that nothing else was put there.
        QCOMPARE(QDir(dir + "/refs").entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{".._r3-ref.png", "r1-x.png", "r2-b", "r4-main.png"}));
        QCOMPARE(testfiles::readAll(dir + "/refs/r1-x.png"), QStringLiteral("PNG"));
        QVERIFY(!QFileInfo::exists(_tmp.filePath("x.png")));
        // Seen from refs/, "../../x.png" points to the folder above the work folder, so an
        // unchecked name would have landed here.
        QVERIFY(!QFileInfo::exists(QFileInfo(dir).dir().filePath("x.png")));
        QVERIFY(testfiles::readAll(received()).contains(QStringLiteral("Эталоны, о которых говорит задание, лежат в подпапке `refs/`")));
        QCOMPARE(_platform.requestCount("GET", base + "/mockup-refs/r1/file"), 1);
        // Kept between builds: nothing is fetched again.
        QCOMPARE(buildOf(service, project, QStringLiteral("web")), QStringLiteral("m1"));
        QCOMPARE(_platform.requestCount("GET", base + "/mockup-refs/r1/file"), 1);
    }

    // A character outside Latin letters, digits, ".", "_" and "-" becomes one "_", so the five
    // letters of "Фронт" give five of them. Names made of dots alone are replaced too, since "."
    // and ".." would lead to the parent's own folders.
    void componentFolders_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("folder");
        QTest::newRow("blanks and a slash") << "Web App/Front" << "Web_App_Front";
        QTest::newRow("Cyrillic") << "Фронт-1" << "_____-1";
        QTest::newRow("dots") << ".." << "__";
        QTest::newRow("a dot") << "." << "_";
        QTest::newRow("kept") << "api.v2_x-y" << "api.v2_x-y";
    }
    void componentFolders()
    {
        QFETCH(QString, component);
        QFETCH(QString, folder);
        QCOMPARE(MockupService::folderName(component), folder);
        const Project project = newProject();
        MockupService &service = MockupService::of(project.id);
        const QString dir = testenv::await(service.workDir(project.slug, component)).value_or(QString());
        QCOMPARE(QFileInfo(dir).fileName(), folder);
        QVERIFY(QFileInfo(dir).isDir());
        // The slash at the end matters: without it the folder of p1 would also match a path under
        // p10.
        QVERIFY(dir.startsWith(_tmp.filePath(project.id) + "/"));
    }

    // One build per component; stageFor and the exit's lines count what runs.
    void oneBuildPerComponent()
    {
        QCOMPARE(MockupService::stageFor(QStringLiteral("never-seen")), QString());
        QVERIFY(!MockupService::buildingFor(QStringLiteral("never-seen")));
        const Project project = newProject(Json{{"prompt", "Собери."}});
        const QString task = QStringLiteral("/api/projects/%1/mockups/task").arg(project.id);
        // Two delayed replies, one per component, hold both builds at the first stage while the
        // checks below run.
        _platform.replyOnce("GET", task, FakeReply::json(200, Json{{"prompt", "Собери."}}).withDelay(400));
        _platform.replyOnce("GET", task, FakeReply::json(200, Json{{"prompt", "Собери."}}).withDelay(400));
        agentWrites("{'screens':[]}");
        MockupService &service = MockupService::of(project.id);
        QCOMPARE(MockupService::stageFor(project.id), QString());

        std::optional<QString> first;
        std::optional<QString> second;
        // A QCoro task starts at once and runs to its first wait, so the build is already
        // registered when run() returns. The component is taken by value to live in the
        // coroutine's frame; the result goes to a variable of the test.
        auto run = [&](QString component, std::optional<QString> &out) -> QCoro::Task<void> {
            auto building = service.build(project, component);
            out = co_await std::move(building);
        };
        run(QStringLiteral("web"), first);
        QVERIFY(service.buildingComponent(QStringLiteral("web")));
        QCOMPARE(MockupService::stageFor(project.id), QStringLiteral("готовлю задание"));
        QCOMPARE(MockupService::workingNow(), QStringList{QStringLiteral("Прототип «Магазин»: готовлю задание")});
        // A second build of the same component is refused at once and changes nothing.
        QCOMPARE(testenv::await(service.build(project, QStringLiteral("web"))), std::optional(QString()));
        QCOMPARE(service.buildOf(QStringLiteral("web"))->stage, QStringLiteral("готовлю задание"));
        run(QStringLiteral("api"), second);
        // With one build running its own stage is shown; from two on the text is their number.
        QCOMPARE(MockupService::stageFor(project.id), QStringLiteral("собирается прототипов: 2"));
        QVERIFY(MockupService::buildingFor(project.id));
        QVERIFY(testenv::waitFor([&] { return first && second; }, 60000));
        QCOMPARE(*first, QStringLiteral("m1"));
        QCOMPARE(*second, QStringLiteral("m1"));
        // Two requests for three calls: the refused build did not even ask for its task.
        QCOMPARE(_platform.requestCount("GET", task), 2);
        QCOMPARE(MockupService::stageFor(project.id), QString());
        QVERIFY(!MockupService::buildingFor(project.id));
        QVERIFY(MockupService::workingNow().isEmpty());
    }

    // The hand-made first version: one screen, no critic, named by the project's id until a build names it.
    void createsByHand()
    {
        Project project = newProject();
        const QString blocks = QStringLiteral("/api/projects/%1/mockups/blocks").arg(project.id);
        // The delay leaves time to read workingNow() before the version is saved, and the critic's
        // "x" is there to be ignored.
        _platform.replyOnce("POST", blocks, FakeReply::json(200, parsed("{'id':'m9','semantic_problems':['x']}")).withDelay(300));
        MockupService &service = MockupService::of(project.id);
        std::optional<QString> made;
        auto run = [&]() -> QCoro::Task<void> {
            auto creating = service.createManual(project, parsed("{'id':'screen-1','platform':'ios'}"), QStringLiteral("mobile"));
            made = co_await std::move(creating);
        };
        run();
        QCOMPARE(MockupService::workingNow(), QStringList{QStringLiteral("Прототип «") + project.id + QStringLiteral("»: создаю прототип")});
        QVERIFY(testenv::waitFor([&] { return made.has_value(); }, 10000));
        QCOMPARE(*made, QStringLiteral("m9"));
        // The single screen is wrapped into a document unchanged, the project's name serves as
        // both titles, and based_on and note go out as empty strings.
        QCOMPARE(textOf(_platform.lastRequest("POST", blocks).json()),
                 jsonLine("{'document':{'title':'Магазин','screens':[{'id':'screen-1','platform':'ios'}]},'title':'Магазин','based_on':'',"
                        "'note':'','component_id':'mobile'}"));
        QVERIFY(service.buildOf(QStringLiteral("mobile"))->semanticProblems.isEmpty());
        QCOMPARE(_platform.requestCount("POST", QStringLiteral("/api/projects/%1/app-events").arg(project.id)), 0);
        // The one-time m9 reply is used up by now, so this replaces the standing one and the next
        // creation fails.
        _platform.reply("POST", blocks, 500, "{\"message\":\"нет места\"}");
        QCOMPARE(testenv::await(service.createManual(project, Json::object(), QStringLiteral("mobile"))), std::optional(QString()));
        QVERIFY2(service.buildOf(QStringLiteral("mobile"))->error.contains(QStringLiteral("нет места")),
                 qPrintable(service.buildOf(QStringLiteral("mobile"))->error));
        // A failed creation clears its stage as well, otherwise the component would look busy.
        QVERIFY(service.buildOf(QStringLiteral("mobile"))->stage.isEmpty());
    }

    // A failed list load keeps the old list and says why.
    void loadKeepsTheListOnFailure()
    {
        const Project project = newProject();
        MockupService &service = MockupService::of(project.id);
        QVERIFY(testenv::awaitVoid(service.load(project.id)));
        QCOMPARE(service.mockups().size(), 1);
        QVERIFY(service.error().isEmpty());
        // Replaces the reply that the first load used, so the second load fails with a list
        // already in memory.
        _platform.reply("GET", QStringLiteral("/api/projects/%1/mockups").arg(project.id), 503, "{\"message\":\"занято\"}");
        QVERIFY(testenv::awaitVoid(service.load(project.id)));
        QCOMPARE(service.mockups().size(), 1);
        QVERIFY2(service.error().contains(QStringLiteral("занято")), qPrintable(service.error()));
        // The loading flag must drop after a failure too.
        QVERIFY(!service.loading());
    }

    // The exit's stop ends the agent's whole tree; the build ends with nothing.
    void stopAllEndsTheAgent()
    {
        const Project project = newProject(Json{{"prompt", "Собери."}});
        // The sleep is longer than any wait in this test, so an agent that is gone in time was
        // ended by stopAll and did not finish by itself.
        testenv::fakeAgentScenario(_tmp.path(), {"out working", "sleep 60", "exit 0"});
        MockupService &service = MockupService::of(project.id);
        std::optional<QString> result;
        auto run = [&]() -> QCoro::Task<void> {
            auto building = service.build(project, QStringLiteral("web"));
            result = co_await std::move(building);
        };
        run();
        // The run shows up in the registry before its process has a pid. The list is tested first,
        // because first() must not be called on an empty one.
        QVERIFY(testenv::waitFor([] { return !AgentRegistry::instance().runs().isEmpty() && AgentRegistry::instance().runs().first()->pid(); }, 20000));
        const qint64 pid = *AgentRegistry::instance().runs().first()->pid();
        QVERIFY(testenv::processRunning(pid));
        QCOMPARE(MockupService::stageFor(project.id), QStringLiteral("агент собирает прототип"));
        QVERIFY(testenv::awaitVoid(MockupService::stopAll(), 20000));
        // Checked without waiting: when stopAll has finished, the process must be gone already.
        QVERIFY(!testenv::processRunning(pid));
        QVERIFY(testenv::waitFor([&] { return result.has_value(); }, 20000));
        QCOMPARE(*result, QString());
        // The empty result is explained by an error, so a stopped build does not pass for one that
        // was not started.
        QVERIFY(!service.buildOf(QStringLiteral("web"))->error.isEmpty());
        QVERIFY(!MockupService::buildingFor(project.id));
    }
};

TRELK_TEST_MAIN(TestMockupService)
#include "test_mockup_service.moc"
