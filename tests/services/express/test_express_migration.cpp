/*
 * Runs the express migration on throwaway folders and real git repositories, then checks the
 * files, commits and answers it leaves behind. Each test that touches the disk builds its own
 * QTemporaryDir, so tests share no folder; what they do share is the AppSettings instance that
 * initTestCase prepares. Refusals come in two forms: prepare and prepareFolder give back a reason,
 * empty on success, while prepareDocs and requirePrepared throw. A slot ending in _data supplies
 * the rows that the slot of the same name fetches and runs once per row.
 */
#include "services/express/express_migration.h"

#include "core/app_settings.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_paths.h"
#include "git_repos.h"
#include "../repo_sync/sync_fixture.h"
#include "core/worker.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A repository on "main" with one commit of `files`.
QString repoWith(const QTemporaryDir &temp, const QString &name, const QList<std::pair<QString, QString>> &files)
{
    // The path lies inside the caller's QTemporaryDir, so the repository lives no longer than that
    // object does.
    const QString dir = temp.filePath(name);
    QDir().mkpath(dir);
    // Naming the branch keeps the result independent of the machine's init.defaultBranch setting;
    // prepareFolderWithLanes later counts the commits on "main" by that name.
    g(dir, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    gitrepo::commit(dir, files, QStringLiteral("start"));
    return dir;
}

using testfiles::pathIn;

QString text(const QString &dir, const QString &relative) { return testfiles::readAll(pathIn(dir, relative)); }

// QFileInfo::exists follows symbolic links and accepts folders as well as files, so a link whose
// target is gone counts as absent.
bool exists(const QString &dir, const QString &relative) { return QFileInfo::exists(pathIn(dir, relative)); }

// Turns the outcome of prepareDocs into one string to compare: the error's text if it threw, "<no
// failure>" if it returned, "<not finished>" if the await gave no value. The two markers keep a
// success and a timeout from looking alike or like an empty error text.
QString migrationFailure(const QString &folder)
{
    // The migration touches files: on a worker, as its callers run it.
    return testenv::await(onWorker([folder] {
               // The error is caught inside the worker's job, so what crosses back to the test is
               // a plain string and not an exception.
               try {
                   ExpressMigration::prepareDocs(folder);
               } catch (const ExpressMigrationError &error) {
                   return error.text();
               }
               return QStringLiteral("<no failure>");
           }))
        .value_or(QStringLiteral("<not finished>"));
}

} // namespace

