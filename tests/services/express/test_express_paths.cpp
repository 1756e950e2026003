/*
 * Checks how express files are placed, read and written inside a project folder, from rewriting
 * old path words in task text to refusing links planted where a file belongs. Each project-based
 * test builds its own temporary project, puts files in it, calls ExpressPaths and compares the
 * returned text or the bytes left on disk. Table-driven tests take their cases from the slot with
 * the same name plus _data. The readers, writeStatus and writePermissions run through
 * testenv::offUi, while layout is started directly and awaited. Nothing is shared between tests,
 * so a case can be added without regard to order.
 */
#include "services/express/express_paths.h"
#include "core/files.h"
#include "core/worker.h"
#include "hostile_files.h"
#include "off_ui.h"
#include "test_env.h"
#include "test_files.h"
#include "ui_stall.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "express_preambles.h"

namespace {

// ExpressPaths may answer with the platform's separators, while QTemporaryDir and the expected
// values use forward slashes. Converting first lets one expected string serve on each platform;
// where the separator is already a slash the path is unchanged.
QString slashed(const QString &path) { return QDir::fromNativeSeparators(path); }


// A file that can't be opened and a file with no content both give an empty array, so a comparison
// with QByteArray() holds for either.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A project folder, in the docs layout when asked.
struct FolderProject {
    // QTemporaryDir deletes the folder when the struct goes out of scope, so a project must
    // outlive the calls that work in it. It also can't be copied, which makes FolderProject
    // non-copyable.
    QTemporaryDir temp;
    explicit FolderProject(bool docs = false)
    {
        // The marker file alone switches the project to the docs layout: places() builds a project
        // with nothing else in it and expects usesDocs to be true.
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

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot ending in _data is not a test itself; it fills the table, and its partner then runs once
// per row.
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
    void hostileReads_data();
    void hostileReads();
    void writersRefuseLinks_data();
    void writersRefuseLinks();
};

// Both columns are JSON text, and the result is compared as a dump. The expected text must
// therefore be in compact form with its keys in the order of the input, or a row fails over
// spacing alone.
void TestExpressPaths::fixTask_data()
{
    QTest::addColumn<QByteArray>("task");
    QTest::addColumn<QByteArray>("expected");

    // The old word .express becomes .trelk/express only where it stands alone. Here a blank comes
    // before it and a slash after it, so the rest of the path, /PLAN.md, is carried over
    // untouched.
    QTest::newRow("prompt word after blank")
        << QByteArray(R"j({"prompt":"Read .express/PLAN.md now"})j")
        << QByteArray(R"j({"prompt":"Read .trelk/express/PLAN.md now"})j");
    QTest::newRow("word at start and end, several")
        << QByteArray(R"j({"prompt":".express and .express"})j")
        << QByteArray(R"j({"prompt":".trelk/express and .trelk/express"})j");
    // A letter, digit, underscore, dash or dot directly before the word makes it part of another
    // name. The double dot matters: in "..express" the second dot begins the word, but the first
    // one blocks the match.
    QTest::newRow("part of a longer name stays")
        << QByteArray(R"j({"prompt":"a.express x.express _.express -.express ..express 1.express"})j")
        << QByteArray(R"j({"prompt":"a.express x.express _.express -.express ..express 1.express"})j");
    QTest::newRow("followed by word character or dash stays")
        << QByteArray(R"j({"prompt":".expressive .express_x .express-y .express9"})j")
        << QByteArray(R"j({"prompt":".expressive .express_x .express-y .express9"})j");
    // The two sides differ: a dot before the word blocks the rewrite, a dot after it does not, so
    // "(.express.)" becomes "(.trelk/express.)". The row also shows that loop and lane_prompt are
    // rewritten like prompt.
    QTest::newRow("followed by dot or slash is rewritten")
        << QByteArray(R"j({"loop":"(.express.)","lane_prompt":"`.express/`"})j")
        << QByteArray(R"j({"loop":"(.trelk/express.)","lane_prompt":"`.trelk/express/`"})j");
    QTest::newRow("case sensitive")
        << QByteArray(R"j({"prompt":".Express"})j") << QByteArray(R"j({"prompt":".Express"})j");
    // Only string values under the known text keys are rewritten. The number under prompt and the
    // null under loop pass through as they are, and note is not a text key, so its .express stays.
    QTest::newRow("non-text prompt and other keys copied")
        << QByteArray(R"j({"id":7,"prompt":5,"loop":null,"note":".express"})j")
        << QByteArray(R"j({"id":7,"prompt":5,"loop":null,"note":".express"})j");
    // In files the keys are paths, so the old folder counts only as the first segment:
    // "src/.express/q" and ".expressx/z" stay. A leading "./" is dropped on the way, turning
    // "./.express/x/y.json" into ".trelk/express/x/y.json".
    QTest::newRow("file keys rewritten, values and order kept")
        << QByteArray(R"j({"files":{".express/PLAN.md":"a","./.express/x/y.json":{"k":1},"docs/a.md":"c",".expressx/z":"d","src/.express/q":"e"}})j")
        << QByteArray(R"j({"files":{".trelk/express/PLAN.md":"a",".trelk/express/x/y.json":{"k":1},"docs/a.md":"c",".expressx/z":"d","src/.express/q":"e"}})j");
    // When files is a list its strings are not treated as paths, yet the prompt beside it is still
    // rewritten. An odd shape in one key does not stop work on the others.
    QTest::newRow("files not a map stays")
        << QByteArray(R"j({"files":[".express/a"],"prompt":".express"})j")
        << QByteArray(R"j({"files":[".express/a"],"prompt":".trelk/express"})j");
    // The Cyrillic text must come back as the same UTF-8 bytes, neither escaped nor cut, and the
    // full stop after .json stays in place.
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
    // The copy is taken before the call, so a change made in place would show as a difference
    // between the two dumps. A null task is also accepted and comes back as null, not as an empty
    // object.
    const Json before = task;
    (void)ExpressPaths::fixTask(task);
    QCOMPARE(QByteArray::fromStdString(task.dump()), QByteArray::fromStdString(before.dump()));
    QCOMPARE(QByteArray::fromStdString(ExpressPaths::fixTask(Json()).dump()), QByteArray("null"));
}

// The expected value is the path relative to the project. In the plain layout everything goes to
// .trelk/express; in the docs layout documents go to docs/express and state files stay behind.
void TestExpressPaths::places_data()
{
    QTest::addColumn<bool>("docs");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("gitPath");
    QTest::newRow("plan, plain layout") << false << "PLAN.md" << ".trelk/express/PLAN.md";
    QTest::newRow("evidence, plain layout") << false << "evidence/a.png" << ".trelk/express/evidence/a.png";
    QTest::newRow("plan, docs layout") << true << "PLAN.md" << "docs/express/PLAN.md";
    QTest::newRow("evidence file") << true << "evidence/shot.png" << "docs/express/evidence/shot.png";
    // A .json file normally counts as state, but below changes it is a document. The folder
    // decides here, not the extension; compare run.json further down.
    QTest::newRow("json under changes") << true << "changes/7.json" << "docs/express/changes/7.json";
    // The extension is matched without regard to case, so Brief.PDF is a document just as
    // Brief.pdf would be.
    QTest::newRow("PDF in capitals") << true << "Brief.PDF" << "docs/express/Brief.PDF";
    QTest::newRow("docx and xls") << true << "a/b.docx" << "docs/express/a/b.docx";
    QTest::newRow("run.json is state") << true << "run.json" << ".trelk/express/run.json";
    QTest::newRow("status.json is state") << true << "status.json" << ".trelk/express/status.json";
    // evidence is only special at the very start of the name. In x/evidence/a.json the first
    // segment is x, and .json is no document extension, so the file stays with the state files.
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
    // The full path has to be the project folder plus gitPath. If the two functions chose places
    // separately, a file could be written in one folder and named in git by another.
    QCOMPARE(slashed(ExpressPaths::path(project.dir(), name)), project.dir() + QLatin1Char('/') + gitPath);
}

void TestExpressPaths::existingFallsBack()
{
    // An empty project folder is a valid argument: it counts as the plain layout and still gives a
    // relative path.
    QVERIFY(!ExpressPaths::usesDocs(QString()));
    QCOMPARE(ExpressPaths::gitPath(QString(), QStringLiteral("PLAN.md")), QStringLiteral(".trelk/express/PLAN.md"));
    const FolderProject project(true);
    const auto existing = [&](const char *name) { return slashed(ExpressPaths::existing(project.dir(), QString::fromLatin1(name))); };
    // With no file anywhere, existing returns the place where the file belongs, not an empty
    // string. The writes that follow add copies from the least to the most preferred place, and
    // the answer must move each time.
    QCOMPARE(existing("status.json"), project.at(QStringLiteral(".trelk/express/status.json")));
    project.write(QStringLiteral(".express/status.json"), "{}");
    // Only the legacy copy exists now, so it is returned. Once .trelk/express/status.json is
    // written as well, that copy wins although the legacy one is still there.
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
    // mkpath has made a folder called PLAN.md in .trelk/express. A plain existence check would
    // return it; here it is passed over, and since no real file exists the answer is the preferred
    // docs/express place.
    QCOMPARE(existing("PLAN.md"), project.at(QStringLiteral("docs/express/PLAN.md")));
}

void TestExpressPaths::taskText_data()
{
    QTest::addColumn<bool>("docs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain layout: only the legacy word")
        << false << "Read .express/PLAN.md." << "Read .trelk/express/PLAN.md.";
    // Two rewrites meet in this text: .express/REPORT.md first has to be seen as the express
    // folder and then as a document that lives in docs/express. The trailing dots belong to the
    // sentence, so they must not be taken into the file name.
    QTest::newRow("sentence end stays a full stop")
        << true << "Веди .trelk/express/PLAN.md. Потом .express/REPORT.md..."
        << "Веди docs/express/PLAN.md. Потом docs/express/REPORT.md...";
    // Moving these references would send the reader to docs/express, where state files are not
    // kept. The rule is the same one places() checks for gitPath.
    QTest::newRow("state files stay")
        << true << "`.trelk/express/status.json` and .trelk/express/run.json"
        << "`.trelk/express/status.json` and .trelk/express/run.json";
    // A closing bracket, quote, semicolon or angle bracket ends the path. The JSON file moves
    // because it is under changes, just as in places_data().
    QTest::newRow("document folders with a rest")
        << true << "(.trelk/express/evidence/shots/1.png), \".trelk/express/changes/a.json\"; <.trelk/express/lanes/a/LANE.md>"
        << "(docs/express/evidence/shots/1.png), \"docs/express/changes/a.json\"; <docs/express/lanes/a/LANE.md>";
    // With no file name after the folder there is nothing to classify as document or state, so
    // both forms, with and without the closing slash, are left alone.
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
    // An empty prompt gets no notes even when both the docs layout and pinning ask for them.
    // layoutFiles() relies on this when it expects an empty BUILD.md.
    QTest::newRow("empty prompt stays empty") << true << true << QString() << QString();
    QTest::newRow("plain, not pinned") << false << false << "Строй .express/PLAN.md" << "Строй .trelk/express/PLAN.md";
    QTest::newRow("plain, pinned") << false << true << "Go" << QString::fromUtf8(kitNote) + "Go";
    // The order is fixed: the paths note, then the kit note, then the prompt, already rewritten
    // for the docs layout. The notes come from the shared header, so rewording them there needs no
    // change here.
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
    // Without a project folder each reader gives its fallback: an empty object for the status, an
    // empty string for the plan and the revision.
    QCOMPARE(json::dump(testenv::offUi([&] { return ExpressPaths::readStatus(QString()); })), QByteArray("{}"));
    QCOMPARE(testenv::offUi([&] { return ExpressPaths::readPlan(QString()); }), QString());
    QCOMPARE(testenv::offUi([&] { return ExpressPaths::taskRevision(QString(), QString()); }), QString());
    const FolderProject project;
    QCOMPARE(json::dump(testenv::offUi([&] { return ExpressPaths::readStatus(project.dir()); })), QByteArray("{}"));
    // JSON cut off halfway, valid JSON that is not an object, and an empty file all end in the
    // same empty object, so a caller never has to handle a half-written status.
    for (const QByteArray &broken : {QByteArray("{\"state\": \"buil"), QByteArray("[1]"), QByteArray("")}) {
        project.write(QStringLiteral(".express/status.json"), broken);
        QCOMPARE(json::dump(testenv::offUi([&] { return ExpressPaths::readStatus(project.dir()); })), QByteArray("{}"));
    }
    project.write(QStringLiteral(".express/status.json"), R"({"state":"building","done":2})");
    QCOMPARE(json::string(testenv::offUi([&] { return ExpressPaths::readStatus(project.dir()); }), "state"), QStringLiteral("building"));

    // The plan is returned with its \r\n line ends intact; a text-mode read would turn them into
    // \n on some platforms.
    project.write(QStringLiteral(".express/PLAN.md"), "## Версия 1\r\n- [ ] a\r\n");
    QCOMPARE(testenv::offUi([&] { return ExpressPaths::readPlan(project.dir()); }), QStringLiteral("## Версия 1\r\n- [ ] a\r\n"));
    // Bytes that are not valid UTF-8 give an empty plan. The readable copy in .express is still
    // there but isn't used: the place is chosen by which file exists, before its content is looked
    // at.
    project.write(QStringLiteral(".trelk/express/PLAN.md"), "bad \xff\xfe bytes");
    QCOMPARE(testenv::offUi([&] { return ExpressPaths::readPlan(project.dir()); }), QString());

    // With no BUILD.md and no revision given the answer is empty; a revision passed in is returned
    // as it is.
    QCOMPARE(testenv::offUi([&] { return ExpressPaths::taskRevision(project.dir(), QString()); }), QString());
    QCOMPARE(testenv::offUi([&] { return ExpressPaths::taskRevision(project.dir(), QStringLiteral("r7")); }), QStringLiteral("r7"));
    // Without a given revision the answer is the SHA-256 of BUILD.md in lower-case hex, here the
    // hash of the three bytes "abc". A different text therefore gives a different revision.
    project.write(QStringLiteral(".trelk/express/BUILD.md"), "abc");
    QCOMPARE(testenv::offUi([&] { return ExpressPaths::taskRevision(project.dir(), QString()); }),
             QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// layoutStatus() calls layout with version 4, and the rows are built around that number. A status
// is reset to planning when it has a different numeric version or is already done; otherwise its
// bytes must stay as they were.
void TestExpressPaths::layoutStatus_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QByteArray planning = R"({"version":4,"state":"planning","done":0,"total":0,"current":"","note":""})";
    QTest::newRow("another version") << QByteArray(R"({"version":3,"state":"building","done":5})") << planning;
    QTest::newRow("another version as a float") << QByteArray(R"({"version":3.5,"state":"blocked"})") << planning;
    // The version matches, but a finished status is still reset, so a new layout does not start
    // out as done.
    QTest::newRow("done") << QByteArray(R"({"version":4,"state":"done"})") << planning;
    QTest::newRow("same version, blocked, kept")
        << QByteArray(R"({"version":4,"state":"blocked","note":"n"})") << QByteArray(R"({"version":4,"state":"blocked","note":"n"})");
    // 4.0 equals 4 as a number, so the file is kept. Expecting "4.0" in the bytes also shows that
    // it was not parsed and written back.
    QTest::newRow("same version as a float, kept") << QByteArray(R"({"version":4.0})") << QByteArray(R"({"version":4.0})");
    // The version is a string, not a number, so it is no evidence of another version and the
    // status is left alone, even though its text reads 3.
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
    // An empty column means that no status file is planted, which is the case where layout must
    // not create one.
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
    // The last argument pins the kit, so together with the docs marker both notes are expected in
    // front of the prompt. BUILD.md is a document and so lands in docs/express, while ports.json
    // goes to .trelk/express.
    QVERIFY(testenv::awaitVoid(ExpressPaths::layout(project.dir(), 2, task, true)));
    QCOMPARE(QString::fromUtf8(fileBytes(project.at(QStringLiteral("docs/express/BUILD.md")))),
             QString::fromUtf8(pathsNote) + QString::fromUtf8(kitNote) + QStringLiteral("Веди docs/express/PLAN.md."));
    const QByteArray ports = fileBytes(project.at(QStringLiteral(".trelk/express/ports.json")));
    const Json table = Json::parse(ports.toStdString());
    QStringList keys;
    for (auto it = table.begin(); it != table.end(); ++it) {
        keys << QString::fromStdString(it.key());
        // The ports are picked at layout time, so only their lower bound is checked, not their
        // values. The get<int>() call throws when a value is not a number.
        QVERIFY(it.value().get<int>() >= 49152);
    }
    // The names are compared as an ordered list, which works because the JSON type keeps keys in
    // the order they were inserted.
    QCOMPARE(keys, (QStringList{"web", "api", "db", "admin", "extra"}));
    QVERIFY2(ports.startsWith("{\n  \"web\": "), ports.constData());
    // A second layout keeps the ports and writes the new prompt; no prompt gives an empty BUILD.md.
    QVERIFY(testenv::awaitVoid(ExpressPaths::layout(project.dir(), 2, Json::object(), false)));
    // The ports are compared byte for byte: other programs may already be using them, so a
    // repeated layout must not choose again.
    QCOMPARE(fileBytes(project.at(QStringLiteral(".trelk/express/ports.json"))), ports);
    QCOMPARE(fileBytes(project.at(QStringLiteral("docs/express/BUILD.md"))), QByteArray());
}

void TestExpressPaths::permissionsMerge()
{
    const FolderProject project;
    const QString file = project.at(QStringLiteral(".claude/settings.local.json"));
    // No settings file yet, which counts as not granted and is no error.
    QVERIFY(!testenv::offUi([&] { return ExpressPaths::permissionsGranted(project.dir()); }));

    // Without the grant only the deny list is merged, and nothing counts as granted.
    testenv::offUi([&] { ExpressPaths::writePermissions(project.dir(), false); return true; });
    const Json denyOnly = Json::parse(fileBytes(file).toStdString());
    QVERIFY(!denyOnly["permissions"].contains("allow"));
    QCOMPARE(denyOnly["permissions"]["deny"].size(), std::size_t(9));
    QVERIFY(!testenv::offUi([&] { return ExpressPaths::permissionsGranted(project.dir()); }));

    // The user's file has an entry listed twice, a number among the strings, deny before allow,
    // and keys of its own around permissions. The merge has to keep the order and the foreign
    // keys.
    project.write(QStringLiteral(".claude/settings.local.json"),
                  R"j({"model":"m","permissions":{"defaultMode":"x","deny":["Bash(rm:*)","Bash(sudo:*)",7],)j"
                  R"j("allow":["Bash(my:*)","Edit","Bash(my:*)"]},"env":{"A":"1"}})j");
    testenv::offUi([&] { ExpressPaths::writePermissions(project.dir(), true); return true; });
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
    // The user's three entries hold two different ones, which come first; the other 57 are added
    // after them. Edit is already present and is not added again, so Write follows it directly.
    QCOMPARE(allow.size(), 59);
    QCOMPARE(allow.mid(0, 4), (QStringList{"Bash(my:*)", "Edit", "Write", "Read"}));
    QCOMPARE(allow.mid(10, 4), (QStringList{"Bash(node:*)", "Bash(flutter:*)", "Bash(dart:*)", "Bash(cargo:*)"}));
    QCOMPARE(allow.last(), QStringLiteral("Bash(make:*)"));
    const QStringList deny = json::stringList(merged["permissions"], "deny");
    QCOMPARE(deny.mid(0, 4), (QStringList{"Bash(rm:*)", "Bash(sudo:*)", "7", "Bash(git push --force:*)"}));
    // The user's three entries and the program's nine have one in common, so 3 + 9 - 1 = 11. The
    // number 7 is kept and reads back as the text "7".
    QCOMPARE(deny.size(), 11);
    QCOMPARE(json::string(merged["env"], "A"), QStringLiteral("1"));
    QVERIFY(once.startsWith("{\n  \"model\": \"m\",\n"));
    QVERIFY(testenv::offUi([&] { return ExpressPaths::permissionsGranted(project.dir()); }));

    // Writing the same grant again must not change a byte, or repeated runs would keep adding
    // entries to the user's file.
    testenv::offUi([&] { ExpressPaths::writePermissions(project.dir(), true); return true; });
    QCOMPARE(fileBytes(file), once);
    // A grant later withheld leaves the user's file as it is; a lane adds its push ban.
    testenv::offUi([&] { ExpressPaths::writePermissions(project.dir(), false, true); return true; });
    const QStringList laneDeny = json::stringList(Json::parse(fileBytes(file).toStdString())["permissions"], "deny");
    QCOMPARE(laneDeny.last(), QStringLiteral("Bash(git push:*)"));
    QCOMPARE(json::stringList(Json::parse(fileBytes(file).toStdString())["permissions"], "allow"), allow);

    // Every other entry is not enough.
    QStringList withoutCompose = allow;
    // This removes a single entry and keeps the other 58, so the check can't settle for a long
    // allow list or for most of the entries being there.
    withoutCompose.removeAll(QStringLiteral("Bash(docker compose:*)"));
    Json partial = Json::object();
    partial["permissions"]["allow"] = Json::array();
    for (const QString &entry : withoutCompose)
        partial["permissions"]["allow"].push_back(entry.toStdString());
    project.write(QStringLiteral(".claude/settings.local.json"), json::dump(partial));
    QVERIFY(!testenv::offUi([&] { return ExpressPaths::permissionsGranted(project.dir()); }));

    // An empty file is no content of the user's.
    project.write(QStringLiteral(".claude/settings.local.json"), " \n");
    testenv::offUi([&] { ExpressPaths::writePermissions(project.dir(), true); return true; });
    QVERIFY(testenv::offUi([&] { return ExpressPaths::permissionsGranted(project.dir()); }));
}

void TestExpressPaths::permissionsRefuse_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("link");
    // The trailing comma and the // comment are a person's edits that strict JSON rejects.
    // Rewriting the file would lose them, so the write has to fail instead.
    QTest::newRow("not JSON") << QByteArray("{\"permissions\": {\"allow\": [\"Bash(my:*)\"],}\n// mine\n") << false;
    QTest::newRow("a list") << QByteArray("[\"Edit\"]") << false;
    QTest::newRow("permissions not an object") << QByteArray(R"({"permissions":["Edit"]})") << false;
    // The content is well formed and could be merged, so the refusal here comes from the link
    // alone.
    QTest::newRow("a link to a file outside") << QByteArray(R"j({"permissions":{"allow":["Bash(docker compose:*)"]}})j") << true;
}

void TestExpressPaths::permissionsRefuse()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, link);
    const FolderProject project;
    QTemporaryDir outside;
    const QString file = project.at(QStringLiteral(".claude/settings.local.json"));
    // target is where the bytes really are: the outside file for a link, the settings file itself
    // otherwise. The later comparison thus covers both cases.
    const QString target = link ? outside.filePath(QStringLiteral("shared.json")) : file;
    testfiles::writeFile(target, content);
    if (link) {
        // In the link case writeFile has only touched the outside folder, so .claude has to be
        // made before a link can be placed in it.
        QDir().mkpath(project.at(QStringLiteral(".claude")));
        QVERIFY(QFile::link(target, file));
    }
    // The exception is thrown inside the offUi call and has to reach this thread with its type
    // intact. The bytes are compared afterwards, because a writer that empties the file before it
    // fails would still throw.
    QVERIFY_THROWS_EXCEPTION(PermissionFileError, testenv::offUi([&] { ExpressPaths::writePermissions(project.dir(), true); return true; }));
    QCOMPARE(fileBytes(target), content);
    QVERIFY(!testenv::offUi([&] { return ExpressPaths::permissionsGranted(project.dir()); }));
}

