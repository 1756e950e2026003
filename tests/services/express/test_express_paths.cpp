#include "services/express/express_paths.h"
#include "test_env.h"
#include "test_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "express_preambles.h"

namespace {

QString slashed(const QString &path) { return QDir::fromNativeSeparators(path); }

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A project folder, in the docs layout when asked.
struct FolderProject {
    QTemporaryDir temp;
    explicit FolderProject(bool docs = false)
    {
        if (docs)
            testfiles::writeFile(temp.filePath(QStringLiteral("docs/express/.layout")), "1\n");
    }
    QString dir() const { return temp.path(); }
    QString at(const QString &relative) const { return temp.filePath(relative); }
    void write(const QString &relative, const QByteArray &bytes) const { testfiles::writeFile(at(relative), bytes); }
};

using expresstexts::kitNote;
using expresstexts::pathsNote;

} // namespace

class TestExpressPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fixTask_data();
    void fixTask();
    void fixTaskLeavesArgument();
    void places_data();
    void places();
    void existingFallsBack();
    void taskText_data();
    void taskText();
    void taskPrompt_data();
    void taskPrompt();
    void readers();
    void layoutStatus_data();
    void layoutStatus();
    void layoutFiles();
    void permissionsMerge();
    void permissionsRefuse_data();
    void permissionsRefuse();
};

void TestExpressPaths::fixTask_data()
{
    QTest::addColumn<QByteArray>("task");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("prompt word after blank")
        << QByteArray(R"j({"prompt":"Read .express/PLAN.md now"})j")
        << QByteArray(R"j({"prompt":"Read .trelk/express/PLAN.md now"})j");
    QTest::newRow("word at start and end, several")
        << QByteArray(R"j({"prompt":".express and .express"})j")
        << QByteArray(R"j({"prompt":".trelk/express and .trelk/express"})j");
    QTest::newRow("part of a longer name stays")
        << QByteArray(R"j({"prompt":"a.express x.express _.express -.express ..express 1.express"})j")
        << QByteArray(R"j({"prompt":"a.express x.express _.express -.express ..express 1.express"})j");
    QTest::newRow("followed by word character or dash stays")
        << QByteArray(R"j({"prompt":".expressive .express_x .express-y .express9"})j")
        << QByteArray(R"j({"prompt":".expressive .express_x .express-y .express9"})j");
    QTest::newRow("followed by dot or slash is rewritten")
        << QByteArray(R"j({"loop":"(.express.)","lane_prompt":"`.express/`"})j")
        << QByteArray(R"j({"loop":"(.trelk/express.)","lane_prompt":"`.trelk/express/`"})j");
    QTest::newRow("case sensitive")
        << QByteArray(R"j({"prompt":".Express"})j") << QByteArray(R"j({"prompt":".Express"})j");
    QTest::newRow("non-text prompt and other keys copied")
        << QByteArray(R"j({"id":7,"prompt":5,"loop":null,"note":".express"})j")
        << QByteArray(R"j({"id":7,"prompt":5,"loop":null,"note":".express"})j");
    QTest::newRow("file keys rewritten, values and order kept")
        << QByteArray(R"j({"files":{".express/PLAN.md":"a","./.express/x/y.json":{"k":1},"docs/a.md":"c",".expressx/z":"d","src/.express/q":"e"}})j")
        << QByteArray(R"j({"files":{".trelk/express/PLAN.md":"a",".trelk/express/x/y.json":{"k":1},"docs/a.md":"c",".expressx/z":"d","src/.express/q":"e"}})j");
    QTest::newRow("files not a map stays")
        << QByteArray(R"j({"files":[".express/a"],"prompt":".express"})j")
        << QByteArray(R"j({"files":[".express/a"],"prompt":".trelk/express"})j");
    QTest::newRow("cyrillic around the word")
        << QByteArray(R"j({"prompt":"Смотри .express/status.json."})j")
        << QByteArray(R"j({"prompt":"Смотри .trelk/express/status.json."})j");
}

void TestExpressPaths::fixTask()
{
    QFETCH(QByteArray, task);
    QFETCH(QByteArray, expected);
    const Json fixed = ExpressPaths::fixTask(Json::parse(task.toStdString()));
    QCOMPARE(QByteArray::fromStdString(fixed.dump()), expected);
}

