// Storing a reviewed code documentation run: the requests in order, the layout archive, a failed save
// retried without creating anything twice, failed layouts and a stop.
#include "core/app_settings.h"
#include "off_ui.h"
#include "platform/process_tree.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/agent_registry.h"
#include "services/agents/shell_env.h"
#include "services/code_docs/code_docs_run.h"
#include "services/code_docs/code_docs_runs.h"
#include "services/designs/design_service.h"

#include "endpoint_table.h"
#include "fake_platform.h"
#include "fake_agent_scenario.h"
#include "test_env.h"
#include "test_files.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// JSON with ' for " (moc misreads raw strings holding "//").
using testenv::jsonLine;
// Takes the single-quoted form, so text needs no escaping: "{'id':'a'}" reaches the parser as
// {"id":"a"}.
Json j(const char *text) { return Json::parse(jsonLine(text).toStdString()); }

// Drops everything but the text of each log line and keeps the log's order, so a test can look for
// a line anywhere or compare the last one.
QStringList saveLogTexts(const CodeDocsRun &run)
{
    QStringList texts;
    for (const CodeDocsLogLine &line : run.checklist().log())
        texts << line.text;
    return texts;
}

// Entry name -> (mode, content) of a ZIP archive.
QMap<QString, std::pair<int, QByteArray>> unzipped(QByteArray bytes)
{
    // A QMap sorts its keys, so a test can compare the entry names without depending on the order
    // in which the archive was written. Two entries of one name would leave the later one.
    QMap<QString, std::pair<int, QByteArray>> entries;
    // The buffer reads straight from the parameter, which is a copy owned by this function and
    // therefore outlives both the buffer and the archive reader.
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    // Bytes that are not an archive give an empty map, and the comparison of entry names in the
    // test then fails with a readable difference.
    if (!zip.open(QuaZip::mdUnzip))
        return entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        zip.getCurrentFileInfo(&info);
        QuaZipFile file(&zip);
        file.open(QIODevice::ReadOnly);
        // A ZIP entry written with Unix attributes keeps its mode in the upper 16 bits of the
        // external attributes. The mask drops the file type above the permission bits: 0100644 &
        // 07777 is 0644.
        entries.insert(info.name, {int((info.externalAttr >> 16) & 07777), file.readAll()});
    }
    return entries;
}

// Turns a multipart request into a map. A plain field goes under its name, a file under
// "name:fileName", so an upload in the field "file" called layout.zip is found as
// "file:layout.zip". A repeated key keeps the last part.
QMap<QString, QByteArray> formFields(const FakeRequest &request)
{
    QMap<QString, QByteArray> fields;
    for (const endpoint::FormPart &part : endpoint::parseMultipart(request))
        fields.insert(part.fileName.isEmpty() ? part.name : part.name + QStringLiteral(":") + part.fileName, part.content);
    return fields;
}

// Kept with single quotes like the other JSON here, so it has to go through jsonLine() before it
// enters a scenario.
const char *const saveResult = "out {'type':'result','is_error':false}";

} // namespace