// The agent's files as another program may leave them: each reader gives its fallback at once, from a
// worker, the UI thread keeps turning and nothing outside the folder is read.
void TestExpressPaths::hostileReads_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<int>("shape");
    // Each reader is paired with the file it opens and the size cap for that file. The cap comes
    // from files::capOf, so the planted files follow along when a limit is changed.
    const QList<std::tuple<const char *, const char *, files::Cap>> readers{
        {"status", ".trelk/express/status.json", files::Cap::status},
        {"plan", ".trelk/express/PLAN.md", files::Cap::plan},
        {"revision", ".trelk/express/BUILD.md", files::Cap::plan},
        {"permissions", ".claude/settings.local.json", files::Cap::settings}};
    // Each reader meets each shape, and the row name holds both, so a failure names the pair. The
    // shape travels as an int and is cast back in hostileReads().
    for (const auto &[reader, file, cap] : readers)
        for (const hostile::Shape shape : hostile::allShapes())
            QTest::addRow("%s, %s", reader, hostile::nameOf(shape))
                << QString::fromLatin1(reader) << QString::fromLatin1(file) << files::capOf(cap) << int(shape);
}

void TestExpressPaths::hostileReads()
{
    QFETCH(QString, reader);
    QFETCH(QString, file);
    QFETCH(qint64, cap);
    QFETCH(int, shape);
    const FolderProject project;
    // The planted shape is held in a named local, so it lives until the read is over and the
    // checks have run.
    const hostile::Planted planted = hostile::plant(hostile::Shape(shape), project.at(file), cap);
    const QString dir = project.dir();
    // The meter is created before the read starts, so a stall at the very beginning is measured
    // too.
    UiStallMeter meter;
    QElapsedTimer clock;
    clock.start();
    // The lambda takes copies because it runs away from this thread. All four readers are brought
    // to a string, with the permission check giving "granted" or nothing, so one comparison below
    // serves them all.
    const QString read = testenv::offUi([reader, dir]() -> QString {
        if (reader == QLatin1String("status"))
            return QString::fromUtf8(json::dump(ExpressPaths::readStatus(dir)));
        if (reader == QLatin1String("plan"))
            return ExpressPaths::readPlan(dir);
        if (reader == QLatin1String("revision"))
            return ExpressPaths::taskRevision(dir, QString());
        return ExpressPaths::permissionsGranted(dir) ? QStringLiteral("granted") : QString();
    });
    // This bound catches a reader that waits on a file which never delivers or never ends. The
    // next check is separate: a read can finish in time and still have blocked the UI thread.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(meter.longest() < stallBound(200), qPrintable(QString::number(meter.longest())));
    QVERIFY(!read.contains(QStringLiteral("outside the folder")));
    // A file that grows may be read whole before it passes the cap; its text is still no JSON or plan of note.
    if (hostile::Shape(shape) != hostile::Shape::growing)
        QCOMPARE(read, reader == QLatin1String("status") ? QStringLiteral("{}") : QString());
    else
        QVERIFY(read.size() <= cap);
}

