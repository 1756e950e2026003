#include "core/app_settings.h"
#include "core/detached.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/shell_env.h"
#include "services/designs/design_kit.h"
#include "services/designs/design_service.h"
#include "services/prototypes/mockup_service.h"

#include "endpoint_table.h"
#include "fake_agent_scenario.h"
#include "fake_platform.h"
#include "off_ui.h"
#include "test_env.h"
#include "test_files.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <tuple>

namespace {

using testenv::jsonLine;

Json parsed(const char *text) { return Json::parse(jsonLine(text).toStdString()); }
QString textOf(const Json &value) { return QString::fromUtf8(json::dump(value)); }

const char *const agentDone = "out {'type':'result','is_error':false}";

// A ZIP archive of raw entries: name, bytes and the Unix mode of its upper attribute bits.
QByteArray archiveOf(const QList<std::tuple<QString, QByteArray, quint32>> &entries)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    zip.setOsCode(3);
    if (!zip.open(QuaZip::mdCreate))
        return {};
    for (const auto &[name, content, mode] : entries) {
        QuaZipNewInfo info(name);
        info.externalAttr = mode << 16;
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, info);
        file.write(content);
        file.close();
    }
    zip.close();
    return bytes;
}

QStringList entriesOf(const QByteArray &archive)
{
    QByteArray copy = archive;
    QBuffer buffer(&copy);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return {QStringLiteral("<not a zip>")};
    QStringList names = zip.getFileNameList();
    names.sort();
    return names;
}

// The text fields and the file of a multipart upload.
struct Upload {
    QMap<QString, QString> fields;
    QByteArray file;
    QString fileName;
};

Upload uploadOf(const FakeRequest &request)
{
    Upload upload;
    for (const endpoint::FormPart &part : endpoint::parseMultipart(request)) {
        if (part.fileName.isEmpty()) {
            upload.fields.insert(part.name, QString::fromUtf8(part.content));
        } else {
            upload.file = part.content;
            upload.fileName = part.fileName;
        }
    }
    return upload;
}

// The scenario of an agent that lays out a page ordering one picture and draws it as SVG.
QStringList layingOut(const QString &folder = {})
{
    const QString in = folder.isEmpty() ? QString() : QStringLiteral("in ") + folder + QLatin1Char(' ');
    return {in + "write layout/index.html <html><img src=img/hero.png></html>",
            in + "write layout/images.json " + jsonLine("[{'file':'img/hero.png','prompt':'Кофейня'}]"),
            in + "write layout/img/hero.svg <svg/>", in + "write layout/.DS_Store x"};
}

} // namespace