void TestExpressPaths::fixTaskLeavesArgument()
{
    const Json task = Json::parse(R"j({"prompt":".express","files":{".express/a":1}})j");
    const Json before = task;
    (void)ExpressPaths::fixTask(task);
    QCOMPARE(QByteArray::fromStdString(task.dump()), QByteArray::fromStdString(before.dump()));
    QCOMPARE(QByteArray::fromStdString(ExpressPaths::fixTask(Json()).dump()), QByteArray("null"));
}

void TestExpressPaths::places_data()
{
    QTest::addColumn<bool>("docs");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("gitPath");
    QTest::newRow("plan, plain layout") << false << "PLAN.md" << ".trelk/express/PLAN.md";
    QTest::newRow("evidence, plain layout") << false << "evidence/a.png" << ".trelk/express/evidence/a.png";
    QTest::newRow("plan, docs layout") << true << "PLAN.md" << "docs/express/PLAN.md";
    QTest::newRow("evidence file") << true << "evidence/shot.png" << "docs/express/evidence/shot.png";
    QTest::newRow("json under changes") << true << "changes/7.json" << "docs/express/changes/7.json";
    QTest::newRow("PDF in capitals") << true << "Brief.PDF" << "docs/express/Brief.PDF";
    QTest::newRow("docx and xls") << true << "a/b.docx" << "docs/express/a/b.docx";
    QTest::newRow("run.json is state") << true << "run.json" << ".trelk/express/run.json";
    QTest::newRow("status.json is state") << true << "status.json" << ".trelk/express/status.json";
    QTest::newRow("folder name only as the first segment") << true << "x/evidence/a.json" << ".trelk/express/x/evidence/a.json";
    QTest::newRow("extension must end the name") << true << "notes.md.bak" << ".trelk/express/notes.md.bak";
}

void TestExpressPaths::places()
{
    QFETCH(bool, docs);
    QFETCH(QString, name);
    QFETCH(QString, gitPath);
    const FolderProject project(docs);
    QCOMPARE(ExpressPaths::usesDocs(project.dir()), docs);
    QCOMPARE(ExpressPaths::gitPath(project.dir(), name), gitPath);
    QCOMPARE(slashed(ExpressPaths::path(project.dir(), name)), project.dir() + QLatin1Char('/') + gitPath);
}

void TestExpressPaths::existingFallsBack()
{
    QVERIFY(!ExpressPaths::usesDocs(QString()));
    QCOMPARE(ExpressPaths::gitPath(QString(), QStringLiteral("PLAN.md")), QStringLiteral(".trelk/express/PLAN.md"));
    const FolderProject project(true);
    const auto existing = [&](const char *name) { return slashed(ExpressPaths::existing(project.dir(), QString::fromLatin1(name))); };
    QCOMPARE(existing("status.json"), project.at(QStringLiteral(".trelk/express/status.json")));
    project.write(QStringLiteral(".express/status.json"), "{}");
    QCOMPARE(existing("status.json"), project.at(QStringLiteral(".express/status.json")));
    project.write(QStringLiteral(".trelk/express/status.json"), "{}");
    QCOMPARE(existing("status.json"), project.at(QStringLiteral(".trelk/express/status.json")));
    // A document not yet moved into docs/express is found in the express folder, then in the legacy one.
    project.write(QStringLiteral(".express/evidence/a.md"), "x");
    QCOMPARE(existing("evidence/a.md"), project.at(QStringLiteral(".express/evidence/a.md")));
    project.write(QStringLiteral(".trelk/express/evidence/a.md"), "x");
    QCOMPARE(existing("evidence/a.md"), project.at(QStringLiteral(".trelk/express/evidence/a.md")));
    project.write(QStringLiteral("docs/express/evidence/a.md"), "x");
    QCOMPARE(existing("evidence/a.md"), project.at(QStringLiteral("docs/express/evidence/a.md")));
    // A folder of that name is not the file.
    QDir().mkpath(project.at(QStringLiteral(".trelk/express/PLAN.md")));
    QCOMPARE(existing("PLAN.md"), project.at(QStringLiteral("docs/express/PLAN.md")));
}

