/*
 * Runs the code analysis from start to review against a fake platform and a scripted agent, then
 * reads back its stage, log, checklist and result. The fixture signs in once; each case that
 * starts a run gets a new project with its own sync folder, and must register the platform's reply
 * and the agent's script before the start. The script, the file of received tasks and the
 * output-check interval are shared between cases, so they are set anew or reset. Progress figures,
 * step wording, the log limit and the purge of old folders are checked by direct calls, with no
 * agent involved.
 */
#include "core/app_settings.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/shell_env.h"
#include "core/worker.h"
#include "services/code_docs/code_docs_run.h"
#include "services/code_docs/code_docs_runs.h"
#include "services/code_docs/code_docs_step_line.h"

#include "fake_platform.h"
#include "fake_agent_scenario.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

using namespace std::chrono_literals;

namespace {

// JSON with ' for " (moc misreads raw strings holding "//").
using testenv::jsonLine;

// Leaves out the time stamps, so whole logs can be compared exactly.
QStringList logTexts(const CodeDocsRun &run)
{
    QStringList texts;
    for (const CodeDocsLogLine &line : run.checklist().log())
        texts << line.text;
    return texts;
}

// A null input becomes an empty object, which is how a plain text step is built. Input is written
// with single quotes and converted by jsonLine.
AgentStep step(const QString &name, const char *input, const QString &text = {})
{
    return AgentStep{name, input ? Json::parse(jsonLine(input).toStdString()) : Json::object(), text};
}

// Moves the modification time into the past, since the purge judges a folder by its age. Call it
// after the folder has been filled: adding an entry renews the time.
void age(const QString &path, std::chrono::hours hours)
{
    std::filesystem::last_write_time(path.toStdString(), std::filesystem::file_time_type::clock::now() - hours);
}

// One message carries two steps, a text and a tool call. The path names a folder other than the
// run's real work copy, so the short "src/app.py" in the log shows that the prefix is recognised
// by its form.
const char *const readStep = "out {'type':'assistant','message':{'content':[{'type':'text','text':'Читаю   код'},"
                             "{'type':'tool_use','name':'Read','input':{'file_path':'/tmp/trelk-code-docs/42/src/app.py','offset':10,'limit':20}}]}}";
const char *const bashStep = "out {'type':'assistant','message':{'content':[{'type':'tool_use','name':'Bash',"
                             "'input':{'command':'cat /tmp/trelk-code-docs/42/src/app.py'}}]}}";
const char *const result = "out {'type':'result','is_error':false}";

} // namespace