// The program's own writes never go through a link in place of their file or of its folder: the
// outside file or folder stays as it was.
void TestExpressPaths::writersRefuseLinks_data()
{
    // linked is the path that is replaced by a link, and folderLink says whether it stands for a
    // folder or a file. The link may also sit higher up: with .trelk linked, the express folder
    // below it would be created outside.
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("linked");
    QTest::addColumn<bool>("folderLink");
    QTest::newRow("status, its file") << QStringLiteral("status") << QStringLiteral(".trelk/express/status.json") << false;
    QTest::newRow("status, its folder") << QStringLiteral("status") << QStringLiteral(".trelk/express") << true;
    QTest::newRow("layout, BUILD.md") << QStringLiteral("layout") << QStringLiteral(".trelk/express/BUILD.md") << false;
    QTest::newRow("layout, ports.json") << QStringLiteral("layout") << QStringLiteral(".trelk/express/ports.json") << false;
    QTest::newRow("layout, its folder") << QStringLiteral("layout") << QStringLiteral(".trelk/express") << true;
    QTest::newRow("permissions, its folder") << QStringLiteral("permissions") << QStringLiteral(".claude") << true;
    QTest::newRow("status, a linked .trelk") << QStringLiteral("status") << QStringLiteral(".trelk") << true;
    QTest::newRow("layout, a linked .trelk") << QStringLiteral("layout") << QStringLiteral(".trelk") << true;
}