void TestExpressPaths::taskText_data()
{
    QTest::addColumn<bool>("docs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain layout: only the legacy word")
        << false << "Read .express/PLAN.md." << "Read .trelk/express/PLAN.md.";
    QTest::newRow("sentence end stays a full stop")
        << true << "Веди .trelk/express/PLAN.md. Потом .express/REPORT.md..."
        << "Веди docs/express/PLAN.md. Потом docs/express/REPORT.md...";
    QTest::newRow("state files stay")
        << true << "`.trelk/express/status.json` and .trelk/express/run.json"
        << "`.trelk/express/status.json` and .trelk/express/run.json";
    QTest::newRow("document folders with a rest")
        << true << "(.trelk/express/evidence/shots/1.png), \".trelk/express/changes/a.json\"; <.trelk/express/lanes/a/LANE.md>"
        << "(docs/express/evidence/shots/1.png), \"docs/express/changes/a.json\"; <docs/express/lanes/a/LANE.md>";
    QTest::newRow("the folder alone is no reference")
        << true << "Папка .trelk/express/ и .trelk/express" << "Папка .trelk/express/ и .trelk/express";
}

void TestExpressPaths::taskText()
{
    QFETCH(bool, docs);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const FolderProject project(docs);
    QCOMPARE(ExpressPaths::taskText(project.dir(), text), expected);
}

void TestExpressPaths::taskPrompt_data()
{
    QTest::addColumn<bool>("docs");
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty prompt stays empty") << true << true << QString() << QString();
    QTest::newRow("plain, not pinned") << false << false << "Строй .express/PLAN.md" << "Строй .trelk/express/PLAN.md";
    QTest::newRow("plain, pinned") << false << true << "Go" << QString::fromUtf8(kitNote) + "Go";
    QTest::newRow("docs, pinned") << true << true << "См. .trelk/express/PLAN.md."
                                  << QString::fromUtf8(pathsNote) + QString::fromUtf8(kitNote) + "См. docs/express/PLAN.md.";
    QTest::newRow("docs, not pinned") << true << false << "x" << QString::fromUtf8(pathsNote) + "x";
}

void TestExpressPaths::taskPrompt()
{
    QFETCH(bool, docs);
    QFETCH(bool, pinned);
    QFETCH(QString, prompt);
    QFETCH(QString, expected);
    const FolderProject project(docs);
    QCOMPARE(ExpressPaths::taskPrompt(project.dir(), prompt, pinned), expected);
}

void TestExpressPaths::readers()
{
    QCOMPARE(json::dump(ExpressPaths::readStatus(QString())), QByteArray("{}"));
    QCOMPARE(ExpressPaths::readPlan(QString()), QString());
    QCOMPARE(ExpressPaths::taskRevision(QString(), QString()), QString());
    const FolderProject project;
    QCOMPARE(json::dump(ExpressPaths::readStatus(project.dir())), QByteArray("{}"));
    for (const QByteArray &broken : {QByteArray("{\"state\": \"buil"), QByteArray("[1]"), QByteArray("")}) {
        project.write(QStringLiteral(".express/status.json"), broken);
        QCOMPARE(json::dump(ExpressPaths::readStatus(project.dir())), QByteArray("{}"));
    }
    project.write(QStringLiteral(".express/status.json"), R"({"state":"building","done":2})");
    QCOMPARE(json::string(ExpressPaths::readStatus(project.dir()), "state"), QStringLiteral("building"));

    project.write(QStringLiteral(".express/PLAN.md"), "## Версия 1\r\n- [ ] a\r\n");
    QCOMPARE(ExpressPaths::readPlan(project.dir()), QStringLiteral("## Версия 1\r\n- [ ] a\r\n"));
    project.write(QStringLiteral(".trelk/express/PLAN.md"), "bad \xff\xfe bytes");
    QCOMPARE(ExpressPaths::readPlan(project.dir()), QString());

    QCOMPARE(ExpressPaths::taskRevision(project.dir(), QString()), QString());
    QCOMPARE(ExpressPaths::taskRevision(project.dir(), QStringLiteral("r7")), QStringLiteral("r7"));
    project.write(QStringLiteral(".trelk/express/BUILD.md"), "abc");
    QCOMPARE(ExpressPaths::taskRevision(project.dir(), QString()),
             QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

void TestExpressPaths::layoutStatus_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QByteArray planning = R"({"version":4,"state":"planning","done":0,"total":0,"current":"","note":""})";
    QTest::newRow("another version") << QByteArray(R"({"version":3,"state":"building","done":5})") << planning;
    QTest::newRow("another version as a float") << QByteArray(R"({"version":3.5,"state":"blocked"})") << planning;
    QTest::newRow("done") << QByteArray(R"({"version":4,"state":"done"})") << planning;
    QTest::newRow("same version, blocked, kept")
        << QByteArray(R"({"version":4,"state":"blocked","note":"n"})") << QByteArray(R"({"version":4,"state":"blocked","note":"n"})");
    QTest::newRow("same version as a float, kept") << QByteArray(R"({"version":4.0})") << QByteArray(R"({"version":4.0})");
    QTest::newRow("no version, kept") << QByteArray(R"({"version":"3","state":"building"})")
                                      << QByteArray(R"({"version":"3","state":"building"})");
    QTest::newRow("not JSON, kept") << QByteArray("{half") << QByteArray("{half");
    QTest::newRow("no status, none made") << QByteArray() << QByteArray();
}

void TestExpressPaths::layoutStatus()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const FolderProject project;
    if (!before.isEmpty())
        project.write(QStringLiteral(".trelk/express/status.json"), before);
    project.write(QStringLiteral(".trelk/express/ports.json"), "{}");
    QVERIFY(testenv::awaitVoid(ExpressPaths::layout(project.dir(), 4, Json::object(), false)));
    QCOMPARE(fileBytes(project.at(QStringLiteral(".trelk/express/status.json"))), after);
}

