/*
 * Exercises the merging, planning and naming rules of ProjectLayout on real temporary folders.
 * Trees are written as short strings: build() puts them on disk, the call under test runs through
 * testenv::offUi, and contents() reads the result back in the same notation. Merge tests compare a
 * MoveReport's counters with the files that are left; plan tests compare the list of MoveStep
 * values that apply() can then carry out. The rename hook outlives a single test, so it has to be
 * removed after each one.
 */
#include "services/projects/project_layout.h"

#include "core/worker.h"
#include "off_ui.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <stdexcept>
#include <type_traits>

#include <filesystem>

namespace {


// Parent folders come first because QFile::open does not create them. A failed QVERIFY returns
// from this helper only: the test is marked as failed, but its body carries on.
void writeEntry(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The marker keeps a file that cannot be opened apart from an empty one, so a failed comparison
// shows which of the two it was.
QByteArray readEntry(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// "a=x" makes file a with content x; "d/" makes folder d.
void build(const QString &root, const QStringList &entries)
{
    // Runs even for an empty list, so build(to, {}) gives an existing empty folder, which merge()
    // may treat differently from a missing one.
    QDir().mkpath(root);
    for (const QString &entry : entries) {
        // A file's name ends at the first '=' and the rest is content: "a=b=c" gives file a with
        // "b=c". That lets JSON or further equals signs stand in the content.
        if (entry.endsWith(QLatin1Char('/')))
            QDir().mkpath(root + QLatin1Char('/') + entry);
        else
            writeEntry(root + QLatin1Char('/') + entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1).toUtf8());
    }
}

// Every file under root as "relative=content", sorted.
QStringList contents(const QString &root)
{
    // Recurses into folders and prefixes each inner line with the folder name. An empty folder
    // adds no line, so leftovers of that kind have to be checked with QFileInfo::exists.
    QStringList out;
    QDir dir(root);
    // Hidden is needed to see .trelk on Unix, and System to see links whose target is gone.
    // Without NoDotAndDotDot the recursion would not end.
    const auto infos = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo &info : infos) {
        // Tested before isDir(), which follows links and would descend into the target. Only the
        // last part of the target is printed, since the temporary root differs from run to run:
        // "link->elsewhere".
        if (info.isSymLink())
            out << info.fileName() + QStringLiteral("->") + QFileInfo(info.symLinkTarget()).fileName();
        else if (info.isDir())
            for (const QString &inner : contents(info.filePath()))
                out << info.fileName() + QLatin1Char('/') + inner;
        else
            out << info.fileName() + QLatin1Char('=') + QString::fromUtf8(readEntry(info.filePath()));
    }
    return out;
}

} // namespace

class TestProjectLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, failed ones included, so a
    // rename hook cannot leak into the next test when a check returns early.
    void cleanup() { ProjectLayout::hooks().rename.remove(); }

    // The rows share one rule: a target file keeps its name and bytes, and a differing source file
    // takes a free suffixed name beside it. The exception is a top-level index.json with combine
    // on, where both sides are joined.
    void mergeRules_data()
    {
        QTest::addColumn<QStringList>("source");
        QTest::addColumn<QStringList>("target");
        QTest::addColumn<bool>("combine");
        QTest::addColumn<QList<int>>("counts"); // moved, copied, duplicates
        QTest::addColumn<QStringList>("asideNames");
        QTest::addColumn<QStringList>("after");

        QTest::newRow("free target") << QStringList{"a=x"} << QStringList{"b=y"} << false << QList<int>{1, 0, 0}
                                     << QStringList{} << QStringList{"a=x", "b=y"};
        // The source copy is dropped and counted as a duplicate, so moved stays 0.
        QTest::newRow("equal bytes") << QStringList{"a=x"} << QStringList{"a=x"} << false << QList<int>{0, 0, 1}
                                     << QStringList{} << QStringList{"a=x"};
        // A file that is set aside still counts as moved: counts holds 1 and asideNames holds its
        // new name.
        QTest::newRow("different bytes") << QStringList{"a=x"} << QStringList{"a=y"} << false << QList<int>{1, 0, 0}
                                         << QStringList{"a.old"} << QStringList{"a=y", "a.old=x"};
        // a.old already holds z, so the search goes on to a.old2 and leaves z alone.
        QTest::newRow(".old taken") << QStringList{"a=x"} << QStringList{"a=y", "a.old=z"} << false
                                    << QList<int>{1, 0, 0} << QStringList{"a.old2"}
                                    << QStringList{"a=y", "a.old=z", "a.old2=x"};
        // A joined index counts as copied, not moved. The expected text also fixes the output
        // form: sorted keys and an indent of one space.
        QTest::newRow("index combined") << QStringList{R"(index.json={"a":1})"} << QStringList{R"(index.json={"b":2})"}
                                        << true << QList<int>{0, 1, 0} << QStringList{}
                                        << QStringList{"index.json={\n \"a\": 1,\n \"b\": 2\n}"};
        // Text that does not parse cannot be joined. The target stays byte for byte as it was, and
        // the broken source survives under the suffix instead of being lost.
        QTest::newRow("corrupt index set aside")
            << QStringList{"index.json={broken"} << QStringList{R"(index.json={"b":2})"} << true << QList<int>{1, 0, 0}
            << QStringList{"index.json.old"} << QStringList{R"(index.json={"b":2})", "index.json.old={broken"};
        QTest::newRow("index without combining")
            << QStringList{R"(index.json={"a":1})"} << QStringList{R"(index.json={"b":2})"} << false
            << QList<int>{1, 0, 0} << QStringList{"index.json.old"}
            << QStringList{R"(index.json={"b":2})", R"(index.json.old={"a":1})"};
        // Combining applies to index.json directly under the merge root; in sub/ the same name is
        // an ordinary conflict.
        QTest::newRow("deeper index not combined")
            << QStringList{R"(sub/index.json={"a":1})"} << QStringList{R"(sub/index.json={"b":2})"} << true
            << QList<int>{1, 0, 0} << QStringList{"sub/index.json.old"}
            << QStringList{R"(sub/index.json={"b":2})", R"(sub/index.json.old={"a":1})"};
        // Both sides have d, so it is entered instead of being set aside. The count of 2 is one
        // move for d/b and one for d/e, which the target lacks.
        QTest::newRow("folder into folder") << QStringList{"d/b=1", "d/e/c=2"} << QStringList{"d/a=0"} << false
                                            << QList<int>{2, 0, 0} << QStringList{}
                                            << QStringList{"d/a=0", "d/b=1", "d/e/c=2"};
        // A file cannot be merged into a folder, so a clash of types is settled like different
        // bytes: the source goes to d.old.
        QTest::newRow("file against folder") << QStringList{"d=file"} << QStringList{"d/a=0"} << false
                                             << QList<int>{1, 0, 0} << QStringList{"d.old"}
                                             << QStringList{"d/a=0", "d.old=file"};
    }

    void mergeRules()
    {
        QFETCH(QStringList, source);
        QFETCH(QStringList, target);
        QFETCH(bool, combine);
        QFETCH(QList<int>, counts);
        QFETCH(QStringList, asideNames);
        QFETCH(QStringList, after);

        QTemporaryDir tmp;
        const QString from = tmp.filePath("from");
        const QString to = tmp.filePath("to");
        build(from, source);
        build(to, target);
        MoveReport report;
        // merge() adds its results to the report passed in, and the checks below read that report,
        // not the return value.
        testenv::offUi([&] { return ProjectLayout::merge(from, to, report, combine); });

        QCOMPARE((QList<int>{report.moved, report.copied, report.duplicates}), counts);
        QStringList aside;
        // Set-aside entries are full paths in the target; made relative, they can be compared with
        // the row's fixed names.
        for (const QString &path : report.setAside)
            aside << QDir(to).relativeFilePath(path);
        QCOMPARE(aside, asideNames);
        QCOMPARE(contents(to), after);
        // The text states the expected rule, not the failure. It holds for conflicts too, because
        // files that clash leave the source as well.
        QVERIFY2(!QFileInfo::exists(from), "emptied source folder is dropped");
        QVERIFY(report.errors.isEmpty());
    }

    // Three files arrive but moved is 1: with no target to merge into, the whole folder goes over
    // in a single rename. The parent "deep" does not exist either, so merge() has to create it
    // first.
    void mergeIntoMissingTargetRenamesOnce()
    {
        QTemporaryDir tmp;
        build(tmp.filePath("from"), {"a=1", "b/c=2", "b/d=3"});
        MoveReport report;
        testenv::offUi([&] { return ProjectLayout::merge(tmp.filePath("from"), tmp.filePath("deep/to"), report); });
        QCOMPARE(report.moved, 1);
        QCOMPARE(contents(tmp.filePath("deep/to")), (QStringList{"a=1", "b/c=2", "b/d=3"}));
    }

    // Conflicts are settled key by key at each depth, not for the file as a whole. Here x stays 2
    // and a.wav stays "dst" from the target, while doc1 and b.wav, known only to the source, are
    // added.
    void combineKeepsTargetOnConflict()
    {
        QTemporaryDir tmp;
        writeEntry(tmp.filePath("from/index.json"),
              R"({"doc1":{"stamp":"s"},"media":{"a.wav":{"at":"src"},"b.wav":{"at":"src"}},"x":1})");
        writeEntry(tmp.filePath("to/index.json"), R"({"x":2,"media":{"a.wav":{"at":"dst"}}})");
        MoveReport report;
        testenv::offUi([&] { return ProjectLayout::merge(tmp.filePath("from"), tmp.filePath("to"), report, true); });
        QCOMPARE(report.copied, 1);
        QCOMPARE(QString::fromUtf8(readEntry(tmp.filePath("to/index.json"))),
                 QStringLiteral("{\n \"doc1\": {\n  \"stamp\": \"s\"\n },\n \"media\": {\n  \"a.wav\": {\n   \"at\": "
                                "\"dst\"\n  },\n  \"b.wav\": {\n   \"at\": \"src\"\n  }\n },\n \"x\": 2\n}"));
    }

    void linksAreMovedNotFollowed()
    {
        QTemporaryDir tmp;
        build(tmp.filePath("elsewhere"), {"secret=1"});
        build(tmp.filePath("from"), {"plain=2"});
        // The link leads to a folder outside both trees. Following it would pull foreign files
        // into the project or empty that folder.
        QVERIFY(QFile::link(tmp.filePath("elsewhere"), tmp.filePath("from/link")));
        build(tmp.filePath("to"), {"keep=3"});
        MoveReport report;
        testenv::offUi([&] { return ProjectLayout::merge(tmp.filePath("from"), tmp.filePath("to"), report); });
        // One move for the file and one for the link itself.
        QCOMPARE(report.moved, 2);
        QVERIFY(QFileInfo(tmp.filePath("to/link")).isSymLink());
        QCOMPARE(contents(tmp.filePath("elsewhere")), QStringList{"secret=1"});
    }

    void failingRenameFallsBackToCopy()
    {
        // Refuses each rename, as happens in practice when source and target lie on different file
        // systems, so merge() has to copy.
        ProjectLayout::hooks().rename.install([](const QString &, const QString &) { return false; });
        QTemporaryDir tmp;
        build(tmp.filePath("elsewhere"), {"x=1"});
        build(tmp.filePath("from"), {"a=1", "d/b=22"});
        QVERIFY(QFile::link(tmp.filePath("elsewhere"), tmp.filePath("from/link")));
        build(tmp.filePath("to"), {});
        MoveReport report;
        testenv::offUi([&] { return ProjectLayout::merge(tmp.filePath("from"), tmp.filePath("to"), report); });
        // Copies are counted per file, a and d/b, not once for folder d.
        QCOMPARE(report.copied, 2);
        QCOMPARE(report.moved, 1); // the link, re-created
        QVERIFY(QFileInfo(tmp.filePath("to/link")).isSymLink());
        QCOMPARE(QFileInfo(tmp.filePath("to/link")).symLinkTarget(), tmp.filePath("elsewhere"));
        QCOMPARE(contents(tmp.filePath("to")), (QStringList{"a=1", "d/b=22", "link->elsewhere"}));
        // The fallback must still end like a move, with the source gone after copying.
        QVERIFY(!QFileInfo::exists(tmp.filePath("from")));
    }

    void failingStepIsReportedAndNextRuns()
    {
        ProjectLayout::hooks().rename.install([](const QString &, const QString &) { return false; });
        QTemporaryDir tmp;
        build(tmp.filePath("a"), {"f=1"});
        // A plain file stands where the first step needs a folder, so "blocker/inner" cannot be
        // created.
        writeEntry(tmp.filePath("blocker"), "file");
        build(tmp.filePath("b"), {"g=2"});
        const MoveReport report = testenv::offUi([&] { return ProjectLayout::apply({
            MoveStep{"chats", tmp.filePath("a"), tmp.filePath("blocker/inner")},
            MoveStep{"designs", tmp.filePath("b"), tmp.filePath("ok")},
        }); });
        QCOMPARE(report.errors.size(), 1);
        // An error begins with the step's source path, so the user can tell which data stayed
        // behind.
        QVERIFY(report.errors.first().startsWith(tmp.filePath("a") + ": не удалось создать папку"));
        // The failed step leaves its source whole, and the second step runs regardless. Its file
        // counts as copied because the hook refuses renames.
        QCOMPARE(contents(tmp.filePath("a")), QStringList{"f=1"});
        QCOMPARE(contents(tmp.filePath("ok")), QStringList{"g=2"});
        QCOMPARE(report.text(), QStringLiteral("перенесено 0, скопировано файлов 1, дублей 0, рядом с суффиксом 0, ошибок 1"));
    }

    // An empty plan still gives the full line, with the zero counters written out.
    void reportOfNothing()
    {
        QCOMPARE(testenv::offUi([&] { return ProjectLayout::apply({}); }).text(),
                 QStringLiteral("перенесено 0, скопировано файлов 0, дублей 0, рядом с суффиксом 0, ошибок 0"));
    }

    void planOrderAndDedup()
    {
        QTemporaryDir tmp;
        const QString support = tmp.filePath("support");
        const QString folder = tmp.filePath("proj");
        build(folder, {});
        build(support, {"mockups/p1/a=1", "mockups/shop/b=1", "coding/p1/c=1", "designs/d1/index.html=1",
                        "designs/d2/index.html=1", ".trelk/p1/index.json={}", "recordings/shop/x.wav=1",
                        "work/shop/m=1"});
        ProjectLayout::PlanOptions options;
        options.slug = QStringLiteral("shop");
        options.workDir = support + QStringLiteral("/work");
        // Only d1 yields a step. The empty id, d9 without a folder and the id with a parent path
        // yield none, and d2 exists but is not asked for by its plain name.
        options.designIds = {"d1", "", "d9", "../d2"};
        const QList<MoveStep> steps = testenv::offUi([&] { return ProjectLayout::plan(folder, "p1", support, options); });
        QStringList text;
        for (const MoveStep &step : steps)
            text << step.kind + QLatin1Char(' ') + QDir(tmp.path()).relativeFilePath(step.from) + QStringLiteral(" > ")
                        + QDir(tmp.path()).relativeFilePath(step.to);
        // Order matters because three steps share one target. merge() keeps what is already there,
        // so on a clash the file from the slug's work folder keeps its name, and those from
        // mockups/shop and then mockups/p1 are set aside.
        QCOMPARE(text, (QStringList{
                           "mockups support/work/shop > proj/.trelk/mockups",
                           "mockups support/mockups/shop > proj/.trelk/mockups",
                           "mockups support/mockups/p1 > proj/.trelk/mockups",
                           "chats support/coding/p1 > proj/.trelk/chats",
                           "designs support/designs/d1 > proj/.trelk/designs/d1",
                           "store support/.trelk/p1 > proj/.trelk",
                           "recordings support/recordings/shop > proj/.trelk/media",
                       }));
        QCOMPARE(steps.first().text(), "mockups: " + support + "/work/shop → " + folder + "/.trelk/mockups");
    }

    void planGuardsRoots_data()
    {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("workDir"); // relative to the temp root
        QTest::addColumn<int>("steps");
        // The work folder's <slug> is the candidate; where it lies decides.
        QTest::newRow("plain legacy place") << "shop" << "work" << 1;
        QTest::newRow("inside the project folder") << "src" << "proj" << 0;
        // Source and target both lie under the project's own .trelk, so this is accepted, while
        // proj/src in the row above is the user's own content.
        QTest::newRow("inside the project's hidden folder") << "chats" << "proj/.trelk" << 1;
        // "." with slug "proj" resolves to the project folder itself, which would otherwise move
        // into its own .trelk.
        QTest::newRow("contains the project folder") << "proj" << "." << 0;
        QTest::newRow("inside another project") << "shop" << "other" << 0;
        QTest::newRow("another project's hidden folder itself") << ".trelk" << "other" << 0;
        // alias/shop does not begin with the protected path as text; only resolving the link shows
        // that it lies in "other".
        QTest::newRow("another project through a link") << "shop" << "alias" << 0;
        // This leads to the same work/shop as the first row, so it is the form of the slug that is
        // refused, not the place.
        QTest::newRow("slug that climbs out") << "../work/shop" << "work" << 0;
    }

    void planGuardsRoots()
    {
        QFETCH(QString, slug);
        QFETCH(QString, workDir);
        QFETCH(int, steps);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath("proj");
        build(tmp.path(), {"proj/src/a=1", "proj/.trelk/chats/x=1", "work/shop/a=1", "other/shop/a=1",
                           "other/.trelk/index.json={}", "support/"});
        QVERIFY(QFile::link(tmp.filePath("other"), tmp.filePath("alias")));
        ProjectLayout::PlanOptions options;
        options.slug = slug;
        options.workDir = QDir::cleanPath(tmp.filePath(workDir));
        // The trailing slash must not stop a match, and the empty entry must protect nothing:
        // taken as a prefix it would match each path, and the rows that expect 1 would get 0.
        options.protect = {tmp.filePath("other") + "/", ""};
        const auto planned = testenv::offUi([&] { return ProjectLayout::plan(folder, "p1", tmp.filePath("support"), options); });
        QCOMPARE(planned.size(), steps);
    }

    void planTakesPreviousHiddenFolder()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath("new");
        build(tmp.path(), {"new/.trelk/index.json={\"b\":2}", "old/.trelk/index.json={\"a\":1}",
                           "old/.trelk/chats/c=1", "old/.trelk/express/BUILD.md=x", "support/"});
        ProjectLayout::PlanOptions options;
        options.previousFolder = tmp.filePath("old");
        const auto steps = testenv::offUi([&] { return ProjectLayout::plan(folder, "p1", tmp.filePath("support"), options); });
        QStringList kinds;
        for (const MoveStep &step : steps)
            kinds << step.kind;
        // Sorted because this test does not depend on which of the two steps comes first.
        kinds.sort();
        QCOMPARE(kinds, (QStringList{"previous:chats", "store"}));
        const MoveReport report = testenv::offUi([&] { return ProjectLayout::apply(steps); });
        // The joined index.json is the copy and the chats folder is the move. express has no step
        // of its own, so it stays in the old folder.
        QCOMPARE(report.copied, 1);
        QCOMPARE(report.moved, 1);
        QCOMPARE(contents(tmp.filePath("new/.trelk")),
                 (QStringList{"chats/c=1", "index.json={\n \"a\": 1,\n \"b\": 2\n}"}));
        QCOMPARE(contents(tmp.filePath("old/.trelk")), QStringList{"express/BUILD.md=x"});

        // Extra slashes must not make the current folder look like a previous one, or its .trelk
        // would be planned as a source for itself.
        options.previousFolder = folder + "//";
        QVERIFY(testenv::offUi([&] { return ProjectLayout::plan(folder, "p1", tmp.filePath("support"), options); }).isEmpty());
    }

    void stepIntoItsOwnSourceIsDropped()
    {
        QTemporaryDir tmp;
        build(tmp.path(), {"support/.trelk/p1/proj/x=1"});
        // The project folder lies inside the legacy store: never move a folder into itself.
        const QString folder = tmp.filePath("support/.trelk/p1/proj");
        QVERIFY(testenv::offUi([&] { return ProjectLayout::plan(folder, "p1", tmp.filePath("support")); }).isEmpty());
        // The same step, built by hand, goes past plan(), so this shows that apply() refuses a
        // target inside its source on its own.
        const MoveReport report = testenv::offUi([&] { return ProjectLayout::apply({MoveStep{"store", tmp.filePath("support/.trelk/p1"), folder + "/.trelk"}}); });
        QCOMPARE(report.moved + report.copied, 0);
        QCOMPARE(contents(tmp.filePath("support/.trelk/p1")), QStringList{"proj/x=1"});
    }

    // An empty result means that the name has no usable part. Separators and characters forbidden
    // on Windows turn into hyphens one for one.
    void safeSegments_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "shop-1" << "shop-1";
        QTest::newRow("separators") << "a/b\\c" << "a-b-c";
        QTest::newRow("forbidden characters") << "a:b*c?d\"e<f>g|h" << "a-b-c-d-e-f-g-h";
        QTest::newRow("dot dot") << ".." << "";
        // Dots and spaces are cut from the end until another character is met, which is also in
        // line with ".." ending up empty.
        QTest::newRow("trailing dots") << "name. ." << "name";
        // Windows reserves such device names in either case and with an extension too, so a
        // leading underscore makes them ordinary names.
        QTest::newRow("device name") << "con" << "_con";
        QTest::newRow("device name with extension") << "LPT1.txt" << "_LPT1.txt";
        QTest::newRow("empty") << "" << "";
    }

    void safeSegments()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(ProjectLayout::safeSegment(name), safe);
    }
};

TRELK_TEST_MAIN(TestProjectLayout)
#include "test_project_layout.moc"