// Bringing a folder to the current express contract, against real git: ignore rules, the move of the
// legacy folder with its commit, the docs layout and the guard that runs it for the build.
class TestExpressMigration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test. The settings have to be initialised before
    // instance() is used on them, hence the order of the two lines; a missing result becomes
    // nullptr and fails the check.
    void initTestCase()
    {
        QVERIFY(testenv::await(AppSettings::init()).value_or(nullptr));
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setUserEmail(QStringLiteral("dev@example.ru"))));
    }

    void fixIgnore_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // "<none>": nothing to write

        QTest::newRow("old rules on lines 3 and 7")
            << "node_modules\n*.log\n.trelk/\nbuild/\ndist\n.env\n!/.trelk/express\n"
            << "node_modules\n*.log\n.trelk/*\n!.trelk/express/\nbuild/\ndist\n.env\n";
        QTest::newRow("empty file") << "" << ".trelk/*\n!.trelk/express/\n";
        QTest::newRow("already current") << "a\n.trelk/*\n!.trelk/express/\n" << "<none>";
        QTest::newRow("only trailing blanks differ") << ".trelk/*\n!.trelk/express/\n\n\n" << "<none>";
        // The bare ".express/" line is kept, while the two lines that reach inside the folder are
        // pointed at .trelk/express, losing the blanks around them. No .trelk rule exists to
        // replace here, so the required pair is added at the end.
        QTest::newRow("legacy lines") << ".express/\n  !/.express/keep.md  \n.express/*\n"
                                      << ".express/\n!/.trelk/express/keep.md\n.trelk/express/*\n.trelk/*\n!.trelk/express/\n";
    }

    void fixIgnore()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const std::optional<QString> fixed = ExpressPaths::fixIgnore(input);
        QCOMPARE(fixed.value_or(QStringLiteral("<none>")), expected);
        // A corrected text must need no further correction. Otherwise each run of the migration
        // would find something to change and commit again.
        if (fixed)
            QVERIFY(!ExpressPaths::fixIgnore(*fixed));
    }

    // A tracked legacy folder moves with git; the commit holds the move and the ignore change and
    // nothing the user had staged.
    void trackedLegacyFolder()
    {
        QTemporaryDir temp;
        const QString dir = repoWith(temp, QStringLiteral("p"),
                                     {{QStringLiteral("README.md"), QStringLiteral("readme")},
                                      {QStringLiteral(".express/PLAN.md"), QStringLiteral("# План\n")},
                                      {QStringLiteral(".express/BUILD.md"), QStringLiteral("Читай .express/PLAN.md\n")}});
        // Staged but not committed: this is the change that must survive the migration's own
        // commit untouched, still in the index and absent from HEAD.
        gitrepo::writeFile(pathIn(dir, QStringLiteral("other.txt")), QStringLiteral("staged by the user"));
        g(dir, {QStringLiteral("add"), QStringLiteral("other.txt")});
        QVERIFY(done(ExpressMigration::pending(dir)));

        // An empty string is the success answer; QCOMPARE treats a null and an empty QString as
        // equal.
        QCOMPARE(done(ExpressMigration::prepare(dir, QStringLiteral("dev@example.ru"))), QString());

        // The address is the one passed to prepare, while the author name is the helper's own.
        QCOMPARE(g(dir, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s|%an|%ae")}),
                 QStringLiteral("Служебная папка экспресса: .express → .trelk/express|Trelk Helper|dev@example.ru"));
        QCOMPARE(g(dir, {QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("--name-only"), QStringLiteral("HEAD")}),
                 QStringLiteral(".gitignore\n.trelk/express/BUILD.md\n.trelk/express/PLAN.md\nREADME.md"));
        // BUILD.md was committed with a reference to .express/PLAN.md. The move also rewrites such
        // references in the text, so the moved document points at the new place.
        QCOMPARE(g(dir, {QStringLiteral("show"), QStringLiteral("HEAD:.trelk/express/BUILD.md")}), QStringLiteral("Читай .trelk/express/PLAN.md"));
        // Together with the tree listing above, this shows that other.txt stayed out of the commit
        // and is still staged.
        QCOMPARE(g(dir, {QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only")}), QStringLiteral("other.txt"));
        QCOMPARE(text(dir, QStringLiteral(".gitignore")), QStringLiteral(".trelk/*\n!.trelk/express/\n"));
        QVERIFY(!exists(dir, QStringLiteral(".express")));
        // pending was true before the run and must be false after it, so a finished folder is not
        // picked up again.
        QVERIFY(!done(ExpressMigration::pending(dir)));
    }

    // An untracked legacy folder merges into an existing express folder; only the ignore file is
    // committed. A file in both places keeps the express folder's copy, and a differing legacy copy
    // stays beside it rather than being lost.
    void untrackedLegacyFolder()
    {
        QTemporaryDir temp;
        const QString dir = repoWith(temp, QStringLiteral("p"),
                                     {{QStringLiteral("README.md"), QStringLiteral("readme")}, {QStringLiteral(".gitignore"), QStringLiteral(".trelk/\n")}});
        // Covers the three merge cases: a file found just in the legacy folder, one with equal
        // copies in both, and one whose copies differ, placed in a subfolder so that the merge has
        // to go deeper than the top level.
        for (const auto &[relative, body] : QList<std::pair<QString, QString>>{{QStringLiteral(".express/only-legacy.md"), QStringLiteral("L")},
                                                                                {QStringLiteral(".express/same.md"), QStringLiteral("S")},
                                                                                {QStringLiteral(".express/notes/differs.md"), QStringLiteral("legacy text")},
                                                                                {QStringLiteral(".trelk/express/same.md"), QStringLiteral("S")},
                                                                                {QStringLiteral(".trelk/express/notes/differs.md"), QStringLiteral("express text")}})
            gitrepo::writeFile(pathIn(dir, relative), body);

        QCOMPARE(done(ExpressMigration::prepare(dir, QString())), QString());

        QCOMPARE(text(dir, QStringLiteral(".trelk/express/only-legacy.md")), QStringLiteral("L"));
        QCOMPARE(text(dir, QStringLiteral(".trelk/express/same.md")), QStringLiteral("S"));
        QCOMPARE(text(dir, QStringLiteral(".trelk/express/notes/differs.md")), QStringLiteral("express text"));
        // The legacy copy gets ".legacy" added after its full name, so notes/differs.md gives
        // notes/differs.md.legacy in the same subfolder.
        QCOMPARE(text(dir, QStringLiteral(".trelk/express/notes/differs.md.legacy")), QStringLiteral("legacy text"));
        QVERIFY(!exists(dir, QStringLiteral(".express")));
        // With an empty address the commit uses the helper's placeholder, not the user address
        // stored in the settings by initTestCase. The subject also differs from the tracked case,
        // because no move is part of this commit.
        QCOMPARE(g(dir, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s|%ae")}),
                 QStringLiteral(".gitignore: папка экспресса .trelk/express — в git|helper@trelk.invalid"));
        QCOMPARE(g(dir, {QStringLiteral("show"), QStringLiteral("--name-only"), QStringLiteral("--format="), QStringLiteral("HEAD")}),
                 QStringLiteral(".gitignore"));
    }

    // With a rebase under way nothing is touched, and the build's guard says why.
    void rebaseInProgress()
    {
        QTemporaryDir temp;
        const QString dir = repoWith(temp, QStringLiteral("p"), {{QStringLiteral(".express/PLAN.md"), QStringLiteral("план")}});
        // Git keeps this folder while a rebase is running, so an empty one is enough to make the
        // repository look busy without staging a real conflict.
        QVERIFY(QDir().mkpath(pathIn(dir, QStringLiteral(".git/rebase-merge"))));
        // Taken before the run, to prove afterwards that no commit was made.
        const QString head = g(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        const QString reason = QStringLiteral("в папке идёт слияние или перенос коммитов — служебная папка экспресса переедет, когда он закончится");

        QCOMPARE(done(ExpressMigration::prepare(dir, QString())), reason);
        QVERIFY(exists(dir, QStringLiteral(".express/PLAN.md")));
        QVERIFY(!exists(dir, QStringLiteral(".gitignore")));
        QCOMPARE(g(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), head);

        // Stays empty if requirePrepared does not throw, so the comparison below fails in that
        // case too.
        QString message;
        try {
            testenv::awaitVoid(ExpressMigration::requirePrepared(dir, QString(), {}), 30000);
        } catch (const ExpressBuildException &error) {
            message = error.message();
        }
        QCOMPARE(message, QStringLiteral("Папка проекта не готова к сборке: ") + reason
                              + QStringLiteral(". Служебная папка экспресса теперь .trelk/express и хранится в git — Helper подготовит её, "
                                               "когда это закончится; тогда повторите."));
    }

    // A link in place of a folder the migration moves is never followed: the outside folder keeps its
    // files, none of them comes into the project, the link stays, and the guard says why.
    void linkedFoldersStay_data()
    {
        QTest::addColumn<bool>("repo");
        QTest::addColumn<QString>("linked"); // the folder that is a link to one outside
        QTest::newRow("legacy folder, plain folder") << false << QStringLiteral(".express");
        QTest::newRow("legacy folder, repository") << true << QStringLiteral(".express");
        QTest::newRow("express folder, plain folder") << false << QStringLiteral(".trelk/express");
        QTest::newRow("express folder, repository") << true << QStringLiteral(".trelk/express");
    }

    void linkedFoldersStay()
    {
        QFETCH(bool, repo);
        QFETCH(QString, linked);
        QTemporaryDir temp;
        const QString dir = repo ? repoWith(temp, QStringLiteral("p"), {{QStringLiteral("README.md"), QStringLiteral("readme")}})
                                 : temp.filePath(QStringLiteral("p"));
        // Creates the project folder for the plain rows; for a repository it already exists and
        // mkpath still returns true.
        QVERIFY(QDir().mkpath(dir));
        const QString outside = temp.filePath(QStringLiteral("outside"));
        testfiles::writeFile(pathIn(outside, QStringLiteral("PLAN.md")), "чужой план\n");
        testfiles::writeFile(pathIn(outside, QStringLiteral("notes/a.md")), "a\n");
        // When .trelk/express is the link, a real legacy folder is needed, or there would be
        // nothing to move through it. Its PLAN.md differs from the outside one, so an overwrite
        // would show.
        if (linked != QLatin1String(".express"))
            testfiles::writeFile(pathIn(dir, QStringLiteral(".express/PLAN.md")), "план\n");
        // A link can't be created in a missing folder: for ".trelk/express" this makes .trelk, for
        // ".express" it is the project folder itself.
        QVERIFY(QDir().mkpath(QFileInfo(pathIn(dir, linked)).absolutePath()));
        QVERIFY(QFile::link(outside, pathIn(dir, linked)));

        const QString reason = done(ExpressMigration::prepareFolder(dir, QString(), {}));

        QVERIFY2(reason.contains(QStringLiteral("ссылка")), qPrintable(reason));
        QCOMPARE(QFileInfo(pathIn(dir, linked)).symLinkTarget(), outside);
        // Hidden entries are listed so that a stray dot file written through the link is noticed
        // too. The extra parentheses around the expected list keep the macro from splitting it at
        // its comma.
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
                 (QStringList{QStringLiteral("PLAN.md"), QStringLiteral("notes")}));
        QCOMPARE(testfiles::readAll(pathIn(outside, QStringLiteral("PLAN.md"))), QStringLiteral("чужой план\n"));
        QCOMPARE(testfiles::readAll(pathIn(outside, QStringLiteral("notes/a.md"))), QStringLiteral("a\n"));
        // With .express linked, outside documents must not have been copied in; with
        // .trelk/express linked, the project's own legacy plan must still be where it was.
        if (linked == QLatin1String(".express"))
            QVERIFY(!exists(dir, QStringLiteral(".trelk/express/PLAN.md")));
        else
            QCOMPARE(text(dir, QStringLiteral(".express/PLAN.md")), QStringLiteral("план\n"));
    }

    void prepareDocs_data()
    {
        // "-" marks a missing file because an empty array would be a legitimate content, an empty
        // document.
        QTest::addColumn<QByteArray>("target"); // "docs/express/PLAN.md" before the switch; "-" when absent
        QTest::addColumn<bool>("linkedDocs");   // "docs/express" is a link to a folder elsewhere
        QTest::addColumn<QString>("failure");

        QTest::newRow("no copy yet") << QByteArray("-") << false << QString();
        // Equal bytes are no conflict: the copy in docs stays and the one in .trelk/express is
        // removed, so the row ends like the one without a copy.
        QTest::newRow("identical copy") << QByteArray("# План\n") << false << QString();
        QTest::newRow("differing copy") << QByteArray("# Другой план\n") << false << QStringLiteral("Две разные версии документа Экспресса");
        QTest::newRow("docs folder behind a link") << QByteArray("-") << true << QStringLiteral("Папка документов Экспресса находится по ссылке");
    }

    void prepareDocs()
    {
        QFETCH(QByteArray, target);
        QFETCH(bool, linkedDocs);
        QFETCH(QString, failure);
        QTemporaryDir temp;
        const QString dir = temp.filePath(QStringLiteral("p"));
        // Two documents, one of them nested in a lane folder, and a status file that must not go
        // with them.
        testfiles::writeFile(pathIn(dir, QStringLiteral(".trelk/express/PLAN.md")), "# План\n");
        testfiles::writeFile(pathIn(dir, QStringLiteral(".trelk/express/lanes/a/notes.txt")), "n");
        testfiles::writeFile(pathIn(dir, QStringLiteral(".trelk/express/status.json")), "{}");
        if (linkedDocs) {
            QVERIFY(QDir().mkpath(temp.filePath(QStringLiteral("elsewhere"))));
            // The parent docs folder has to exist before the link docs/express can be placed in
            // it.
            QVERIFY(QDir().mkpath(pathIn(dir, QStringLiteral("docs"))));
            QVERIFY(QFile::link(temp.filePath(QStringLiteral("elsewhere")), pathIn(dir, QStringLiteral("docs/express"))));
        }
        if (target != "-")
            testfiles::writeFile(pathIn(dir, QStringLiteral("docs/express/PLAN.md")), target);

        const QString refusal = migrationFailure(dir);
        if (!failure.isEmpty()) {
            // Just the start is compared, as the message may go on with details; the full text is
            // printed on a mismatch.
            QVERIFY2(refusal.startsWith(failure), qPrintable(refusal));
            QVERIFY(exists(dir, QStringLiteral(".trelk/express/PLAN.md")));
            // This file conflicts with nothing, yet it has to stay as well: one refused document
            // holds back the whole move.
            QVERIFY(exists(dir, QStringLiteral(".trelk/express/lanes/a/notes.txt")));
            // The .layout file marks a finished switch, so a refused run must not leave one; a
            // successful run writes "1" into it.
            QVERIFY(!exists(dir, QStringLiteral("docs/express/.layout")));
            return;
        }
        QCOMPARE(refusal, QStringLiteral("<no failure>"));
        QCOMPARE(text(dir, QStringLiteral("docs/express/PLAN.md")), QStringLiteral("# План\n"));
        QCOMPARE(text(dir, QStringLiteral("docs/express/lanes/a/notes.txt")), QStringLiteral("n"));
        QCOMPARE(text(dir, QStringLiteral("docs/express/.layout")), QStringLiteral("1\n"));
        QVERIFY(!exists(dir, QStringLiteral(".trelk/express/PLAN.md")));
        // Status data remains in .trelk/express; the switch moves documents, not everything in the
        // folder.
        QVERIFY(exists(dir, QStringLiteral(".trelk/express/status.json")));
    }

    // The guard migrates the project folder and its lane worktrees, and waits while the build works.
    void prepareFolderWithLanes()
    {
        QTemporaryDir temp;
        const QString dir = repoWith(temp, QStringLiteral("p"), {{QStringLiteral("README.md"), QStringLiteral("readme")}});
        const QString lanes = temp.filePath(QStringLiteral("lanes"));
        // Lane "a" is a worktree of the same repository on its own branch, lane-a, with its own
        // checked-out files.
        g(dir, {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("lane-a"), pathIn(lanes, QStringLiteral("a"))});
        // The third folder, lanes/plain, is not a worktree. It gets a legacy plan as well, to show
        // that lying under the lanes folder is not enough to be migrated.
        for (const QString &folder : {dir, pathIn(lanes, QStringLiteral("a")), pathIn(lanes, QStringLiteral("plain"))})
            gitrepo::writeFile(pathIn(folder, QStringLiteral(".express/PLAN.md")), QStringLiteral("план"));

        ExpressMigration::FolderUse busy;
        busy.buildRunning = true;
        QCOMPARE(done(ExpressMigration::prepareFolder(dir, lanes, busy)), QStringLiteral("идёт сборка экспресса"));
        QVERIFY(exists(dir, QStringLiteral(".express/PLAN.md")));

        // A caller during a running preparation gets its answer: this one's own busy build is never asked.
        auto first = ExpressMigration::prepareFolder(dir, lanes, {});
        // Neither call has been awaited yet, so this one overlaps the first and shares its result.
        // Made after the first had finished, it would be refused for the running build, as in the
        // check above.
        auto second = ExpressMigration::prepareFolder(dir, lanes, busy);
        QCOMPARE(done(std::move(second)), QString());
        QCOMPARE(done(std::move(first)), QString());

        for (const QString &folder : {dir, pathIn(lanes, QStringLiteral("a"))}) {
            QCOMPARE(text(folder, QStringLiteral(".trelk/express/PLAN.md")), QStringLiteral("план"));
            QVERIFY(!exists(folder, QStringLiteral(".express")));
            // Each worktree gets a commit of its own on its own branch, since .gitignore is a
            // tracked file in each checkout.
            QCOMPARE(g(folder, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}),
                     QStringLiteral(".gitignore: папка экспресса .trelk/express — в git"));
        }
        // One commit from repoWith plus one for the ignore file gives 2. The lane's commit sits on
        // lane-a and isn't reachable from main; 3 would mean a repeated commit or one on the wrong
        // branch.
        QCOMPARE(g(dir, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("main")}), QStringLiteral("2"));
        QVERIFY(exists(pathIn(lanes, QStringLiteral("plain")), QStringLiteral(".express/PLAN.md")));
    }
};

// Qt Test finds the slots through the class's meta-object. As the Q_OBJECT class is defined in a
// .cpp file, its generated moc code has to be included here, after the class, or the program would
// not link.
TRELK_TEST_MAIN(TestExpressMigration)
#include "test_express_migration.moc"