// The save tests share one pattern. reviewed() drives a run to the review stage, serveSave() sets
// the platform's replies for that project, scenario() then scripts the layout agents, and the save
// is awaited before the recorded requests are compared. The order matters: reviewed() installs a
// scenario of its own and would replace one set earlier. The platform, the settings and the
// temporary folder live through all tests, and the project number keeps their runs apart.
class TestCodeDocsSave : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Holds the code folder, a folder for each project, the agent scenario and its record. It goes
    // away with the test object, so tests leave their files behind in it.
    QTemporaryDir _tmp;
    AppSettings *_settings = nullptr;
    // Read when the test object is built, before initTestCase() touches the search path, and put
    // back in cleanupTestCase().
    QByteArray _path = qgetenv("PATH");
    // Raised before use in reviewed(), so the first project is "s1". Each data row gets a new
    // number too, because it calls reviewed() again.
    int _project = 0;

    QString code() const { return _tmp.filePath("code"); }
    QString received() const { return _tmp.filePath("received.txt"); }
    void scenario(const QStringList &steps)
    {
        testenv::fakeAgentScenario(_tmp.path(), steps);
        // The record of an earlier agent is removed, so what a test reads afterwards was written
        // under the scenario just set.
        QFile::remove(received());
    }
    // Takes the task over by move, so a task can be given here only once. stopsDuringALayout()
    // uses that to start a save, act while it runs, and hand it over for the final wait.
    static bool finish(QCoro::Task<void> running) { return testenv::awaitVoid(std::move(running), 60000); }

    // A fresh project whose run waits in review with the documents idea, design and brd, two questions, two
    // interface components with a prototype each, and tokens.
    QString reviewed(CodeDocsRun *&run)
    {
        // The number makes the project id unique, and with it the sync folder, the API paths and
        // the run that CodeDocsRuns hands out. Reusing an id would meet the run and the replies of
        // an earlier test.
        const QString project = QStringLiteral("s%1").arg(++_project);
        const QString folder = _tmp.filePath(project);
        QDir().mkpath(folder);
        (void)testenv::awaitVoid(_settings->setSyncDir(project, folder));
        // Parts of this reply come back in later checks: "Сверстай." opens the task given to a
        // layout agent, and the id "t-cab" is what the prototype of "Кабинет" is filed under.
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/code-docs/task").arg(project), 200,
                            j("{'prompt':'Опиши код.','ui_kinds':['web'],'prototype':{'prompt':'Собери мокап.'},'design':{'prompt':'Сверстай.'},"
                              "'components':[{'id':'t-cab','name':'Кабинет','path':'cabinet'}]}"));
        // The two prototypes differ on purpose of the checks that follow: 0.json has a title and
        // one screen, 1.json has no title and two screens. The title sent for the second one must
        // then come from its component's name. One question is an object with a reason, the other
        // a bare string.
        scenario({"write trelk-out/idea.md Идея магазина", "write trelk-out/design.md Синий стиль", "write trelk-out/brd.md Бизнес",
                  jsonLine("write trelk-out/questions.json [{'question':'Кто платит?','why':'в коде нет'},'Сколько складов?']"),
                  jsonLine("write trelk-out/components.json [{'name':'Витрина','kind':'web','path':'web'},{'name':'Кабинет','kind':'web','path':'cab'}]"),
                  jsonLine("write trelk-out/tokens.json {'color':{'primary':'#1B56CA'}}"),
                  jsonLine("write trelk-out/prototype/0.json {'title':'Витрина магазина','screens':[{'id':'home'}]}"),
                  jsonLine("write trelk-out/prototype/1.json {'screens':[{'id':'a'},{'id':'b'}]}"), jsonLine(saveResult), "exit 0"});
        // The caller's pointer is set before the analysis starts, so it can be used even when the
        // analysis does not reach review. The run belongs to CodeDocsRuns, not to the test.
        run = &CodeDocsRuns::of(project);
        // The QtTest check macros leave the function with a plain return, which a function
        // returning QString does not allow. A failed analysis is therefore only printed, and the
        // checks of the calling test then fail with that reason in the output.
        if (!finish(run->start(code(), QString())) || run->stage() != CodeDocsStage::review)
            qWarning() << "analysis:" << run->error();
        return project;
    }
    QString api(const QString &project, const char *rest) const { return QStringLiteral("/api/projects/") + project + QString::fromUtf8(rest); }
    // Sets a successful reply for every request a full save makes. A test that wants a failure
    // adds its own reply after this call, either once with replyOnce() or for good with
    // replyJson().
    void serveSave(const QString &project)
    {
        _platform.replyJson("POST", api(project, "/code-docs"), 200,
                            j("{'created':[{'title':'Идея','type':'idea'}],'components':[{'id':'c-web','name':'Витрина','path':'web'}]}"));
        // The counter lives in the handler itself, so each call of serveSave() starts again at
        // "m1". A request answered by replyOnce() does not reach this handler and uses up no
        // number.
        _platform.handle("POST", api(project, "/mockups/blocks"), [n = 0](const FakeRequest &) mutable {
            return FakeReply::json(200, Json{{"id", QStringLiteral("m%1").arg(++n).toStdString()}, {"problems", Json::array({"мелкий текст"})}});
        });
        _platform.replyJson("POST", api(project, "/mockups/*/approve"), 200, Json::object());
        // The version is a fraction so that the upload shows how it is turned into a whole number:
        // 3.7 has to arrive as 3, where rounding would give 4.
        _platform.replyJson("GET", api(project, "/designs/task"), 200,
                            j("{'mockup':{'screens':[1]},'brief_md':'Бриф','tokens':{'color':{}},'skill':'Навык','context':'Контекст',"
                              "'based_on_brief_version':3.7}"));
        _platform.handle("POST", api(project, "/designs"), [n = 0](const FakeRequest &) mutable {
            return FakeReply::json(200, Json{{"id", QStringLiteral("d%1").arg(++n).toStdString()}, {"problems", Json::array()}});
        });
        _platform.replyJson("POST", api(project, "/designs/*/choose"), 200, Json::object());
    }
    // Ticks something of every kind. Its count is 7: two documents, one question, one for the
    // components, two prototypes and one for the layouts.
    static CodeDocsChoice fullChoice()
    {
        CodeDocsChoice choice;
        // The text of "idea" differs from what the agent wrote, which proves that the choice's
        // text is sent and not the file's. "brd" was also written by the agent but is left out
        // here, so it must not appear in the request.
        choice.docs = {{"idea", "Идея правленая"}, {"design", "Синий стиль"}};
        choice.questions = {{{"question", "Кто платит?"}, {"why", "в коде нет"}}};
        choice.components = true;
        choice.protos = {0, 1};
        choice.design = true;
        return choice;
    }

