/*
 * Runs the steps that commit, merge, rebase, push and switch branches in a working folder, one at
 * a time, against real repositories in a temporary directory. Most tests start with twoClones,
 * which makes a bare repository and two clones of it; the clone theirs pushes a competing change,
 * then one step runs on the clone mine. Results are read back through git itself, through the
 * files on disk, and through the SyncOutcome that a step fills in by reference. Qt Test calls
 * initTestCase once and init before each test function and data row, so the settings and sign-in
 * are in place before a step runs. One test starts this same program again as a child process in
 * order to have it killed during a merge.
 */
#include "off_ui.h"
#include "services/repo_sync/git_sync.h"

#include "core/app_settings.h"
#include "git_repos.h"
#include "sync_fixture.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace {

using Files = QList<std::pair<QString, QString>>;

// QVERIFY returns from this helper alone: a failed wait marks the test as failed, but the calling
// test carries on with its next line. An exception from the task passes through to the caller,
// which branchNamesFromOutsideAreChecked depends on.
void doneVoid(QCoro::Task<void> task) { QVERIFY(testenv::awaitVoid(std::move(task), 30000)); }

} // namespace

// The steps that change a folder's work tree, against real git on a machine without a git identity.
class TestWorkTree : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> root;
    // The first three are paths that twoClones sets anew for a test, while git is found once in
    // initTestCase and shared by the tests that follow.
    QString bare, mine, theirs, git;

    // The folder under test and a second clone that plays the platform and the other developers.
    void twoClones(const Files &files)
    {
        // Replacing the pointer deletes the previous temporary directory with its repositories, so
        // nothing a former test or data row left behind can be seen by the next one.
        root = std::make_unique<QTemporaryDir>();
        // The given files become the first commit on main, so a fresh clone has a commitCount of
        // 1.
        bare = gitrepo::makeBare(root->path(), QStringLiteral("origin.git"), files);
        // The space and the Cyrillic letters are deliberate test input: a step that split or
        // re-encoded the folder's path would fail in nearly every test here.
        mine = root->filePath(QStringLiteral("моя папка"));
        theirs = root->filePath(QStringLiteral("их"));
        gitrepo::clone(bare, mine);
        gitrepo::clone(bare, theirs);
    }
    // Counts the commits reachable from HEAD, the initial one included. Output that is not a
    // number turns into 0, which the comparisons with 1 then catch.
    int commitCount(const QString &dir) { return g(dir, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")}).toInt(); }

private Q_SLOTS:
    void initTestCase()
    {
        // An empty result and a null pointer both end as nullptr here, so either one stops the run
        // before the tests begin.
        QVERIFY(testenv::await(AppSettings::init()).value_or(nullptr));
        gitrepo::forbidGuessedIdentity();
        git = realGit();
    }

    // Runs again before each test and data row, so the e-mail that
    // localWorkIsCommittedUnderTheProgramsName clears is back for the next test. The git traffic
    // goes to the bare repository on disk, not to this address.
    void init() { signIn(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("dev@example.ru")); }

    void ignoredDependenciesAloneMakeNoCommit()
    {
        twoClones({{QStringLiteral(".gitignore"), QStringLiteral("node_modules/\n")}, {QStringLiteral("a.txt"), QStringLiteral("a")}});
        // The ignore pattern has no slash before its end, so git applies it at any depth, and the
        // folder under web/ is covered too.
        gitrepo::writeFile(mine + QStringLiteral("/web/node_modules/пакет/index.js"), QStringLiteral("x"));
        // The result is the number of files committed; 0 means that no commit was made, which the
        // unchanged count below confirms.
        QCOMPARE(done(GitWorkTree::_commitLocalWork(git, mine)), 0);
        QCOMPARE(commitCount(mine), 1);
    }

    void localWorkIsCommittedUnderTheProgramsName()
    {
        twoClones({{QStringLiteral("a.txt"), QStringLiteral("a")}});
        gitrepo::writeFile(mine + QStringLiteral("/документы/план.md"), QStringLiteral("план"));
        gitrepo::writeFile(mine + QStringLiteral("/a.txt"), QStringLiteral("b"));
        // One new file in a new folder and one changed file make 2: the new file is counted
        // itself, not folded into its folder.
        QCOMPARE(done(GitWorkTree::_commitLocalWork(git, mine)), 2);
        // Git keeps author and committer apart, so both are read back; setting just one of them
        // would leave the other without an identity on this machine.
        QCOMPARE(g(mine, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%an <%ae>|%cn <%ce>|%s")}),
                 QStringLiteral("Trelk Helper <dev@example.ru>|Trelk Helper <dev@example.ru>|Работа над проектом (dev@example.ru)"));
        // With core.quotepath off git prints Cyrillic names as they are instead of as octal
        // escapes, and the empty format drops the commit header so that the file names alone
        // remain.
        QCOMPARE(g(mine, {QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("show"), QStringLiteral("--name-only"),
                          QStringLiteral("--format=")}),
                 QStringLiteral("a.txt\nдокументы/план.md"));
        // Without a signed-in e-mail the program's own address stands in.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setUserEmail(QString())));
        // With the e-mail empty, the default message names the user instead, as the last check of
        // this test shows; the e-mail comes first when there is one.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setUserName(QStringLiteral("Аня"))));
        gitrepo::writeFile(mine + QStringLiteral("/a.txt"), QStringLiteral("c"));
        // A message passed by the caller replaces the default one and loses its outer spaces.
        QCOMPARE(done(GitWorkTree::_commitLocalWork(git, mine, QStringLiteral("  своё  "))), 1);
        QCOMPARE(g(mine, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%ce|%s")}), QStringLiteral("helper@trelk.invalid|своё"));
        QCOMPARE(GitSync::defaultCommitMessage(), QStringLiteral("Работа над проектом (Аня)"));
    }

    // An ignore rule has no effect on files git already tracks, so the step itself must take them
    // out of the index. They have to stay on disk, since the developer's environment still uses
    // them.
    void trackedEnvironmentsAndDependenciesLeaveTheIndex()
    {
        twoClones({{QStringLiteral("app/lib/.venv/bin/python.py"), QStringLiteral("v")},
                   {QStringLiteral("web/node_modules/модуль/index.js"), QStringLiteral("m")},
                   {QStringLiteral("src/main.py"), QStringLiteral("print()")}});
        // Names node_modules and not .venv, so the removal of the environment cannot come from the
        // folder's ignore rules.
        gitrepo::writeFile(mine + QStringLiteral("/.gitignore"), QStringLiteral("node_modules/\n"));
        QVERIFY(done(GitWorkTree::_commitLocalWork(git, mine)) > 0);
        QCOMPARE(g(mine, {QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("ls-files")}),
                 QStringLiteral(".gitignore\nsrc/main.py"));
        // D means deleted in the commit. Together with the two existence checks below it tells
        // removal from the index apart from deletion on disk.
        QCOMPARE(g(mine, {QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("show"), QStringLiteral("--name-status"),
                          QStringLiteral("--format=")}),
                 QStringLiteral("A\t.gitignore\nD\tapp/lib/.venv/bin/python.py\nD\tweb/node_modules/модуль/index.js"));
        QVERIFY(QFileInfo::exists(mine + QStringLiteral("/app/lib/.venv/bin/python.py")));
        QVERIFY(QFileInfo::exists(mine + QStringLiteral("/web/node_modules/модуль/index.js")));
        // Runs on the cleaned index and has to finish without an exception.
        doneVoid(GitWorkTree::_checkVenvIndex(git, mine));
    }

    void aNewBranchIsPushedWithItsUpstream()
    {
        twoClones({{QStringLiteral("a.txt"), QStringLiteral("a")}});
        // A fresh clone is level with its server branch, which gives the starting value that the
        // next two checks are compared with.
        QVERIFY(!done(GitWorkTree::_hasUnpushed(git, mine)));
        g(mine, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature/задача")});
        // The new branch holds no commit that main lacks; it counts as unpushed because the server
        // does not have the branch itself.
        QVERIFY(done(GitWorkTree::_hasUnpushed(git, mine)));
        SyncOutcome outcome;
        doneVoid(GitWorkTree::_pushCommits(git, mine, outcome));
        QCOMPARE(outcome.pushError, QString());
        // Asks the bare repository directly, so the check does not rest on what the clone believes
        // it has pushed.
        QCOMPARE(g(bare, {QStringLiteral("rev-parse"), QStringLiteral("feature/задача")}), g(mine, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));
        // Git can resolve @{u} just when the branch has an upstream, so this proves that the push
        // also recorded one.
        QCOMPARE(g(mine, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("@{u}")}), QStringLiteral("origin/feature/задача"));
        QVERIFY(!done(GitWorkTree::_hasUnpushed(git, mine)));
    }

    // A refused push is fetched, rebased (which needs the program's identity) and pushed once more.
    void aRefusedPushIsRebasedAndRepeated()
    {
        // Two files, so that each side can change a different one: the histories diverge, yet the
        // rebase meets no conflict.
        twoClones({{QStringLiteral("a.txt"), QStringLiteral("a\n")}, {QStringLiteral("b.txt"), QStringLiteral("b\n")}});
        gitrepo::commit(theirs, {{QStringLiteral("b.txt"), QStringLiteral("их\n")}}, QStringLiteral("их работа"));
        g(theirs, {QStringLiteral("push"), QStringLiteral("-q")});
        gitrepo::writeFile(mine + QStringLiteral("/a.txt"), QStringLiteral("моё\n"));
        QCOMPARE(done(GitWorkTree::_commitLocalWork(git, mine)), 1);
        SyncOutcome outcome;
        // The server's main has moved on by one commit, so the first push is not a fast-forward
        // and git refuses it.
        doneVoid(GitWorkTree::_pushCommits(git, mine, outcome));
        QCOMPARE(outcome.pushError, QString());
        QVERIFY(outcome.rebased);
        // Newest first: the local commit now sits on top of the other developer's. A merge instead
        // of a rebase would add a fourth line.
        QCOMPARE(g(bare, {QStringLiteral("log"), QStringLiteral("--format=%s"), QStringLiteral("main")}),
                 QStringLiteral("Работа над проектом (dev@example.ru)\nих работа\nначало"));
    }

    // Both sides change the same line of a.txt, so the rebase cannot finish and the folder has to
    // come back exactly as it was before the push.
    void aConflictingRebaseIsAbortedAndReported()
    {
        twoClones({{QStringLiteral("a.txt"), QStringLiteral("a\n")}});
        gitrepo::commit(theirs, {{QStringLiteral("a.txt"), QStringLiteral("их\n")}}, QStringLiteral("их"));
        g(theirs, {QStringLiteral("push"), QStringLiteral("-q")});
        gitrepo::writeFile(mine + QStringLiteral("/a.txt"), QStringLiteral("моё\n"));
        QCOMPARE(done(GitWorkTree::_commitLocalWork(git, mine)), 1);
        // Taken after the local commit and before the push, because this is the commit an aborted
        // rebase must return to.
        const QString head = g(mine, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        SyncOutcome outcome;
        doneVoid(GitWorkTree::_pushCommits(git, mine, outcome));
        QVERIFY(!outcome.rebased);
        // The caller gets git's own text about the refused push, which still holds the reason
        // after the rebase has been given up.
        QVERIFY2(outcome.pushError.contains(QStringLiteral("[rejected]")), qPrintable(outcome.pushError));
        QCOMPARE(g(mine, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), head);
        // Git keeps the state of an unfinished rebase in this directory; if it stayed, the next
        // git commands in the folder would find a rebase in progress.
        QVERIFY(!QFileInfo::exists(mine + QStringLiteral("/.git/rebase-merge")));
        QCOMPARE(gitrepo::readFile(mine + QStringLiteral("/a.txt")), QStringLiteral("моё\n"));
    }

    // The column left lists the paths the merge is expected to hand back as unresolved. An empty
    // list means the server's version was taken; docs/express is the exception under docs/ and is
    // treated like source code.
    void platformFilesAreTakenFromTheServerInAMerge_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("roadmap") << "docs/roadmap/обзор.md" << QStringList{};
        QTest::newRow("agents rules") << "AGENTS.md" << QStringList{};
        QTest::newRow("express docs") << "docs/express/PLAN.md" << QStringList{"docs/express/PLAN.md"};
        QTest::newRow("source") << "src/модуль.txt" << QStringList{"src/модуль.txt"};
    }

    void platformFilesAreTakenFromTheServerInAMerge()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, left);
        twoClones({{path, QStringLiteral("старое\n")}, {QStringLiteral("x.txt"), QStringLiteral("x")}});
        gitrepo::commit(theirs, {{path, QStringLiteral("платформа\n")}}, QStringLiteral("их"));
        g(theirs, {QStringLiteral("push"), QStringLiteral("-q")});
        // Changes the same line that theirs has just pushed, so the merge conflicts in each data
        // row and the rows differ in the path alone.
        gitrepo::writeFile(mine + QLatin1Char('/') + path, QStringLiteral("моё\n"));
        QCOMPARE(done(GitWorkTree::_commitLocalWork(git, mine)), 1);
        const QString head = g(mine, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        // The clone is itself on main, so merging main has to mean the server's copy of it, and
        // this fetch is what makes the new commit known locally.
        g(mine, {QStringLiteral("fetch"), QStringLiteral("-q")});
        SyncOutcome outcome;
        QCOMPARE(done(GitWorkTree::_mergeResolvingPlatform(git, mine, QStringLiteral("main"), outcome)), left);
        // Two outcomes: with nothing left unresolved the merge is committed; with even one path
        // left it is undone as a whole.
        if (left.isEmpty()) {
            QCOMPARE(outcome.keptLocal, QStringList{path + QStringLiteral(" — взята версия платформы")});
            QCOMPARE(gitrepo::readFile(mine + QLatin1Char('/') + path), QStringLiteral("платформа\n"));
            // %p prints the parent hashes with a space between them and the e-mail contains none,
            // so one space means two parents, which is a merge commit.
            QCOMPARE(g(mine, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%p|%ce")}).count(QLatin1Char(' ')), 1);
            QVERIFY(!QFileInfo::exists(mine + QStringLiteral("/.git/MERGE_HEAD")));
        } else {
            QCOMPARE(outcome.keptLocal, QStringList{});
            // The same HEAD, no MERGE_HEAD and the local text without conflict markers together
            // show that the failed merge left no trace.
            QCOMPARE(g(mine, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), head);
            QVERIFY(!QFileInfo::exists(mine + QStringLiteral("/.git/MERGE_HEAD")));
            QCOMPARE(gitrepo::readFile(mine + QLatin1Char('/') + path), QStringLiteral("моё\n"));
        }
    }

    // The rows probe the edges of the rule: separators of either kind, a folder name that merely
    // begins with docs, a file name with something added, and the exception for docs/express with
    // and without a path after it. AGENTS.md counts at the top of the folder, not in a subfolder.
    void platformOwnedPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("owned");
        QTest::newRow("docs backslashes") << "docs\\roadmap\\overview.md" << true;
        QTest::newRow("roadmap") << "roadmap/a.md" << true;
        QTest::newRow("docs-like folder") << "docsite/index.md" << false;
        QTest::newRow("agents") << "AGENTS.md" << true;
        QTest::newRow("agents with extension") << "AGENTS.md.bak" << false;
        QTest::newRow("mcp") << ".mcp.json" << true;
        QTest::newRow("express docs") << "docs/express/PLAN.md" << false;
        QTest::newRow("express folder") << "docs/express" << false;
        QTest::newRow("nested agents") << "src/AGENTS.md" << false;
    }

    void platformOwnedPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, owned);
        QCOMPARE(GitWorkTree::platformOwned(path), owned);
    }

    void pullingWhatIsThere()
    {
        twoClones({{QStringLiteral("a.txt"), QStringLiteral("a")}});
        // Created without a start point on the server, so this branch has no upstream to pull
        // from; that must be a quiet success and not an error.
        g(mine, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("только-здесь")});
        const GitResult nothing = done(GitWorkTree::_pullTracked(git, mine));
        QVERIFY(nothing.ok());
        // Joining both streams lets one comparison show that neither holds text.
        QCOMPARE(nothing.out + nothing.err, QString());
        // The pull works on the current branch, so the clone has to be back on main, the branch
        // that theirs pushes to next.
        g(mine, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        gitrepo::commit(theirs, {{QStringLiteral("новый.txt"), QStringLiteral("n")}}, QStringLiteral("их"));
        g(theirs, {QStringLiteral("push"), QStringLiteral("-q")});
        QVERIFY(done(GitWorkTree::_pullTracked(git, mine)).ok());
        QVERIFY(QFileInfo::exists(mine + QStringLiteral("/новый.txt")));
    }

    // A leading dash would let git read the name as an option, and git's own naming rules forbid
    // spaces and double dots. Cyrillic letters and a slash are allowed.
    void branchNamesFromOutsideAreChecked_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<bool>("valid");
        QTest::newRow("option") << "--orphan" << false;
        QTest::newRow("dash") << "-x" << false;
        QTest::newRow("spaces") << "a b" << false;
        QTest::newRow("double dot") << "a..b" << false;
        QTest::newRow("cyrillic") << "задачи/вход" << true;
    }

    void branchNamesFromOutsideAreChecked()
    {
        QFETCH(QString, branch);
        QFETCH(bool, valid);
        twoClones({{QStringLiteral("a.txt"), QStringLiteral("a")}});
        // The flag is checked on both ways out, so the test fails when a bad name is accepted as
        // well as when a good one is refused.
        try {
            doneVoid(GitWorkTree::_toOwnBranch(git, mine, branch));
            QVERIFY(valid);
            QCOMPARE(g(mine, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}), branch);
        } catch (const GitSyncException &error) {
            QVERIFY(!valid);
            QCOMPARE(error.message(), QStringLiteral("Имя ветки «") + branch + QStringLiteral("» не годится для git — синхронизация остановлена."));
            QCOMPARE(g(mine, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}), QStringLiteral("main"));
            // Lists the local branches to show that the refusal came before anything was created,
            // not just before the switch.
            QCOMPARE(g(mine, {QStringLiteral("branch"), QStringLiteral("--format=%(refname:short)")}), QStringLiteral("main"));
        }
        // A branch that exists is entered, even when a file bears its name.
        g(mine, {QStringLiteral("branch"), QStringLiteral("a.txt")});
        // A bare checkout of this name would be ambiguous to git, since a.txt is now both a branch
        // and a tracked file.
        doneVoid(GitWorkTree::_toOwnBranch(git, mine, QStringLiteral("a.txt")));
        QCOMPARE(g(mine, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}), QStringLiteral("a.txt"));
    }

    void leavingTheLegacyBranch()
    {
        twoClones({{QStringLiteral("a.txt"), QStringLiteral("a\n")}});
        // Already on the target, also with the former branch named as the target: nothing happens.
        for (const auto &[target, former] : {std::pair{QStringLiteral("main"), QString()}, std::pair{QStringLiteral("main"), QStringLiteral("main")}}) {
            doneVoid(GitWorkTree::_leaveLegacyMain(git, mine, target, former));
            QCOMPARE(g(mine, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}), QStringLiteral("main"));
        }
        // Still the initial commit alone: neither call made an empty commit or a merge.
        QCOMPARE(commitCount(mine), 1);

        g(theirs, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("local")});
        gitrepo::commit(theirs, {{QStringLiteral("b.txt"), QStringLiteral("b\n")}}, QStringLiteral("на платформе"));
        // The branch is new in this clone and has no upstream, so remote and branch are named in
        // full.
        g(theirs, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("local")});
        g(mine, {QStringLiteral("fetch"), QStringLiteral("-q")});
        // Left uncommitted on purpose: the switch has to carry this edit over to the target
        // branch, which the check of a.txt below confirms.
        gitrepo::writeFile(mine + QStringLiteral("/a.txt"), QStringLiteral("моё\n"));
        // At this point the clone knows the target just as origin/local, so the step has to create
        // the local branch and set its upstream too.
        doneVoid(GitWorkTree::_leaveLegacyMain(git, mine, QStringLiteral("local"), QString()));
        QCOMPARE(g(mine, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}), QStringLiteral("local"));
        QCOMPARE(g(mine, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("@{u}")}), QStringLiteral("origin/local"));
        QCOMPARE(gitrepo::readFile(mine + QStringLiteral("/a.txt")), QStringLiteral("моё\n"));
        QVERIFY(QFileInfo::exists(mine + QStringLiteral("/b.txt")));
        // The newest commit bears the program's own address although init has signed in with an
        // e-mail; commits of local work use the signed-in one.
        QCOMPARE(g(mine, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%ce")}), QStringLiteral("helper@trelk.invalid"));
    }

    // A local target branch with commits of its own is never reset to the remote one.
    void leavingKeepsUnpushedCommitsOfTheTarget()
    {
        twoClones({{QStringLiteral("a.txt"), QStringLiteral("a\n")}});
        // Pushes the commit of main under the new server name local, so both server branches start
        // out equal.
        g(theirs, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main:local")});
        g(mine, {QStringLiteral("fetch"), QStringLiteral("-q")});
        // The local branch starts level with the server's and is one commit ahead after the next
        // line; a reset to origin/local would lose that commit.
        g(mine, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("local"), QStringLiteral("origin/local")});
        gitrepo::commit(mine, {{QStringLiteral("неотправленное.txt"), QStringLiteral("u")}}, QStringLiteral("не отправлено"));
        const QString unpushed = g(mine, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        g(mine, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        doneVoid(GitWorkTree::_leaveLegacyMain(git, mine, QStringLiteral("local"), QString()));
        QCOMPARE(g(mine, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}), QStringLiteral("local"));
        // Exit code 0 means the saved commit is an ancestor of HEAD or HEAD itself, so the branch
        // may have gained commits but not dropped this one.
        QVERIFY(gitrepo::run(mine, {QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), unpushed, QStringLiteral("HEAD")}).code == 0);
        QVERIFY(QFileInfo::exists(mine + QStringLiteral("/неотправленное.txt")));
    }

    // A kill in the middle of the merge that leaves the legacy branch: the next sync's recovery aborts
    // that merge and goes back to the branch it began on, so no conflict marker is ever committed.
    void aKilledLegacyMergeIsUndoneNextTime()
    {
        twoClones({{QStringLiteral("a.txt"), QStringLiteral("a\n")}});
        g(theirs, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("local")});
        gitrepo::commit(theirs, {{QStringLiteral("a.txt"), QStringLiteral("их\n")}}, QStringLiteral("на платформе"));
        g(theirs, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("local")});
        // Committed rather than just written, so the merge has a conflicting change on both sides
        // and stops half-way.
        gitrepo::commit(mine, {{QStringLiteral("a.txt"), QStringLiteral("моё\n")}}, QStringLiteral("моя правка"));
        g(mine, {QStringLiteral("fetch"), QStringLiteral("-q")});
        const QString head = g(mine, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});

        // The real git, after whose merge the program that ran it is killed.
        const QString killing = root->filePath(QStringLiteral("git-then-kill"));
        // The wrapper runs the real git, quoted in place of %1, with unchanged arguments and keeps
        // its exit code. Padding the arguments with spaces lets the pattern match whole words. On
        // the merge it kills its parent, the child test program, after git has returned, so the
        // conflict is already on disk. Other git commands pass through untouched.
        gitrepo::writeFile(killing, QStringLiteral("#!/bin/sh\n'%1' \"$@\"\ncode=$?\n"
                                                   "case \" $* \" in *' merge --no-edit '*) kill -9 $PPID ;; esac\nexit $code\n")
                                        .arg(git));
        // Without the execute right the child could not start the script as its git.
        QVERIFY(QFile::setPermissions(killing, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess child;
        // Setting an environment on QProcess replaces the inherited one, so the two variables are
        // added to a full copy; the child still needs the rest of it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TRELK_LEGACY_FOLDER"), mine);
        environment.insert(QStringLiteral("TRELK_LEGACY_GIT"), killing);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // A test function's name as argument makes Qt Test run that one function, together with
        // initTestCase and init.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("legacyChildRun")});
        QVERIFY(child.waitForFinished(60000));
        // Death by a signal is reported as CrashExit. A child that skipped, failed or finished
        // would end normally and be caught here.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // Makes sure the kill came during the merge; without this file the recovery below would
        // have nothing to undo and would prove nothing.
        QVERIFY(QFileInfo::exists(mine + QStringLiteral("/.git/MERGE_HEAD")));

        doneVoid(GitFolderGuard::_recoverInterrupted(git, mine));
        QVERIFY(!QFileInfo::exists(mine + QStringLiteral("/.git/MERGE_HEAD")));
        QCOMPARE(g(mine, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}), QStringLiteral("main"));
        QCOMPARE(g(mine, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), head);
        QCOMPARE(gitrepo::readFile(mine + QStringLiteral("/a.txt")), QStringLiteral("моё\n"));
        // Empty output means no changed, unmerged or untracked file is left in the folder.
        QCOMPARE(g(mine, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
    }

    // The child side of aKilledLegacyMergeIsUndoneNextTime; skipped in an ordinary run.
    void legacyChildRun()
    {
        const QString folder = qEnvironmentVariable("TRELK_LEGACY_FOLDER");
        // An unset variable reads as an empty string, and that is how an ordinary run is told from
        // the child's.
        if (folder.isEmpty())
            QSKIP("runs only as the child of aKilledLegacyMergeIsUndoneNextTime");
        doneVoid(GitWorkTree::_leaveLegacyMain(qEnvironmentVariable("TRELK_LEGACY_GIT"), folder, QStringLiteral("local"), QString()));
        // Reached if the merge went by without the kill; the child then ends normally, and the
        // parent's check for CrashExit fails as well.
        QFAIL("the merge was to be killed");
    }

    // Of the five paths in git's message two are moved. The other three are a missing file, one
    // outside the folder and one reached through a link, and these must be passed over without a
    // note in keptLocal.
    void blockingFilesAreSetAside()
    {
        QTemporaryDir outer;
        const QDir dir(outer.filePath(QStringLiteral("work")));
        gitrepo::writeFile(dir.filePath(QStringLiteral("docs/план.md")), QStringLiteral("моё"));
        // Occupies the first name the step would choose, so the file has to go to .local.2 and
        // this older copy is not overwritten.
        gitrepo::writeFile(dir.filePath(QStringLiteral("docs/план.md.local")), QStringLiteral("старое"));
        gitrepo::writeFile(dir.filePath(QStringLiteral("b.txt")), QStringLiteral("b"));
        // A folder with the wanted name blocks it just as a file does, so b.txt moves to .local.2
        // too.
        QDir().mkpath(dir.filePath(QStringLiteral("b.txt.local")));
        gitrepo::writeFile(outer.filePath(QStringLiteral("outside.txt")), QStringLiteral("o"));
        // A link on the way is passed even when it stays inside the folder.
        gitrepo::writeFile(dir.filePath(QStringLiteral("real/c.txt")), QStringLiteral("c"));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("real")), dir.filePath(QStringLiteral("linked"))));
        // Laid out as git prints it: a heading, one path per line after a tab, then a closing
        // line. Just the lines with a tab name files.
        const QString output = QStringLiteral("error: The following untracked working tree files would be overwritten by merge:\n"
                                              "\tdocs/план.md\n\tb.txt\n\tmissing.txt\n\t../outside.txt\n\tlinked/c.txt\n"
                                              "Please move or remove them before you merge.\n");
        // Hides the member of the same name inside this test; as a plain local string it can be
        // copied into the lambda.
        const QString root = dir.path();
        const SyncOutcome outcome = testenv::offUi([root, output] {
            SyncOutcome kept;
            GitFolderGuard::setAsideBlocking(root, output, kept);
            return kept;
        });
        // Each entry gives the path within the folder, then the new file name without its
        // directory, in the order of git's message.
        QCOMPARE(outcome.keptLocal, (QStringList{QStringLiteral("docs/план.md → план.md.local.2"), QStringLiteral("b.txt → b.txt.local.2")}));
        QCOMPARE(gitrepo::readFile(dir.filePath(QStringLiteral("docs/план.md.local.2"))), QStringLiteral("моё"));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("docs/план.md"))));
        QVERIFY(QFileInfo::exists(outer.filePath(QStringLiteral("outside.txt"))));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("real/c.txt"))));
    }
};

// The .moc file is included after the class because a Q_OBJECT class declared in a .cpp file needs
// its generated code in the same file.
TRELK_TEST_MAIN(TestWorkTree)
#include "test_work_tree.moc"