class TestDesignService : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    QTemporaryDir _tmp;
    AppSettings *_settings = nullptr;
    QByteArray _path = qgetenv("PATH");
    int _count = 0;
    int _uploads = 0;

    QString received() const { return _tmp.filePath("received.txt"); }
    void agentRuns(QStringList steps, bool succeeds = true)
    {
        steps.prepend("task");
        steps << (succeeds ? jsonLine(agentDone) : jsonLine("out {'type':'result','is_error':true,'result':'сломался'}"))
              << (succeeds ? "exit 0" : "exit 1");
        testenv::fakeAgentScenario(_tmp.path(), steps);
    }
    QString base(const Project &project) const { return QStringLiteral("/api/projects/") + project.id; }
    // A fresh project with a folder of its own; each upload answers with the next id, its variant in it.
    Project newProject(const Json &task)
    {
        Project project;
        project.id = QStringLiteral("p%1").arg(++_count);
        project.slug = QStringLiteral("shop-%1").arg(_count);
        project.name = QStringLiteral("Магазин");
        const QString folder = _tmp.filePath(project.id);
        QDir().mkpath(folder);
        (void)testenv::awaitVoid(_settings->setSyncDir(project.id, folder));
        _platform.replyJson("GET", base(project) + "/designs/task", 200, task);
        _platform.replyJson("POST", base(project) + "/app-events", 200, Json::object());
        _platform.replyJson("GET", base(project) + "/designs", 200, Json{{"items", Json::array()}});
        _platform.handle("POST", base(project) + "/designs", [this](const FakeRequest &request) {
            const Upload upload = uploadOf(request);
            return FakeReply::json(200, Json{{"id", QStringLiteral("d%1-%2").arg(++_uploads).arg(upload.fields.value("variant")).toStdString()},
                                             {"problems", Json::array()}});
        });
        return project;
    }
    QString variantFolder(const Project &project, const QString &component, const QString &letter)
    {
        return testenv::await(DesignService::of(project.id).variantDir(project, component, letter)).value_or(QString());
    }
    static const DesignBuild *buildOf(const Project &project, const QString &component, const QString &letter)
    {
        for (const DesignBuild *build : DesignService::of(project.id).buildsOf(component))
            if (build->variant == letter)
                return build;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::systemPathOnly());
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        QVERIFY(testenv::fakeAgentAsClaude(*_settings));
    }
    void cleanupTestCase() { qputenv("PATH", _path); }
    void init() { QFile::remove(received()); }

    // Three letters at once, one of them failing: the task asked for once, the others uploaded in letter order.
    void threeVariantsOneFailing()
    {
        const Json task = parsed("{'prompt':'Сверстай.','context':'Материалы.','mockup':{'title':'Витрина'},'mockup_id':'m7',"
                                 "'brief_md':'# Бриф','tokens':{'theme':'dark'},'skill':'# Навык','based_on_brief_version':3,"
                                 "'refs':[{'id':'r1','name':'пример 1.png'},{'id':'r2','name':'../x.png'},{'id':'r3','name':'..'}],"
                                 "'variants':[{'variant':'A','character':'строгий'},{'variant':'C','character':'яркий'}]}");
        const Project project = newProject(task);
        _platform.reply("GET", base(project) + "/design-refs/r1/file", 200, "PNG");
        QStringList steps = layingOut("design-A") + layingOut("design-C");
        steps << "in design-B exit 1";
        agentRuns(steps);
        DesignService &service = DesignService::of(project.id);
        const QStringList ids = testenv::await(service.buildVariants(project, "web", "m7", {"A", "B", "C"}), 60000).value_or(QStringList{"<unfinished>"});

        QCOMPARE(ids.size(), 2);
        QVERIFY2(ids[0].endsWith("-A") && ids[1].endsWith("-C"), qPrintable(ids.join(',')));
        QCOMPARE(_platform.requestCount("GET", base(project) + "/designs/task"), 1);
        QCOMPARE(QString::fromUtf8(_platform.lastRequest("GET", base(project) + "/designs/task").rawQuery), QStringLiteral("component=web&mockup=m7&variants=A,B,C"));
        QVERIFY(testenv::waitFor([&] { return _platform.requestCount("POST", base(project) + "/app-events") == 1; }, 5000));
        QVERIFY(!service.busy());
        QVERIFY(!buildOf(project, "web", "B")->error.isEmpty());
        QVERIFY(buildOf(project, "web", "A")->error.isEmpty());

        const QList<FakeRequest> uploads = _platform.requests("POST", base(project) + "/designs");
        QCOMPARE(uploads.size(), 2);
        QString batch;
        for (const FakeRequest &request : uploads) {
            const Upload upload = uploadOf(request);
            const QString letter = upload.fields.value("variant");
            QVERIFY(letter == "A" || letter == "C");
            QCOMPARE(upload.fields.value("component_id"), QStringLiteral("web"));
            QCOMPARE(upload.fields.value("mockup_id"), QStringLiteral("m7"));
            QCOMPARE(upload.fields.value("based_on"), QString());
            QCOMPARE(upload.fields.value("note"), QString()); // the SVG twin was drawn by the layout agent, not here
            QCOMPARE(upload.fields.value("based_on_brief_version"), QStringLiteral("3"));
            QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$").match(upload.fields.value("batch")).hasMatch());
            QVERIFY(batch.isEmpty() || batch == upload.fields.value("batch"));
            batch = upload.fields.value("batch");
            QCOMPARE(upload.fileName, QStringLiteral("layout.zip"));
            QCOMPARE(entriesOf(upload.file), (QStringList{"images.json", "img/hero.svg", "index.html"}));
        }

        // The folder as the agent found it: the prototype, the brief, the reference with a safe name, the skill twice.
        const QString dir = variantFolder(project, "web", "A");
        QVERIFY(dir.endsWith("/design-A"));
        QCOMPARE(testfiles::readAll(dir + "/mockup.json"), QStringLiteral("{\n \"title\": \"Витрина\"\n}"));
        QCOMPARE(testfiles::readAll(dir + "/design/brief.md"), QStringLiteral("# Бриф"));
        QCOMPARE(testfiles::readAll(dir + "/design/tokens.json"), QStringLiteral("{\n \"theme\": \"dark\"\n}"));
        QCOMPARE(QDir(dir + "/design/refs").entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"пример_1.png"});
        QCOMPARE(testfiles::readAll(dir + "/.claude/skills/mockup-to-layout/SKILL.md"), QStringLiteral("# Навык"));
        QCOMPARE(testfiles::readAll(dir + "/.agents/skills/mockup-to-layout/SKILL.md"), QStringLiteral("# Навык"));
        QCOMPARE(_platform.requestCount("GET", base(project) + "/design-refs/r1/file"), 3);
        const QString got = testfiles::readAll(received());
        QVERIFY(got.contains("## Вариант A\n\nХарактер варианта: строгий.\n"));
        QVERIFY(got.contains("- Результат — папка `layout/` в этой папке.\n\nМатериалы."));

        // A second run finds the reference and starts without the old layout.
        agentRuns({});
        (void)testenv::await(service.buildVariants(project, "web", "m7", {"A"}), 60000);
        QCOMPARE(_platform.requestCount("GET", base(project) + "/design-refs/r1/file"), 3);
        QVERIFY(!QFileInfo::exists(dir + "/layout"));
        QCOMPARE(buildOf(project, "web", "A")->error, QStringLiteral("Агент не собрал layout/index.html в ") + QDir::toNativeSeparators(dir));
    }

    // The platform's remarks and the pictures made end up in the note and the error; the design is stored all the same.
    void remarksAndPictures()
    {
        const Project project = newProject(parsed("{'prompt':'Сверстай.'}"));
        _platform.handle("POST", base(project) + "/designs", [](const FakeRequest &) {
            return FakeReply::json(200, parsed("{'id':'d-1','problems':['контраст']}"));
        });
        // The layout agent orders two pictures; the user's image endpoint (here the fake platform) draws both.
        QVERIFY(testenv::awaitVoid(_settings->setImageEngine("remote")));
        QVERIFY(testenv::awaitVoid(_settings->setImageApiBase(_platform.baseUrl() + "/images")));
        _platform.replyJson("POST", "/images/v1/images/generations", 200, Json{{"data", Json::array({Json{{"b64_json", "UE5H"}}})}});
        agentRuns({"write layout/index.html <html/>", "write layout/images.json " + jsonLine("[{'file':'a.png'},{'file':'img/b.png'}]")});
        const QStringList ids = testenv::await(DesignService::of(project.id).buildVariants(project, "web", "m1", {"A"}), 60000).value_or(QStringList{});
        QVERIFY(testenv::awaitVoid(_settings->setImageEngine("same")));
        QCOMPARE(ids, QStringList{"d-1"});
        const Upload upload = uploadOf(_platform.lastRequest("POST", base(project) + "/designs"));
        QCOMPARE(upload.fields.value("note"), QStringLiteral("картинок нарисовано: 2"));
        QCOMPARE(entriesOf(upload.file), (QStringList{"a.png", "images.json", "img/b.png", "index.html"}));
        const DesignBuild *build = buildOf(project, "web", "A");
        QCOMPARE(build->error, QStringLiteral("Замечания к варианту A: контраст"));
        QCOMPARE(build->problems, QStringList{"контраст"});
        QVERIFY(build->stage.isEmpty());
    }

    // The agent fails: its error is the build's, nothing is uploaded.
    void theAgentFails()
    {
        const Project project = newProject(parsed("{'prompt':'Сверстай.'}"));
        agentRuns(layingOut(), false);
        const QStringList ids = testenv::await(DesignService::of(project.id).buildVariants(project, "web", "m1", {"A"}), 60000).value_or(QStringList{"x"});
        QVERIFY(ids.isEmpty());
        const DesignBuild *build = buildOf(project, "web", "A");
        QVERIFY(!build->error.isEmpty());
        QVERIFY(build->stage.isEmpty());
        QCOMPARE(_platform.requestCount("POST", base(project) + "/designs"), 0);
    }

    // The task cannot be read: every letter shows the failure.
    void theTaskFails()
    {
        const Project project = newProject(Json::object());
        _platform.replyJson("GET", base(project) + "/designs/task", 500, parsed("{'message':'нет прототипа'}"));
        const QStringList ids = testenv::await(DesignService::of(project.id).buildVariants(project, "web", "m1", {"A", "B"}), 20000).value_or(QStringList{"x"});
        QVERIFY(ids.isEmpty());
        QCOMPARE(buildOf(project, "web", "A")->error, QStringLiteral("нет прототипа"));
        QCOMPARE(buildOf(project, "web", "B")->error, QStringLiteral("нет прототипа"));
        QVERIFY(!DesignService::of(project.id).busy());
    }

    // While a custom variant of the component runs, a new request and a revision of that letter are refused.
    void aBusyComponent()
    {
        const Project project = newProject(parsed("{'prompt':'Сверстай.'}"));
        DesignService &service = DesignService::of(project.id);
        agentRuns(QStringList{"sleep 1.5"} + layingOut());
        auto custom = service.buildCustom(project, "batch-1", "web", "тёплый и спокойный", "m1", "D");
        QVERIFY(service.buildingComponent("web"));
        QCOMPARE(testenv::await(service.buildVariants(project, "web", "m1", {"A", "B", "C"})).value_or(QStringList{"x"}), QStringList{});
        QVERIFY(buildOf(project, "web", "A") == nullptr);
        QCOMPARE(testenv::await(service.revise(project, parsed("{'id':'d0','component_id':'web','variant':'D'}"), "")).value_or("x"), QString());
        QVERIFY(testenv::waitFor([&] { return DesignService::stageFor(project.id) == QStringLiteral("макет D: агент верстает"); }, 20000));
        QCOMPARE(testenv::await(service.revise(project, parsed("{'id':'d0','component_id':'web','variant':'D'}"), "")).value_or("x"), QString());
        QCOMPARE(DesignService::stageFor(project.id, "web"), QStringLiteral("макет D: агент верстает"));

        const QString id = testenv::await(std::move(custom), 60000).value_or(QString());
        QVERIFY2(id.endsWith("-D"), qPrintable(id + buildOf(project, "web", "D")->error));
        QCOMPARE(QString::fromUtf8(_platform.lastRequest("GET", base(project) + "/designs/task").rawQuery), QStringLiteral("component=web&mockup=m1&variants=A"));
        const Upload upload = uploadOf(_platform.lastRequest("POST", base(project) + "/designs"));
        QCOMPARE(upload.fields.value("batch"), QStringLiteral("batch-1"));
        QCOMPARE(upload.fields.value("note"), QStringLiteral("тёплый и спокойный"));
        QVERIFY(testfiles::readAll(received()).contains("## Вариант D\n\nХарактер варианта: тёплый и спокойный.\n"));
        QVERIFY(DesignService::stageFor(project.id).isEmpty());
    }

    // A revision starts from the old bundle, rebuilds letter A when the record names none, and names what it replaces.
    void aRevision()
    {
        const Project project = newProject(parsed("{'prompt':'Правь.','mode':'revise'}"));
        _platform.reply("GET", base(project) + "/designs/d0/bundle.zip", 200,
                        archiveOf({{"index.html", "<old/>", 0100644}, {"../evil.txt", "x", 0100644}}));
        agentRuns(layingOut());
        const QString id = testenv::await(DesignService::of(project.id).revise(project, parsed("{'id':'d0','component_id':'web'}"), "m2"), 60000).value_or(QString());
        QVERIFY2(id.endsWith("-A"), qPrintable(id));
        QCOMPARE(QString::fromUtf8(_platform.lastRequest("GET", base(project) + "/designs/task").rawQuery), QStringLiteral("mockup=m2&based_on=d0"));
        const Upload upload = uploadOf(_platform.lastRequest("POST", base(project) + "/designs"));
        QCOMPARE(upload.fields.value("based_on"), QStringLiteral("d0"));
        QCOMPARE(upload.fields.value("batch"), QString());
        const QString dir = variantFolder(project, "web", "A");
        QCOMPARE(testfiles::readAll(dir + "/previous/index.html"), QStringLiteral("<old/>"));
        QVERIFY(!QFileInfo::exists(dir + "/evil.txt"));
        QVERIFY(testfiles::readAll(received()).contains("## Прошлый макет\n\nЛежит в `previous/`. Скопируй его в `layout/` и правь там.\n"));
    }

    void stageLines_data()
    {
        QTest::addColumn<QStringList>("builds"); // component/letter=stage
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << QStringList{} << "" << "";
        QTest::newRow("one with a stage") << QStringList{"web/A=агент верстает"} << "" << "макет A: агент верстает";
        QTest::newRow("two, stages differ") << QStringList{"web/B=агент верстает", "web/A=выгружаю вариант A"} << ""
                                            << "верстается макетов: 2 (варианты A, B)";
        QTest::newRow("two, one stage") << QStringList{"web/A=агент верстает", "web/B=агент верстает"} << ""
                                        << "верстается макетов: 2 (варианты A, B) · агент верстает";
        QTest::newRow("two components") << QStringList{"web/A=агент верстает", "app/A=агент верстает"} << ""
                                        << "верстается макетов: 2 у 2 компонентов";
        QTest::newRow("one component of two") << QStringList{"web/A=агент верстает", "app/B=готовлю задание"} << "app"
                                              << "макет B: готовлю задание";
    }
    void stageLines()
    {
        QFETCH(QStringList, builds);
        QFETCH(QString, component);
        const QString projectId = QStringLiteral("stages-%1").arg(++_count);
        QVERIFY(!DesignService::buildingFor(projectId));
        QVERIFY(DesignService::find(projectId) == nullptr);
        DesignService &service = DesignService::of(projectId);
        for (const QString &entry : builds) {
            const QString key = entry.section('=', 0, 0);
            service._stage(service._start(key.section('/', 0, 0), key.section('/', 1)), entry.section('=', 1));
        }
        QTEST(DesignService::stageFor(projectId, component), "line");
        QCOMPARE(DesignService::buildingFor(projectId), !builds.isEmpty());
        QCOMPARE(DesignService::workingNow().contains(QStringLiteral("Дизайн: ") + DesignService::stageFor(projectId)), !builds.isEmpty());
        for (const QString &entry : builds) {
            const QString key = entry.section('=', 0, 0);
            service._stage(service._start(key.section('/', 0, 0), key.section('/', 1)), QString());
        }
    }

    void nextLetters_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("next");
        QTest::newRow("A, B, D") << QStringList{"A", "B", "D"} << "C";
        QTest::newRow("none") << QStringList{} << "A";
        QStringList all;
        for (char c = 'A'; c <= 'Z'; ++c)
            all << QString(QLatin1Char(c));
        QTest::newRow("all 26") << all << "Z";
    }
    void nextLetters()
    {
        QFETCH(QStringList, taken);
        QTEST(DesignService::nextVariant(taken), "next");
    }

    // What goes into the archive: files below the folder, no hidden ones, no link and what it points at.
    void packing()
    {
        const QString layout = _tmp.filePath("pack/layout");
        testfiles::writeFile(layout + "/.git/config", "[core]");
        testfiles::writeFile(layout + "/.DS_Store", "x");
        testfiles::writeFile(layout + "/img/hero.png", "PNG");
        testfiles::writeFile(_tmp.filePath("pack/secret.txt"), "secret");
        QVERIFY(QFile::link(_tmp.filePath("pack/secret.txt"), layout + "/img/linked.txt"));
        const QByteArray zip = testenv::offUi([layout] { return DesignService::zipFolder(layout); });
        QCOMPARE(entriesOf(zip), QStringList{"img/hero.png"});
    }

    // Entries that would land outside or make a link are skipped; the rest unpacks.
    void unpacking()
    {
        const QByteArray zip = archiveOf({{"../evil.txt", "evil", 0100644}, {"/abs.txt", "abs", 0100644}, {"C:x", "drive", 0100644},
                                          {"link", "/etc/passwd", 0120777}, {"ok/a.txt", "ok", 0100644}});
        const QString target = _tmp.filePath("unpack/into");
        testfiles::writeFile(target + "/ok/a.txt", "old");
        testenv::offUi([zip, target] { DesignService::unzipTo(zip, target); });
        QCOMPARE(testfiles::readAll(target + "/ok/a.txt"), QStringLiteral("ok"));
        QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), QStringList{"ok"});
        QVERIFY(!QFileInfo::exists(_tmp.filePath("unpack/evil.txt")));
        QCOMPARE(QDir(_tmp.filePath("unpack")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"into"});
    }

    // The local copy is fetched once.
    void localCopyOnce()
    {
        const Project project = newProject(Json::object());
        const QString id = QStringLiteral("0b6f8e0e-1111-4222-8333-444455556666");
        _platform.reply("GET", base(project) + "/designs/" + id + "/bundle.zip", 200, archiveOf({{"index.html", "<p/>", 0100644}}));
        const QString dir = testenv::await(DesignService::localCopy(project.id, id)).value_or(QString());
        QCOMPARE(testfiles::readAll(dir + "/index.html"), QStringLiteral("<p/>"));
        QCOMPARE(testenv::await(DesignService::localCopy(project.id, id)).value_or(QString()), dir);
        QCOMPARE(_platform.requestCount("GET", base(project) + "/designs/" + id + "/bundle.zip"), 1);
    }

    // Two first requests for one design: the second waits for the first's fetch and finds the copy;
    // after a failed fetch the next request fetches again.
    void localCopyOneFetchAtATime()
    {
        const Project project = newProject(Json::object());
        const QString id = QStringLiteral("0b6f8e0e-1111-4222-8333-777788889999");
        const QString bundle = base(project) + "/designs/" + id + "/bundle.zip";
        _platform.reply("GET", bundle, 500, "сломалось");
        bool failed = false;
        try {
            (void)testenv::await(DesignService::localCopy(project.id, id));
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
        _platform.reply("GET", bundle, FakeReply(200, archiveOf({{"index.html", "<p/>", 0100644}})).withDelay(300));
        std::optional<QString> firstDir;
        std::optional<QString> secondDir;
        runDetached([](std::optional<QString> *into, QString projectId, QString designId) -> QCoro::Task<void> {
            auto copying = DesignService::localCopy(projectId, designId);
            *into = co_await std::move(copying);
        }(&firstDir, project.id, id), "a first copy");
        secondDir = testenv::await(DesignService::localCopy(project.id, id));
        QVERIFY(testenv::waitFor([&] { return firstDir.has_value(); }, 10000));
        QVERIFY(secondDir);
        QCOMPARE(*firstDir, *secondDir);
        QCOMPARE(testfiles::readAll(*secondDir + "/index.html"), QStringLiteral("<p/>"));
        QCOMPARE(_platform.requestCount("GET", bundle), 2);
    }

    // The layout's files together past the cap are refused before one is read or packed.
    void packingPastTheCap()
    {
        const QString layout = _tmp.filePath("packbig/layout");
        for (const char *name : {"a.png", "b.png"}) {
            testfiles::writeFile(layout + "/" + name, "x");
            QVERIFY(QFile::resize(layout + "/" + name, DesignService::maxLayoutBytes / 2 + 1)); // sparse: no disk taken
        }
        QString failure;
        try {
            (void)testenv::offUi([layout] { return DesignService::zipFolder(layout); });
        } catch (const AppError &error) {
            failure = error.text();
        }
        QCOMPARE(failure, QStringLiteral("Макет больше 256 МБ — архив не собран"));
    }

    // The proposal by the remote model takes the fenced object; the agent's is its file, which the run must write.
    void proposals()
    {
        const Project project = newProject(Json::object());
        const Json brief = parsed("{'ai_prompt':'Предложи бриф.','component':{'name':'Сайт','kind':'web','stack':'React'},"
                                  "'refs':[{'id':'r1','file_name':'a.png','kind':'example','note':''},7],'material':'Кофейня.'}");
        QVERIFY(testenv::awaitVoid(_settings->setMockupEngine("remote")));
        QVERIFY(testenv::awaitVoid(_settings->setMockupApiBase(_platform.baseUrl() + "/model")));
        QVERIFY(testenv::awaitVoid(_settings->setMockupApiModel("m")));
        _platform.replyJson("POST", "/model/v1/chat/completions", 200,
                            Json{{"choices", Json::array({Json{{"message", Json{{"content", "Вот:\n```json\n{\"description\": \"Тёплый\"}\n```"}}}}})}});
        const std::optional<Json> remote = testenv::await(DesignService::proposeBrief(project, "web", brief, ""), 20000);
        QVERIFY(testenv::awaitVoid(_settings->setMockupEngine("agent")));
        QVERIFY(remote);
        QCOMPARE(textOf(*remote), jsonLine("{'description':'Тёплый'}"));
        const QString prompt = QString::fromStdString(_platform.lastRequest("POST", "/model/v1/chat/completions").json()["messages"][1]["content"].get<std::string>());
        QCOMPARE(prompt, QStringLiteral("Предложи бриф.\n\n## Компонент\n\n«Сайт» — web, стек: React\n\n## Описание словами\n\n"
                                        "(пусто — составь предварительное описание сам по материалам проекта)\n\n## Примеры заказчика\n\n"
                                        "- `refs/r1-a.png` (example)\n\n## Материалы проекта\n\nКофейня."));

        // An older answer is deleted first: an agent that writes none fails.
        const QString folder = testenv::await(MockupService::of(project.id).workDir(project.slug, "web")).value_or(QString()) + "/brief";
        testfiles::writeFile(folder + "/brief.json", "{\"description\": \"старое\"}");
        _platform.reply("GET", base(project) + "/design-refs/r1/file", 200, "PNG");
        agentRuns({});
        QString failure;
        try {
            (void)testenv::await(DesignService::proposeBrief(project, "web", brief, "Тёплый"), 60000);
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        QCOMPARE(failure, QStringLiteral("агент не положил brief.json"));
        QCOMPARE(testfiles::readAll(folder + "/refs/r1-a.png"), QStringLiteral("PNG"));

        agentRuns({"write brief.json " + jsonLine("{'palettes':[]}")});
        const std::optional<Json> byAgent = testenv::await(DesignService::proposeBrief(project, "web", brief, "Тёплый"), 60000);
        QVERIFY(byAgent);
        QCOMPARE(textOf(*byAgent), jsonLine("{'palettes':[]}"));
        QVERIFY(testfiles::readAll(received()).contains("Файл `brief.json` в этой папке — тот самый JSON-объект."));
    }

    // The design kit under both agents' folders, quiet when the platform is down.
    void designKit_data()
    {
        QTest::addColumn<FakeReply>("kit");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("blank skill") << FakeReply::json(200, parsed("{'skill':'  ','frameworks':{'react':'R'}}")) << QStringList{};
        QTest::newRow("two frameworks, one empty")
            << FakeReply::json(200, parsed("{'skill':'# Кит','frameworks':{'react':'R','vue':' ','../up':'U'}}"))
            << QStringList{"SKILL.md", "frameworks/react.md"};
        QTest::newRow("frameworks not an object") << FakeReply::json(200, parsed("{'skill':'# Кит','frameworks':[1]}")) << QStringList{};
        QTest::newRow("platform down") << FakeReply(500, "{}") << QStringList{};
    }
    void designKit()
    {
        QFETCH(FakeReply, kit);
        QFETCH(QStringList, files);
        const QString projectId = QStringLiteral("kit-%1").arg(++_count);
        _platform.reply("GET", "/api/projects/" + projectId + "/design-kit", kit);
        const QString folder = _tmp.filePath(projectId);
        QDir().mkpath(folder);
        for (int round = 0; round < 2; ++round) {
            QVERIFY(testenv::awaitVoid(writeDesignSkills(projectId, folder)));
            for (const QString agent : {".claude", ".agents"}) {
                const QString kitDir = folder + "/" + agent + "/skills/layout-to-ui";
                QStringList found;
                for (const QString &file : {QStringLiteral("SKILL.md"), QStringLiteral("frameworks/react.md"), QStringLiteral("frameworks/vue.md")})
                    if (QFileInfo::exists(kitDir + "/" + file))
                        found << file;
                QCOMPARE(found, files);
                if (!files.isEmpty())
                    QCOMPARE(testfiles::readAll(kitDir + "/SKILL.md"), QStringLiteral("# Кит"));
            }
        }
        QVERIFY(!QFileInfo::exists(folder + "/.claude/skills/up.md"));
        if (!files.isEmpty()) {
            // An appendix the kit no longer has stays from the earlier write.
            _platform.replyJson("GET", "/api/projects/" + projectId + "/design-kit", 200, parsed("{'skill':'# Кит 2'}"));
            QVERIFY(testenv::awaitVoid(writeDesignSkills(projectId, folder)));
            QCOMPARE(testfiles::readAll(folder + "/.agents/skills/layout-to-ui/SKILL.md"), QStringLiteral("# Кит 2"));
            QVERIFY(QFileInfo::exists(folder + "/.agents/skills/layout-to-ui/frameworks/react.md"));
        }
    }
};

TRELK_TEST_MAIN(TestDesignService)
#include "test_design_service.moc"