void TestExpressPaths::layoutFiles()
{
    const FolderProject project(true);
    const Json task = Json::parse(R"({"prompt":"Веди .express/PLAN.md.","branch":"b"})");
    QVERIFY(testenv::awaitVoid(ExpressPaths::layout(project.dir(), 2, task, true)));
    QCOMPARE(QString::fromUtf8(fileBytes(project.at(QStringLiteral("docs/express/BUILD.md")))),
             QString::fromUtf8(pathsNote) + QString::fromUtf8(kitNote) + QStringLiteral("Веди docs/express/PLAN.md."));
    const QByteArray ports = fileBytes(project.at(QStringLiteral(".trelk/express/ports.json")));
    const Json table = Json::parse(ports.toStdString());
    QStringList keys;
    for (auto it = table.begin(); it != table.end(); ++it) {
        keys << QString::fromStdString(it.key());
        QVERIFY(it.value().get<int>() >= 49152);
    }
    QCOMPARE(keys, (QStringList{"web", "api", "db", "admin", "extra"}));
    QVERIFY2(ports.startsWith("{\n  \"web\": "), ports.constData());
    // A second layout keeps the ports and writes the new prompt; no prompt gives an empty BUILD.md.
    QVERIFY(testenv::awaitVoid(ExpressPaths::layout(project.dir(), 2, Json::object(), false)));
    QCOMPARE(fileBytes(project.at(QStringLiteral(".trelk/express/ports.json"))), ports);
    QCOMPARE(fileBytes(project.at(QStringLiteral("docs/express/BUILD.md"))), QByteArray());
}