void TestExpressPaths::writersRefuseLinks()
{
    QFETCH(QString, writer);
    QFETCH(QString, linked);
    QFETCH(bool, folderLink);
    const FolderProject project;
    const QString place = project.at(linked);
    QString outsideFolder;
    QString outsideFile;
    if (folderLink) {
        outsideFolder = hostile::plantFolderLink(place);
    } else {
        // A link needs its parent folder to exist, and in a fresh project it does not.
        QVERIFY(QDir().mkpath(QFileInfo(place).absolutePath()));
        outsideFile = hostile::outsideTarget(QFileInfo(place).absolutePath());
        QVERIFY(QFile::link(outsideFile, place));
    }
    const QString dir = project.dir();
    // The prompt is not empty, so layout has real text for BUILD.md and a write through the link
    // would change the outside file.
    const Json task = Json::parse(R"({"prompt":"Задание"})");
    // Only AppError counts as a refusal; another exception type leaves the test and fails it. When
    // nothing is thrown, the checks after the block decide.
    try {
        if (writer == QLatin1String("status"))
            testenv::offUi([dir] { ExpressPaths::writeStatus(dir, Json::parse(R"({"state":"building"})")); return true; });
        else if (writer == QLatin1String("permissions"))
            testenv::offUi([dir] { ExpressPaths::writePermissions(dir, true); return true; });
        else
            QVERIFY(testenv::awaitVoid(ExpressPaths::layout(dir, 1, task, false), 30000));
    } catch (const AppError &) {
        // Refusing is one right answer; writing through the link is the wrong one.
    }
    if (folderLink) {
        // Hidden entries are listed too, so a dot file or a leftover temporary file in the outside
        // folder also fails the test.
        QCOMPARE(QDir(outsideFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    } else {
        QCOMPARE(fileBytes(outsideFile), QByteArray("outside the folder\n"));
        // Two outcomes are accepted: the link was replaced by a regular file, or it still points
        // to the same outside file. A link that now leads elsewhere is a failure.
        QVERIFY(!QFileInfo(place).isSymLink() || QFileInfo(place).symLinkTarget() == outsideFile);
    }
}

// The .moc file is included after the class because a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same translation unit.
TRELK_TEST_MAIN(TestExpressPaths)
#include "test_express_paths.moc"