class TestCodeDocsRun : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    QTemporaryDir _tmp;
    AppSettings *_settings = nullptr;
    // Taken when the object is built, before initTestCase runs, so that cleanupTestCase can put
    // the original value back.
    QByteArray _path = qgetenv("PATH");
    int _project = 0;

    QString code() const { return _tmp.filePath("code"); }
    // Holds the tasks as the agent got them, from both the documentation and the prototype call.
    QString received() const { return _tmp.filePath("received.txt"); }
    void scenario(const QStringList &steps) { testenv::fakeAgentScenario(_tmp.path(), steps); }
    // A fresh project with a folder of its own, so each case has its own run and temporary root.
    QString newProject()
    {
        // The counter rises first, so ids begin with p1. The id is also the folder name, which
        // lets a case find the project's temporary root from the id alone.
        const QString id = QStringLiteral("p%1").arg(++_project);
        const QString folder = _tmp.filePath(id);
        QDir().mkpath(folder);
        (void)testenv::awaitVoid(_settings->setSyncDir(id, folder));
        return id;
    }
    void serveTask(const QString &project, const Json &task)
    {
        // Has to be in place before the start, because fetching the task is the first stage of a
        // run.
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/code-docs/task").arg(project), 200, task);
    }
    static Json task()
    {
        // "brd" is listed as existing, and analysesTheCode finds it left off the checklist. "web"
        // is the kind of the one component that gets a prototype there; the "service" component
        // gets none.
        return Json::parse(jsonLine("{'prompt':'Опиши код.','about':'О проекте: магазин','existing':['brd'],'ui_kinds':['web'],"
                             "'prototype':{'prompt':'Собери мокап.','rules':'Правила.','catalog':'Каталог.'}}")
                               .toStdString());
    }
    // The same script is played for each agent call of a run, first for the documents and then for
    // the prototype. That is why the log shows the read and the command twice. The first call
    // already writes 0.json, yet its point is marked done only after the second.
    static QStringList docsScenario(const char *prototype = "{'screens':[{'title':'Главная'}]}")
    {
        return {"task",
                jsonLine(readStep),
                jsonLine(bashStep),
                "write trelk-out/idea.md # Идея",
                jsonLine("write trelk-out/questions.json ['Кто платит?']"),
                jsonLine("write trelk-out/components.json [{'name':'Витрина','kind':'web','path':'web'},{'name':'API','kind':'service','path':'api'}]"),
                QStringLiteral("write trelk-out/prototype/0.json ") + jsonLine(prototype),
                jsonLine(result),
                "exit 0"};
    }
    // Takes the task over, so a caller already holding one must move it in. False means that the
    // run did not end within the limit.
    static bool finish(QCoro::Task<void> running) { return testenv::awaitVoid(std::move(running), 60000); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::systemPathOnly());
        _settings = testenv::signedInTo(_platform);
        // Stops the setup here if signing in failed, as the next line dereferences the pointer.
        QVERIFY(_settings);
        QVERIFY(testenv::fakeAgentAsClaude(*_settings));
        // Five files in all: the three text files are copied, while .env and logo.png make up the
        // "2" skipped in the log.
        testfiles::writeFile(code() + "/src/app.py", "print('shop')\n");
        testfiles::writeFile(code() + "/src/models.py", "class Item: pass\n");
        testfiles::writeFile(code() + "/web/index.html", "<html></html>\n");
        testfiles::writeFile(code() + "/.env", "TOKEN=secret\n");
        testfiles::writeFile(code() + "/web/logo.png", "png");
        // Every case sees its outputs once the agent has returned; the 2 s check stays out of the way.
        CodeDocsRun::limits().outputCheck = 1h;
    }
    void cleanupTestCase() { qputenv("PATH", _path); }
    void init()
    {
        // Otherwise a check of the sent text could match a task from an earlier case.
        QFile::remove(received());
        // A check that fails in checksOutputsAndStops returns before the interval is put back, so
        // it is reset here as well.
        CodeDocsRun::limits().outputCheck = 1h;
    }

    // The whole analysis: task, copy, the documentation agent, one prototype, review.
    void analysesTheCode()
    {
        const QString project = newProject();
        serveTask(project, task());
        scenario(docsScenario());
        CodeDocsRun &run = CodeDocsRuns::of(project);
        // One project has one run object, however often it is asked for.
        QCOMPARE(&CodeDocsRuns::of(project), &run);
        QList<CodeDocsStage> stages;
        // The signal can come several times within a stage, so a repeat of the last stage is
        // skipped. Connected before the start, or the first stage would be missed.
        connect(&run, &CodeDocsRun::changed, this, [&] {
            if (stages.isEmpty() || stages.last() != run.stage())
                stages << run.stage();
        });

        QVERIFY(finish(run.start(code(), QString())));
        QCOMPARE(run.error(), QString());
        QCOMPARE(stages, (QList<CodeDocsStage>{CodeDocsStage::task, CodeDocsStage::copy, CodeDocsStage::agent, CodeDocsStage::prototype,
                                               CodeDocsStage::review}));
        // With the check at one hour, the "Готово" lines come after the agent has returned. They
        // follow the order of the checklist, not of writing: the script writes the questions
        // before the components, but the log has them the other way round.
        QCOMPARE(logTexts(run), (QStringList{"Беру задание на платформе…",
                                             "Копирую код — папка проекта не меняется…",
                                             "Копия кода: файлов 3, 0.0 МБ; пропущено двоичных и больших — 2",
                                             "Агент читает код и пишет документы…",
                                             "💬 Читаю код",
                                             "📖 Читает src/app.py (с 10, 20 строк)",
                                             "⌨ Команда: cat src/app.py",
                                             "✅ Готово: Идея",
                                             "✅ Готово: Компоненты",
                                             "✅ Готово: Вопросы",
                                             "Агент собирает прототип «Витрина» — все экраны, как в коде…",
                                             "💬 Читаю код",
                                             "📖 Читает src/app.py (с 10, 20 строк)",
                                             "⌨ Команда: cat src/app.py",
                                             "✅ Готово: Прототип: Витрина",
                                             "Прототип «Витрина»: экранов — 1",
                                             "Агент закончил — посмотрите и отметьте, что записать"}));
        QCOMPARE(run.status(), QStringLiteral("Агент закончил — посмотрите и отметьте, что записать"));
        // The seven fixed points are known from the task; proto:0 joins at the end once a
        // component calls for a prototype.
        QCOMPARE(run.checklist().points(), (QStringList{"idea", "frs", "srs", "screens", "design", "components", "questions", "proto:0"}));
        // Four of eight points are done, yet progress below is 1.0, because the review stage
        // counts as complete whatever is missing.
        QCOMPARE(run.checklist().done(), (QSet<QString>{"idea", "components", "questions", "proto:0"}));
        QCOMPARE(run.checklist().label("proto:0"), QStringLiteral("Прототип: Витрина"));
        // Labels don't depend on the checklist: brd has one although it is no point of this run,
        // and an unknown key is shown as it is.
        QCOMPARE(run.checklist().label("brd"), QStringLiteral("BRD"));
        QCOMPARE(run.checklist().label("other"), QStringLiteral("other"));
        QCOMPARE(run.checklist().progress(), 1.0);
        // Equals the number of files copied, which progress uses to judge how much there is to
        // read.
        QCOMPARE(run.checklist().expected(), 3);
        // Reads are a set of paths, so reading the same file in both calls counts once. Commands
        // are a plain count and reach two.
        QCOMPARE(run.checklist().reads(), QSet<QString>{"src/app.py"});
        QCOMPARE(run.checklist().commands(), 2);
        QCOMPARE(run.action(), QString());
        QVERIFY(run.result());
        // Just idea.md counts as a document; questions and components are kept in fields of their
        // own.
        QCOMPARE(run.result()->documents.size(), 1);
        QCOMPARE(run.result()->prototypes.size(), 1);
        QCOMPARE(run.result()->prototypes.at(0).component, QStringLiteral("Витрина"));
        QCOMPARE(run.result()->prototypes.at(0).path, QStringLiteral("web"));

        // The agent read a copy: without the secret, inside the project's temporary area; it stays for the save.
        const QString work = run.work();
        QVERIFY2(work.startsWith(_tmp.filePath(project) + "/.trelk/tmp/code-docs/"), qPrintable(work));
        QVERIFY(QFileInfo::exists(work + "/src/app.py"));
        QVERIFY(!QFileInfo::exists(work + "/.env"));
        const QString sent = testfiles::readAll(received());
        // The prompt and the project description are joined with a blank line between them.
        QVERIFY2(sent.contains("task: Опиши код.\n\nО проекте: магазин"), qPrintable(sent));
        // The prototype task is put together in a fixed order: prompt, component, where to write
        // the result, rules, catalog. The file name in it must match the one the run reads
        // afterwards.
        QVERIFY2(sent.contains("task: Собери мокап.\n\n## Компонент\n\n«Витрина» — web, папка `web`.\n\n## Куда положить результат\n\n"
                               "Файл `trelk-out/prototype/0.json` — мокап целиком, один JSON-объект. Существующий файл перезапиши.\n\n"
                               "## Правила мокапа\n\nПравила.\n\nКаталог."),
                 qPrintable(sent));

        // A new start drops the old copy; clear keeps the log.
        run.clear();
        QCOMPARE(run.stage(), CodeDocsStage::idle);
        QVERIFY(!run.result());
        // The 17 lines listed above; clear drops the result and the stage but leaves these.
        QCOMPARE(run.checklist().log().size(), 17);
        // The folder may still be there when clear returns, so its removal is polled for.
        QVERIFY(QTest::qWaitFor([&] { return !QFileInfo::exists(work); }, 10000));
    }

    // With no components but a screens document the interface as a whole gets a prototype; one that has
    // no screens is logged and the run goes on.
    void aPrototypeWithoutScreens()
    {
        const QString project = newProject();
        serveTask(project, task());
        // No components.json is written, so screens.md alone is the reason for a prototype.
        scenario({"write trelk-out/screens.md Экраны", "write trelk-out/prototype/0.json " + jsonLine("{'screens':[]}"), jsonLine(result), "exit 0"});
        CodeDocsRun &run = CodeDocsRuns::of(project);
        QVERIFY(finish(run.start(code(), QString())));
        QCOMPARE(run.stage(), CodeDocsStage::review);
        const QStringList log = logTexts(run);
        QVERIFY2(log.contains("Агент собирает прототип — все экраны, как в коде…"), qPrintable(log.join('\n')));
        QVERIFY2(log.contains("⚠ Прототип не собрался: в файле нет экранов"), qPrintable(log.join('\n')));
        // Without a component there is no name to add, so the label is the bare word.
        QCOMPARE(run.checklist().label("proto:0"), QStringLiteral("Прототип"));
        // The file exists and has content, but that isn't enough for a prototype: without screens
        // its point stays open.
        QVERIFY(!run.checklist().done().contains("proto:0"));
        QVERIFY(run.result()->prototypes.isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<int>("taskStatus");
        QTest::addColumn<bool>("codeThere");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("error");
        // Here the error is the "detail" text from the platform's reply.
        QTest::newRow("task refused") << 403 << true << QStringList{"exit 0"} << "Нет доступа к проекту";
        QTest::newRow("no code") << 200 << false << QStringList{"exit 0"} << "в папке не нашлось файлов кода";
        QTest::newRow("agent fails") << 200 << true << QStringList{"exit 3"} << "Агент завершился с кодом 3";
        // A successful result and exit code 0 don't make a run succeed. notes.md is no known
        // output, so the folder counts as empty.
        QTest::newRow("nothing written") << 200 << true << QStringList{"write trelk-out/notes.md x", jsonLine(result), "exit 0"}
                                         << "агент ничего не положил в trelk-out/";
    }

    void failures()
    {
        QFETCH(int, taskStatus);
        QFETCH(bool, codeThere);
        QFETCH(QStringList, steps);
        const QString project = newProject();
        if (taskStatus == 200)
            serveTask(project, task());
        else
            _platform.replyJson("GET", QStringLiteral("/api/projects/%1/code-docs/task").arg(project), taskStatus,
                                Json{{"detail", "Нет доступа к проекту"}});
        // The pictures folder holds a single PNG, so there is something to look through but
        // nothing to copy.
        const QString folder = codeThere ? code() : _tmp.filePath("pictures");
        testfiles::writeFile(_tmp.filePath("pictures/a.png"), "png");
        scenario(steps);
        CodeDocsRun &run = CodeDocsRuns::of(project);
        QVERIFY(finish(run.start(folder, QString())));
        QCOMPARE(run.stage(), CodeDocsStage::failed);
        QFETCH(QString, error);
        QVERIFY2(run.error().startsWith(error), qPrintable(run.error())); // the agent's error goes on with its last note
        QCOMPARE(run.status(), QStringLiteral("Разбор не получился"));
        // The reason is also the last line of the log, word for word, while the status stays
        // general.
        QCOMPARE(logTexts(run).last(), QStringLiteral("⚠ ") + run.error());
        QVERIFY(!run.result());
        QVERIFY(run.work().isEmpty());
        const QString root = _tmp.filePath(project) + "/.trelk/tmp/code-docs";
        // A failed run must not leave its copy of the code behind. The deletion may end after the
        // run does, hence the wait.
        QVERIFY(QTest::qWaitFor([&] { return QDir(root).isEmpty(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot); }, 10000));
    }

    // The output check marks what the agent has written while it works; a stop kills the agent and
    // ends the run idle.
    void checksOutputsAndStops()
    {
        const QString project = newProject();
        serveTask(project, task());
        // The write without text makes an empty frs.md, and the long sleep keeps the agent alive
        // until the stop.
        scenario({"write trelk-out/idea.md # Идея", "write trelk-out/frs.md", jsonLine(readStep), "sleep 300", "exit 0"});
        CodeDocsRun::limits().outputCheck = 20ms;
        CodeDocsRun &run = CodeDocsRuns::of(project);
        // Held without waiting, so the case can look at the run while the agent works.
        QCoro::Task<void> running = run.start(code(), QString());
        // The action comes from the agent's stream and the done mark from the timed check. Either
        // may be first, so both are awaited.
        QVERIFY(QTest::qWaitFor([&] { return run.action().startsWith("📖") && run.checklist().done().contains("idea"); }, 30000));
        CodeDocsRun::limits().outputCheck = 1h;
        QVERIFY(run.runner().running());
        QCOMPARE(run.checklist().done(), QSet<QString>{"idea"}); // an empty file is not done
        QVERIFY(run.active());
        QVERIFY(testenv::awaitVoid(run.start(code(), QString()))); // ignored while active
        QCOMPARE(run.stage(), CodeDocsStage::agent);
        QVERIFY(testenv::awaitVoid(run.stop()));
        // The stop has its own task; the one from the first start must come to its end too, and
        // does so without an error.
        QVERIFY(finish(std::move(running)));
        QCOMPARE(run.stage(), CodeDocsStage::idle);
        QCOMPARE(run.status(), QString());
        QCOMPARE(logTexts(run).last(), QStringLiteral("Разбор остановлен"));
        QVERIFY(run.work().isEmpty());
    }

    // The purge of old work folders stays inside the program's own root and follows no link.
    void purgesOnlyItsOwnRoot()
    {
        // The last part of the path matters: the purge acts only on a root with this name, which
        // the "mine" folder below lacks.
        const QString root = _tmp.filePath("purge/trelk-code-docs");
        for (const char *name : {"old", "fresh"})
            testfiles::writeFile(root + "/" + name + "/file.txt", "x");
        testfiles::writeFile(_tmp.filePath("purge/elsewhere/keep.txt"), "x");
        QVERIFY(QFile::link(_tmp.filePath("purge/elsewhere"), root + "/linked"));
        age(root + "/old", 25h);
        // The target is aged too, so the link looks stale to code that follows it, and keep.txt
        // would be lost if the purge went through it.
        age(_tmp.filePath("purge/elsewhere"), 25h);
        QVERIFY(testenv::awaitVoid(onWorker([=] { CodeDocsRun::purgeStale(root); })));
        QVERIFY(!QFileInfo::exists(root + "/old"));
        QVERIFY(QFileInfo::exists(root + "/fresh/file.txt"));
        QVERIFY(QFileInfo::exists(_tmp.filePath("purge/elsewhere/keep.txt")));

        // The system's temporary folder itself, or any folder not named as the program's own, is left alone.
        const QString system = QDir::tempPath();
        testfiles::writeFile(system + "/someone-else/file.txt", "x");
        age(system + "/someone-else", 25h);
        QVERIFY(testenv::awaitVoid(onWorker([=] { CodeDocsRun::purgeStale(system); })));
        // With a trailing slash the last part of the path is empty, a form that must be refused as
        // well.
        QVERIFY(testenv::awaitVoid(onWorker([=] { CodeDocsRun::purgeStale(system + "/"); })));
        testfiles::writeFile(_tmp.filePath("purge/mine/old/file.txt"), "x");
        age(_tmp.filePath("purge/mine/old"), 25h);
        QVERIFY(testenv::awaitVoid(onWorker([=, this] { CodeDocsRun::purgeStale(_tmp.filePath("purge/mine")); })));
        QVERIFY(QFileInfo::exists(system + "/someone-else/file.txt"));
        QVERIFY(QFileInfo::exists(_tmp.filePath("purge/mine/old/file.txt")));
    }

    void progress_data()
    {
        QTest::addColumn<int>("commands");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("reads");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("stage");
        QTest::addColumn<double>("value");
        // Idle and failed give zero even though the counts alone would yield a share.
        QTest::newRow("idle") << 5 << 1 << 2 << 5 << 10 << int(CodeDocsStage::idle) << 0.0;
        QTest::newRow("failed") << 5 << 1 << 2 << 5 << 10 << int(CodeDocsStage::failed) << 0.0;
        QTest::newRow("task") << 0 << 0 << 0 << 0 << 0 << int(CodeDocsStage::task) << 0.02;
        QTest::newRow("copy") << 0 << 0 << 0 << 0 << 0 << int(CodeDocsStage::copy) << 0.06;
        QTest::newRow("review") << 0 << 0 << 0 << 0 << 0 << int(CodeDocsStage::review) << 1.0;
        QTest::newRow("saved") << 0 << 0 << 0 << 0 << 0 << int(CodeDocsStage::saved) << 1.0;
        // The yardstick is the expected number of files held between 15 and 120. Expected 4
        // becomes 15, so 3 commands and 0 reads give 3 / 15 = 0.2, and 2 of 8 points give 0.25:
        // 0.1 + 0.08 + 0.1175 = 0.2975.
        QTest::newRow("agent, yardstick at least 15") << 3 << 2 << 8 << 0 << 4 << int(CodeDocsStage::agent) << 0.1 + 0.4 * 0.2 + 0.47 * 0.25;
        // 1000 is cut to 120, and 30 commands plus 30 reads give 60 / 120 = 0.5. With no points
        // their share is 0 and nothing is divided by zero.
        QTest::newRow("agent, yardstick at most 120") << 30 << 0 << 0 << 30 << 1000 << int(CodeDocsStage::agent) << 0.1 + 0.4 * 0.5;
        // Both shares run past the full amount, 500 / 50 and 9 / 8. The value stops at 0.97, so
        // that 1.0 is kept for review and saved.
        QTest::newRow("prototype, capped") << 500 << 9 << 8 << 0 << 50 << int(CodeDocsStage::prototype) << 0.97;
        QTest::newRow("saving without points") << 0 << 0 << 0 << 0 << 0 << int(CodeDocsStage::saving) << 0.05;
        // Saving and design count points alone: 1 of 4 gives 0.05 + 0.23 = 0.28.
        QTest::newRow("design") << 0 << 1 << 4 << 0 << 0 << int(CodeDocsStage::design) << 0.05 + 0.92 * 0.25;
        QTest::newRow("design, capped") << 0 << 4 << 4 << 0 << 0 << int(CodeDocsStage::design) << 0.97;
    }

    void progress()
    {
        QFETCH(int, commands);
        QFETCH(int, done);
        QFETCH(int, points);
        QFETCH(int, reads);
        QFETCH(int, expected);
        QFETCH(int, stage);
        QFETCH(double, value);
        // QCOMPARE compares doubles with a small tolerance, so rounding in the sums above does no
        // harm.
        QCOMPARE(codeDocsProgress(commands, done, points, reads, expected, CodeDocsStage(stage)), value);
    }

    void stepLines_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        const QString root = "/w/.trelk/tmp/code-docs/77";
        // An empty tool name marks a text step. Runs of spaces, tabs and line breaks shrink to one
        // space.
        QTest::newRow("text") << "" << "" << "  много\n\tслов  " << "💬 много слов";
        // An empty line means that the step has nothing to show.
        QTest::newRow("blank text") << "" << "" << "  \n " << "";
        // 301 characters are cut to 300 and get an ellipsis.
        QTest::newRow("long text") << "" << "" << QString(301, 'a') << "💬 " + QString(300, 'a') + "…";
        QTest::newRow("read") << "Read" << "{'file_path':'/w/.trelk/tmp/code-docs/77/src/a.py'}" << "" << "📖 Читает src/a.py";
        QTest::newRow("read with an offset") << "Read" << "{'file_path':'./a.py','offset':5}" << "" << "📖 Читает a.py (с 5)";
        QTest::newRow("read with a limit") << "Read" << "{'file_path':'C:\\\\Temp\\\\trelk-code-docs\\\\123\\\\b.py','limit':40}" << ""
                                           << "📖 Читает b.py (с 1, 40 строк)";
        QTest::newRow("write") << "Write" << "{'file_path':'/w/.trelk/tmp/code-docs/77/trelk-out/idea.md'}" << "" << "✍ Пишет trelk-out/idea.md";
        QTest::newRow("edit") << "MultiEdit" << "{'file_path':'x.md'}" << "" << "✍ Правит x.md";
        QTest::newRow("notebook") << "NotebookEdit" << "{'notebook_path':'/w/.trelk/tmp/code-docs/77/n.ipynb'}" << "" << "✍ Правит n.ipynb";
        // Work folder paths are shortened anywhere in a command, in both their forms, and the
        // double space is folded.
        QTest::newRow("bash") << "Bash" << "{'command':'grep -r x /w/.trelk/tmp/code-docs/77/src  /tmp/trelk-code-docs/9/lib'}" << ""
                              << "⌨ Команда: grep -r x src lib";
        QTest::newRow("bash output") << "BashOutput" << "{'bash_id':'1'}" << "" << "";
        QTest::newRow("grep") << "Grep" << "{'pattern':'class\\\\s+Item','path':'/w/.trelk/tmp/code-docs/77/src'}" << ""
                              << "🔎 Ищет «class\\s+Item» в src";
        QTest::newRow("grep everywhere") << "Grep" << "{'pattern':'TODO'}" << "" << "🔎 Ищет «TODO»";
        QTest::newRow("glob") << "Glob" << "{'pattern':'**/*.ts','path':'web'}" << "" << "🗂 Список файлов **/*.ts в web";
        QTest::newRow("ls") << "LS" << "{'path':'/w/.trelk/tmp/code-docs/77/api'}" << "" << "🗂 Смотрит папку api";
        // The description wins when both fields are present; the type is used when it is alone.
        QTest::newRow("task") << "Task" << "{'description':'Разобрать API','subagent_type':'general'}" << "" << "🤝 Помощник: Разобрать API";
        QTest::newRow("task by type") << "Task" << "{'subagent_type':'general'}" << "" << "🤝 Помощник: general";
        // The noun follows the Russian plural rules: 3 takes "пункта", 0 takes "пунктов". A value
        // that is no list counts as 0.
        QTest::newRow("todos") << "TodoWrite" << "{'todos':[{},{},{}]}" << "" << "📝 План: 3 пункта";
        QTest::newRow("todos not a list") << "TodoWrite" << "{'todos':'x'}" << "" << "📝 План: 0 пунктов";
        QTest::newRow("other") << "WebFetch" << "{}" << "" << "🔧 WebFetch";
    }

    void stepLines()
    {
        QFETCH(QString, tool);
        QFETCH(QString, input);
        QFETCH(QString, text);
        // Kept in a variable because step takes a bare pointer into these bytes.
        const QByteArray json = input.toUtf8();
        QTEST(codeDocsStepLine(step(tool, input.isEmpty() ? nullptr : json.constData(), text), "/w/.trelk/tmp/code-docs/77/"), "line");
    }

    // Steps count reads and commands, set the action line for tools, and are logged; the log keeps 3,000 lines.
    void stepsAndTheLog()
    {
        // Never started, so its checklist has no points, but steps and notes can still be fed to
        // it.
        CodeDocsRun run("local");
        run.checklist().onStep(step("Read", "{'file_path':'./a.py'}"));
        // "./a.py" and "a.py" are the same file once shortened, so reads keeps one entry while the
        // log keeps both lines.
        run.checklist().onStep(step("Read", "{'file_path':'a.py'}"));
        run.checklist().onStep(step("Bash", "{'command':'ls'}"));
        // A text step is logged but leaves the action on the last tool used.
        run.checklist().onStep(step("", nullptr, "Готово"));
        QCOMPARE(run.checklist().reads(), QSet<QString>{"a.py"});
        QCOMPARE(run.checklist().commands(), 1);
        QCOMPARE(run.action(), QStringLiteral("⌨ Команда: ls"));
        QCOMPARE(logTexts(run), (QStringList{"📖 Читает a.py", "📖 Читает a.py", "⌨ Команда: ls", "💬 Готово"}));
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(run.checklist().log().first().stamp()).hasMatch());
        run.checklist().markDone("idea"); // not on the checklist
        QVERIFY(run.checklist().done().isEmpty());
        // Four step lines and 3,005 notes make 3,009. The oldest nine go, the four steps and notes
        // 0 to 4, so the log begins with "5".
        for (int i = 0; i < 3005; ++i)
            run.checklist().note(QString::number(i));
        // An empty note is not logged; otherwise it would be the last line and push out "5".
        run.checklist().note(QString());
        QCOMPARE(run.checklist().log().size(), 3000);
        QCOMPARE(run.checklist().log().first().text, QStringLiteral("5"));
        QCOMPARE(run.checklist().log().last().text, QStringLiteral("3004"));
    }
};

TRELK_TEST_MAIN(TestCodeDocsRun)
#include "test_code_docs_run.moc"