void TestExpressPaths::permissionsMerge()
{
    const FolderProject project;
    const QString file = project.at(QStringLiteral(".claude/settings.local.json"));
    QVERIFY(!ExpressPaths::permissionsGranted(project.dir()));

    // Without the grant only the deny list is merged, and nothing counts as granted.
    ExpressPaths::writePermissions(project.dir(), false);
    const Json denyOnly = Json::parse(fileBytes(file).toStdString());
    QVERIFY(!denyOnly["permissions"].contains("allow"));
    QCOMPARE(denyOnly["permissions"]["deny"].size(), std::size_t(9));
    QVERIFY(!ExpressPaths::permissionsGranted(project.dir()));

    project.write(QStringLiteral(".claude/settings.local.json"),
                  R"j({"model":"m","permissions":{"defaultMode":"x","deny":["Bash(rm:*)","Bash(sudo:*)",7],)j"
                  R"j("allow":["Bash(my:*)","Edit","Bash(my:*)"]},"env":{"A":"1"}})j");
    ExpressPaths::writePermissions(project.dir(), true);
    const QByteArray once = fileBytes(file);
    const Json merged = Json::parse(once.toStdString());
    QStringList keys;
    for (auto it = merged.begin(); it != merged.end(); ++it)
        keys << QString::fromStdString(it.key());
    QCOMPARE(keys, (QStringList{"model", "permissions", "env"}));
    QStringList permissionKeys;
    for (auto it = merged["permissions"].begin(); it != merged["permissions"].end(); ++it)
        permissionKeys << QString::fromStdString(it.key());
    QCOMPARE(permissionKeys, (QStringList{"defaultMode", "deny", "allow"}));
    const QStringList allow = json::stringList(merged["permissions"], "allow");
    QCOMPARE(allow.size(), 59);
    QCOMPARE(allow.mid(0, 4), (QStringList{"Bash(my:*)", "Edit", "Write", "Read"}));
    QCOMPARE(allow.mid(10, 4), (QStringList{"Bash(node:*)", "Bash(flutter:*)", "Bash(dart:*)", "Bash(cargo:*)"}));
    QCOMPARE(allow.last(), QStringLiteral("Bash(make:*)"));
    const QStringList deny = json::stringList(merged["permissions"], "deny");
    QCOMPARE(deny.mid(0, 4), (QStringList{"Bash(rm:*)", "Bash(sudo:*)", "7", "Bash(git push --force:*)"}));
    QCOMPARE(deny.size(), 11);
    QCOMPARE(json::string(merged["env"], "A"), QStringLiteral("1"));
    QVERIFY(once.startsWith("{\n  \"model\": \"m\",\n"));
    QVERIFY(ExpressPaths::permissionsGranted(project.dir()));

    ExpressPaths::writePermissions(project.dir(), true);
    QCOMPARE(fileBytes(file), once);
    // A grant later withheld leaves the user's file as it is; a lane adds its push ban.
    ExpressPaths::writePermissions(project.dir(), false, true);
    const QStringList laneDeny = json::stringList(Json::parse(fileBytes(file).toStdString())["permissions"], "deny");
    QCOMPARE(laneDeny.last(), QStringLiteral("Bash(git push:*)"));
    QCOMPARE(json::stringList(Json::parse(fileBytes(file).toStdString())["permissions"], "allow"), allow);

    // Every other entry is not enough.
    QStringList withoutCompose = allow;
    withoutCompose.removeAll(QStringLiteral("Bash(docker compose:*)"));
    Json partial = Json::object();
    partial["permissions"]["allow"] = Json::array();
    for (const QString &entry : withoutCompose)
        partial["permissions"]["allow"].push_back(entry.toStdString());
    project.write(QStringLiteral(".claude/settings.local.json"), json::dump(partial));
    QVERIFY(!ExpressPaths::permissionsGranted(project.dir()));

    // An empty file is no content of the user's.
    project.write(QStringLiteral(".claude/settings.local.json"), " \n");
    ExpressPaths::writePermissions(project.dir(), true);
    QVERIFY(ExpressPaths::permissionsGranted(project.dir()));
}

void TestExpressPaths::permissionsRefuse_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("link");
    QTest::newRow("not JSON") << QByteArray("{\"permissions\": {\"allow\": [\"Bash(my:*)\"],}\n// mine\n") << false;
    QTest::newRow("a list") << QByteArray("[\"Edit\"]") << false;
    QTest::newRow("permissions not an object") << QByteArray(R"({"permissions":["Edit"]})") << false;
    QTest::newRow("a link to a file outside") << QByteArray(R"j({"permissions":{"allow":["Bash(docker compose:*)"]}})j") << true;
}

void TestExpressPaths::permissionsRefuse()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, link);
    const FolderProject project;
    QTemporaryDir outside;
    const QString file = project.at(QStringLiteral(".claude/settings.local.json"));
    const QString target = link ? outside.filePath(QStringLiteral("shared.json")) : file;
    testfiles::writeFile(target, content);
    if (link) {
        QDir().mkpath(project.at(QStringLiteral(".claude")));
        QVERIFY(QFile::link(target, file));
    }
    QVERIFY_THROWS_EXCEPTION(PermissionFileError, ExpressPaths::writePermissions(project.dir(), true));
    QCOMPARE(fileBytes(target), content);
    QVERIFY(!ExpressPaths::permissionsGranted(project.dir()));
}

TRELK_TEST_MAIN(TestExpressPaths)
#include "test_express_paths.moc"