private Q_SLOTS:
    // Runs once before all tests. The user folders are isolated first, so the sign-in and the
    // settings changes that follow work on the isolated ones.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::systemPathOnly());
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        QVERIFY(testenv::fakeAgentAsClaude(*_settings));
        // This creates the folder that every run analyses. The path "web" matches the one given
        // for "Витрина" in the scenario of reviewed().
        testfiles::writeFile(code() + "/web/app.js", "shop()\n");
        // The limits are shared by all runs in the process, so this one assignment covers every
        // test and data row.
        CodeDocsRun::limits().outputCheck = 1h;
    }
    void cleanupTestCase() { qputenv("PATH", _path); }
    // Runs before each test and each data row, so every request count starts at zero. The handlers
    // stay, among them what the sign-in set up once in initTestCase().
    void init() { _platform.clearRequests(); }

    // Documents, questions, components and tokens in one request; each prototype created and approved under
    // its component; a layout per prototype built, zipped, uploaded and chosen.
    void storesTheChoice()
    {
        CodeDocsRun *run = nullptr;
        const QString project = reviewed(run);
        QCOMPARE(run->stage(), CodeDocsStage::review);
        serveSave(project);
        // The same steps serve both layout agents, hence the folders design-0 and design-1 in one
        // list. The file under .cache is there to be left out of the archive, and the "task" step
        // puts the agent's task into the record that is read further down.
        scenario({"task", "write trelk-out/design-0/layout/index.html <html>", "write trelk-out/design-0/layout/css/app.css body{}",
                  "write trelk-out/design-0/layout/.cache/x tmp", "write trelk-out/design-1/layout/index.html <p>", jsonLine(saveResult), "exit 0"});
        QCOMPARE(fullChoice().count(), 7);
        QVERIFY(finish(run->saving().save(fullChoice(), QString())));
        QCOMPARE(run->error(), QString());
        QCOMPARE(run->stage(), CodeDocsStage::saved);
        QCOMPARE(run->status(), QStringLiteral("Записано в проект"));
        QCOMPARE(run->checklist().progress(), 1.0);
        // A stored run lets go of its result and of its working copy. After a failed save both
        // must still be there, as retriesWithoutDuplicates() checks, because the retry works from
        // them.
        QVERIFY(!run->result());
        QVERIFY(run->work().isEmpty());
        // One point covers the documents request, then each prototype adds an upload point and a
        // layout point, numbered by its index: 1 + 2 + 2 = 5. All five being done is what makes
        // the progress 1.0.
        QCOMPARE(run->checklist().points(), (QStringList{"save", "up:0", "up:1", "layout:0", "layout:1"}));
        QCOMPARE(run->checklist().label("up:0"), QStringLiteral("Прототип утверждён: Витрина"));
        QCOMPARE(run->checklist().label("layout:1"), QStringLiteral("Макет: Кабинет"));
        QCOMPARE(run->checklist().done().size(), 5);

        const FakeRequest docs = _platform.lastRequest("POST", api(project, "/code-docs"));
        // The body is compared as text, so the order of the keys counts as well as the values. The
        // origin names only the folder's last part, "code", and not its full path. Component
        // fields that the agent did not give are sent as empty values instead of being left out.
        QCOMPARE(QString::fromUtf8(json::dump(docs.json())),
                 jsonLine("{'docs':{'idea':'Идея правленая','design':'Синий стиль'},'questions':[{'question':'Кто платит?','why':'в коде нет'}],"
                   "'origin':{'kind':'folder','path':'code'},"
                   "'components':[{'name':'Витрина','kind':'web','path':'web','stack':'','platforms':[],'purpose':''},"
                   "{'name':'Кабинет','kind':'web','path':'cab','stack':'','platforms':[],'purpose':''}],"
                   "'tokens':{'color':{'primary':'#1B56CA'}}}"));
        // The first prototype is filed under the component the platform answered with, the second under the
        // task's component of that name.
        const QList<FakeRequest> blocks = _platform.requests("POST", api(project, "/mockups/blocks"));
        QCOMPARE(blocks.size(), 2);
        QCOMPARE(QString::fromUtf8(json::dump(blocks.at(0).json())),
                 jsonLine("{'document':{'title':'Витрина магазина','screens':[{'id':'home'}]},'title':'Витрина магазина','based_on':'',"
                   "'note':'Восстановлен по коду','component_id':'c-web'}"));
        // 1.json has no title, so the name of its component stands in.
        QCOMPARE(json::string(blocks.at(1).json(), "title"), QStringLiteral("Кабинет"));
        QCOMPARE(json::string(blocks.at(1).json(), "component_id"), QStringLiteral("t-cab"));
        const QList<FakeRequest> approvals = _platform.requests("POST", api(project, "/mockups/*/approve"));
        QCOMPARE(approvals.size(), 2);
        QCOMPARE(approvals.at(0).path, api(project, "/mockups/m1/approve"));
        QCOMPARE(approvals.at(0).body, QByteArray("{}"));

        const QList<FakeRequest> tasks = _platform.requests("GET", api(project, "/designs/task"));
        QCOMPARE(tasks.size(), 2);
        // The query ties the layout to what the save has just created: "m1" is the id from the
        // first blocks reply. Comparing the raw query also fixes the order of the parameters.
        QCOMPARE(tasks.at(0).rawQuery, QByteArray("component=c-web&mockup=m1&variants=A"));
        const QList<FakeRequest> uploads = _platform.requests("POST", api(project, "/designs"));
        QCOMPARE(uploads.size(), 2);
        const QMap<QString, QByteArray> form = formFields(uploads.at(0));
        QCOMPARE(form.value("component_id"), QByteArray("c-web"));
        QCOMPARE(form.value("mockup_id"), QByteArray("m1"));
        QCOMPARE(form.value("variant"), QByteArray("A"));
        QCOMPARE(form.value("based_on"), QByteArray());
        QCOMPARE(QString::fromUtf8(form.value("note")), QStringLiteral("По работающему интерфейсу (из кода)"));
        QCOMPARE(form.value("based_on_brief_version"), QByteArray("3"));
        // The form of a random UUID without braces: the third group begins with 4, the fourth with
        // 8, 9, a or b.
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(QString::fromLatin1(form.value("batch"))).hasMatch());
        // Each prototype's layout is uploaded under a batch of its own.
        QVERIFY(form.value("batch") != formFields(uploads.at(1)).value("batch"));
        const auto archive = unzipped(form.value("file:layout.zip"));
        // The names are relative to the layout folder, and .cache/x from the scenario is not among
        // them.
        QCOMPARE(archive.keys(), (QStringList{"css/app.css", "index.html"}));
        QCOMPARE(archive.value("css/app.css"), std::make_pair(0644, QByteArray("body{}")));
        QCOMPARE(archive.value("index.html").first, 0644);
        // The second choice must use "d2", the id that the second upload was answered with.
        QCOMPARE(_platform.requests("POST", api(project, "/designs/*/choose")).at(1).path, api(project, "/designs/d2/choose"));

        // The summary joins the platform's answer to the documents request with one entry for each
        // prototype and each layout. The screens are counted from the prototype documents, 1 and
        // 2, and the problems are those the platform returned for each upload.
        QCOMPARE(QString::fromUtf8(json::dump(*run->saving().saved())),
                 jsonLine("{'created':[{'title':'Идея','type':'idea'}],'components':[{'id':'c-web','name':'Витрина','path':'web'}],"
                   "'prototypes':[{'index':0,'component':'Витрина','component_id':'c-web','id':'m1','screens':1,'problems':['мелкий текст']},"
                   "{'index':1,'component':'Кабинет','component_id':'t-cab','id':'m2','screens':2,'problems':['мелкий текст']}],"
                   "'designs':[{'component':'Витрина','id':'d1','error':'','problems':[]},{'component':'Кабинет','id':'d2','error':'','problems':[]}]}"));
        const QStringList log = saveLogTexts(*run);
        QVERIFY2(log.contains("Записываю отмеченное в проект…") && log.contains("Агент верстает макет «Кабинет» по работающему интерфейсу…")
                     && log.contains("✅ Готово: Макет: Витрина") && log.last() == "Записано в проект",
                 qPrintable(log.join('\n')));
        const QString sent = testfiles::readAll(received());
        // The task is put together from several sources: the opening from the code-docs task, the
        // folder `web` from the component's path, the paths from the prototype's index 0, and the
        // closing "Контекст" from the design task. The agent finds its files by these paths, so a
        // changed path has to change here too.
        QVERIFY2(sent.contains("task: Сверстай.\n\n## Где что лежит\n\n- Код проекта — эта папка (копия); интерфейс «Витрина» — в `web`.\n"
                               "- `trelk-out/design-0/mockup.json` — мокап: его экраны и элементы с `id`.\n"
                               "- `trelk-out/design-0/design/brief.md`, `trelk-out/design-0/design/tokens.json` — бриф и палитра, снятые с кода.\n"
                               "- Навык вёрстки — `trelk-out/design-0/.claude/skills/mockup-to-layout/SKILL.md`. Прочитай его первым.\n"
                               "- Результат — папка `trelk-out/design-0/layout/`.\n\nКонтекст"),
                 qPrintable(sent));

        // A saved run is not saved again.
        QVERIFY(finish(run->saving().save(fullChoice(), QString())));
        QCOMPARE(_platform.requestCount("POST", api(project, "/code-docs")), 1);
    }

    // What goes into the documents request: tokens only with the style document or a layout, components only
    // when ticked; no layout without a prototype.
    void documentsRequest_data()
    {
        QTest::addColumn<bool>("styleDoc");
        QTest::addColumn<bool>("components");
        QTest::addColumn<bool>("design");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("count");
        // The style document alone is enough to bring the tokens along. Questions and origin are
        // in the request even though this choice ticks no question.
        QTest::newRow("style document, no layout") << true << false << false << QStringList{"docs", "questions", "origin", "tokens"} << 1;
        // Two things are counted, the document and the components. With neither the style document
        // nor a layout the tokens stay out.
        QTest::newRow("neither") << false << true << false << QStringList{"docs", "questions", "origin", "components"} << 2;
        // The ticked layout still brings the tokens, but without a prototype it adds nothing to
        // the count, so only the document is counted.
        QTest::newRow("layout without prototypes") << false << false << true << QStringList{"docs", "questions", "origin", "tokens"} << 1;
    }
    void documentsRequest()
    {
        QFETCH(bool, styleDoc);
        QFETCH(bool, components);
        QFETCH(bool, design);
        CodeDocsRun *run = nullptr;
        const QString project = reviewed(run);
        serveSave(project);
        CodeDocsChoice choice;
        // "brd" stands for any document that is not the style document, so the choice is not empty
        // in the rows without it.
        choice.docs = {{styleDoc ? "design" : "brd", "Текст"}};
        choice.components = components;
        choice.design = design;
        QTEST(choice.count(), "count");
        QVERIFY(finish(run->saving().save(choice, QString())));
        QCOMPARE(run->stage(), CodeDocsStage::saved);
        QStringList keys;
        const Json body = _platform.lastRequest("POST", api(project, "/code-docs")).json();
        // The keys are collected in the order the body holds them, and the list comparison below
        // is ordered, so moving a key in the request fails the row.
        for (auto it = body.begin(); it != body.end(); ++it)
            keys << QString::fromStdString(it.key());
        QTEST(keys, "keys");
        QCOMPARE(_platform.requestCount("POST", api(project, "/mockups/blocks")), 0);
        // No design task is asked for, even in the row where the layout is ticked.
        QCOMPARE(_platform.requestCount("GET", api(project, "/designs/task")), 0);
        QVERIFY(json::array(*run->saving().saved(), "designs").empty());
    }

    // A save that fails at the documents, at the second prototype or at an approval goes back to review with
    // the error; the retry stores the rest and creates nothing twice.
    void retriesWithoutDuplicates_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("failAt");
        QTest::addColumn<QList<int>>("counts"); // code-docs, blocks, approvals after the retry
        // The first documents request fails before any prototype is sent, so the retry repeats it
        // and then creates and approves both: 2, 2, 2.
        QTest::newRow("documents") << "/code-docs" << 0 << QList<int>{2, 2, 2};
        // The first prototype is created and approved, and the second gets the error. The retry
        // sends only the second again: one documents request, three block requests and two
        // approvals.
        QTest::newRow("second prototype") << "/mockups/blocks" << 1 << QList<int>{1, 3, 2};
        // The first prototype is created but its approval fails. The retry approves it without
        // creating it again and then does the second one: two block requests and three approvals.
        QTest::newRow("first approval") << "/mockups/*/approve" << 0 << QList<int>{1, 2, 3};
    }
    void retriesWithoutDuplicates()
    {
        QFETCH(QString, failing);
        QFETCH(int, failAt);
        QFETCH(QList<int>, counts);
        CodeDocsRun *run = nullptr;
        const QString project = reviewed(run);
        serveSave(project);
        // Queues as many successful replies as come before the failing one. With failAt 1 the
        // first prototype gets the id "first" and the second meets the error below. Later requests
        // fall through to the handlers of serveSave().
        for (int i = 0; i < failAt; ++i)
            _platform.replyOnce("POST", api(project, failing.toUtf8().constData()), FakeReply::json(200, Json{{"id", "first"}}));
        _platform.replyOnce("POST", api(project, failing.toUtf8().constData()), FakeReply::json(500, Json{{"detail", "База недоступна"}}));
        CodeDocsChoice choice = fullChoice();
        // Without layouts the save needs no agent, so only the platform's replies decide how it
        // ends.
        choice.design = false;
        QVERIFY(finish(run->saving().save(choice, QString())));
        QCOMPARE(run->stage(), CodeDocsStage::review);
        QCOMPARE(run->error(), QStringLiteral("База недоступна"));
        QCOMPARE(run->status(), QStringLiteral("Записать не получилось — можно повторить"));
        // The progress returns to zero even when part of the work was stored before the failure.
        // What was stored is remembered apart from it, as the counts after the retry show.
        QCOMPARE(run->checklist().progress(), 0.0);
        QCOMPARE(saveLogTexts(*run).last(), QStringLiteral("⚠ Записать не получилось: База недоступна"));
        QVERIFY(run->result());
        QVERIFY(!run->work().isEmpty());

        // The same choice is saved again. The failing reply was used up by the first attempt, so
        // every request now succeeds.
        QVERIFY(finish(run->saving().save(choice, QString())));
        QCOMPARE(run->stage(), CodeDocsStage::saved);
        QCOMPARE(run->error(), QString());
        // The requests were not cleared between the two saves, so these numbers cover both
        // attempts together.
        QCOMPARE((QList<int>{_platform.requestCount("POST", api(project, "/code-docs")),
                             _platform.requestCount("POST", api(project, "/mockups/blocks")),
                             _platform.requestCount("POST", api(project, "/mockups/*/approve"))}),
                 counts);
        // Each prototype is in the summary once, with the id it was created with.
        QStringList ids;
        for (const Json &entry : json::array(*run->saving().saved(), "prototypes"))
            ids << json::string(entry, "id");
        QCOMPARE(ids.size(), 2);
        // In the "second prototype" row the ids are "first" and "m1", in the other rows "m1" and
        // "m2". An empty or repeated id would mean that the retry lost or doubled an entry.
        QVERIFY(!ids.at(0).isEmpty() && ids.at(0) != ids.at(1));
    }

    // What the user ticks after a failure reaches the platform on the retry: the documents request is
    // sent again with it, and the prototypes already made are not made twice.
    void aRetrySendsWhatIsTickedNow()
    {
        CodeDocsRun *run = nullptr;
        const QString project = reviewed(run);
        serveSave(project);
        // The failure comes after the documents request was stored. With an unchanged choice that
        // request would not be repeated, as the "first approval" row above shows, so a second one
        // here can only come from the changed choice.
        _platform.replyOnce("POST", api(project, "/mockups/*/approve"), FakeReply::json(500, Json{{"detail", "База недоступна"}}));
        CodeDocsChoice choice = fullChoice();
        choice.design = false;
        QVERIFY(finish(run->saving().save(choice, QString())));
        QCOMPARE(run->stage(), CodeDocsStage::review);

        choice.docs.append({QStringLiteral("brd"), QStringLiteral("Бизнес")});
        choice.questions.append(QMap<QString, QString>{{"question", "Сколько складов?"}, {"why", ""}});
        QVERIFY(finish(run->saving().save(choice, QString())));
        QCOMPARE(run->stage(), CodeDocsStage::saved);
        QCOMPARE(_platform.requestCount("POST", api(project, "/code-docs")), 2);
        const Json body = _platform.lastRequest("POST", api(project, "/code-docs")).json();
        QCOMPARE(json::string(*json::field(body, "docs"), "brd"), QStringLiteral("Бизнес"));
        QCOMPARE(json::array(body, "questions").size(), size_t(2));
        // One prototype was created before the failure and the other on the retry.
        QCOMPARE(_platform.requestCount("POST", api(project, "/mockups/blocks")), 2);
    }

    // A layout that fails fills its design entry and the save still ends stored; one without a prototype id
    // has no copy to work on once the copy is gone.
    void failedLayouts_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("taskStatus");
        QTest::addColumn<QString>("error");
        // The agent ends normally and leaves a file in the layout folder, so only the absence of
        // index.html can make this fail.
        QTest::newRow("no index.html") << QStringList{"write trelk-out/design-0/layout/app.css x", jsonLine(saveResult), "exit 0"} << 200
                                       << "агент не собрал layout/index.html";
        QTest::newRow("agent fails") << QStringList{"exit 3"} << 200 << "Агент завершился с кодом 3";
        QTest::newRow("design task refused") << QStringList{"exit 0"} << 403 << "Нет доступа";
    }
    void failedLayouts()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, taskStatus);
        QFETCH(QString, error);
        CodeDocsRun *run = nullptr;
        const QString project = reviewed(run);
        serveSave(project);
        // Replaces the reply that serveSave() has just set, so it has to come after that call.
        if (taskStatus != 200)
            _platform.replyJson("GET", api(project, "/designs/task"), taskStatus, Json{{"detail", "Нет доступа"}});
        scenario(steps);
        CodeDocsChoice choice = fullChoice();
        choice.protos = {0};
        QVERIFY(finish(run->saving().save(choice, QString())));
        QCOMPARE(run->stage(), CodeDocsStage::saved);
        const Json designs = json::array(*run->saving().saved(), "designs");
        QCOMPARE(designs.size(), 1u);
        // Only the beginning is compared, which leaves room for further text after the exit code.
        QVERIFY2(json::string(designs.at(0), "error").startsWith(error), qPrintable(json::string(designs.at(0), "error")));
        QCOMPARE(json::string(designs.at(0), "id"), QString());
        QVERIFY(saveLogTexts(*run).contains(QStringLiteral("⚠ Макет «Витрина» не собрался: ") + json::string(designs.at(0), "error")));
        QCOMPARE(_platform.requestCount("POST", api(project, "/designs")), 0);
        // The save counts as stored, yet the point of the failed layout stays open.
        QVERIFY(!run->checklist().done().contains("layout:0"));
    }

    // A link that an agent left where the layout folder goes is removed as a link: the folder it points at
    // keeps its files. A "trelk-out" that leads out of the copy fails the layout, writing nothing there.
    void linksInPlaceOfTheLayoutFolder_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::addColumn<QString>("error");
        QTest::newRow("design-0 is a link") << "trelk-out/design-0" << "";
        QTest::newRow("trelk-out is a link") << "trelk-out" << "Путь выходит за пределы папки";
    }
    void linksInPlaceOfTheLayoutFolder()
    {
        QFETCH(QString, linked);
        QFETCH(QString, error);
        CodeDocsRun *run = nullptr;
        const QString project = reviewed(run);
        // The path built from this folder is removed recursively below. With an empty value it
        // would begin at the root of the disk, so the test must stop here first.
        QVERIFY(!run->work().isEmpty());
        serveSave(project);
        // The folder the link points at lies outside the copy.
        const QString outside = _tmp.filePath(project + "-outside");
        testfiles::writeFile(outside + "/keep.txt", "чужое");
        const QString place = run->work() + "/" + linked;
        // The analysis may have left a folder under this name, and a link cannot be made where
        // something already stands. The parent is then created again, because the link needs it.
        QDir(place).removeRecursively();
        QDir().mkpath(QFileInfo(place).absolutePath());
        QVERIFY(QFile::link(outside, place));
        // Hidden entries are listed too, so a dotted file written through the link would also show
        // up as a difference.
        const QStringList before = QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        scenario({"write trelk-out/design-0/layout/index.html <html>", jsonLine(saveResult), "exit 0"});
        CodeDocsChoice choice = fullChoice();
        choice.protos = {0};
        QVERIFY(finish(run->saving().save(choice, QString())));
        QCOMPARE(run->stage(), CodeDocsStage::saved);
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        QCOMPARE(testfiles::readAll(outside + "/keep.txt"), QStringLiteral("чужое"));
        const Json designs = json::array(*run->saving().saved(), "designs");
        QCOMPARE(designs.size(), 1u);
        // The row without an error expects a normal upload: once the link is gone, a real folder
        // takes its place and the layout gets the first id, "d1". The other row must upload
        // nothing.
        if (error.isEmpty()) {
            QCOMPARE(json::string(designs.at(0), "error"), QString());
            QCOMPARE(json::string(designs.at(0), "id"), QStringLiteral("d1"));
        } else {
            QVERIFY2(json::string(designs.at(0), "error").startsWith(error), qPrintable(json::string(designs.at(0), "error")));
            QCOMPARE(_platform.requestCount("POST", api(project, "/designs")), 0);
        }
    }

    // A stop during a layout ends the save idle; the prototypes stay on the platform.
    void stopsDuringALayout()
    {
        CodeDocsRun *run = nullptr;
        const QString project = reviewed(run);
        serveSave(project);
        scenario({"sleep 300", "exit 0"});
        // The task starts running at once and is kept without waiting, so the test can stop the
        // run from outside. It is awaited after the stop.
        QCoro::Task<void> saving = run->saving().save(fullChoice(), QString());
        // Stopped once the layout agent's process is there (a stop before it would only end the save).
        const auto agentPid = [] {
            // Returns the first process id known to the registry, or 0 as long as no agent has
            // one. The callback itself may be empty, so it is tested before it is called.
            for (const AgentRunRef &agent : AgentRegistry::instance().runs())
                if (const std::optional<qint64> pid = agent->pid ? agent->pid() : std::nullopt)
                    return *pid;
            return qint64(0);
        };
        QVERIFY(QTest::qWaitFor([&] { return run->stage() == CodeDocsStage::design && run->runner().running() && agentPid() > 0; }, 30000));
        // Read before the stop, since the id is needed afterwards to see that the process and its
        // children are gone.
        const qint64 pid = agentPid();
        QVERIFY(testenv::awaitVoid(run->stop()));
        QVERIFY(finish(std::move(saving)));
        QVERIFY(!processTreeRuns(pid));
        // A stopped save does not return to review as a failed one does, so it cannot be retried,
        // and its working copy is gone.
        QCOMPARE(run->stage(), CodeDocsStage::idle);
        QCOMPARE(saveLogTexts(*run).last(), QStringLiteral("Запись остановлена"));
        QVERIFY(run->work().isEmpty());
        QCOMPARE(_platform.requestCount("POST", api(project, "/mockups/blocks")), 2);
        // The stop came in the first layout, so the second prototype's design task was not
        // requested.
        QCOMPARE(_platform.requestCount("GET", api(project, "/designs/task")), 1);
        // Nothing waits for review any more.
        QVERIFY(finish(run->saving().save(fullChoice(), QString())));
        QCOMPARE(run->stage(), CodeDocsStage::idle);
    }

    // The archive leaves out dotted paths and links, whatever they point at.
    void zipsOnlyPlainFiles()
    {
        const QString folder = _tmp.filePath("layout");
        testfiles::writeFile(folder + "/index.html", "<html>");
        testfiles::writeFile(folder + "/img/deep/a.svg", "<svg/>");
        // A dotted file at the top and a dotted folder are two different cases: for .git/config
        // only the folder's name begins with a dot.
        testfiles::writeFile(folder + "/.env", "secret");
        testfiles::writeFile(folder + "/.git/config", "x");
        testfiles::writeFile(_tmp.filePath("outside.txt"), "private");
        // One link leads to a file and the other to a folder, the code folder made in
        // initTestCase(). Following either would put content from outside the layout into the
        // archive.
        QVERIFY(QFile::link(_tmp.filePath("outside.txt"), folder + "/linked.txt"));
        QVERIFY(QFile::link(_tmp.filePath("code"), folder + "/code"));
        // The folder is passed with the platform's own separators, while the names in the archive
        // must still use "/".
        const QString shown = QDir::toNativeSeparators(folder);
        const auto archive = unzipped(testenv::offUi([shown] { return DesignService::zipFolder(shown); }));
        QCOMPARE(archive.keys(), (QStringList{"img/deep/a.svg", "index.html"}));
        QCOMPARE(archive.value("img/deep/a.svg"), std::make_pair(0644, QByteArray("<svg/>")));
    }
};

TRELK_TEST_MAIN(TestCodeDocsSave)
#include "test_code_docs_save.moc"
