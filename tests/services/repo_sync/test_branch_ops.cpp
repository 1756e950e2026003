/*
 * Runs the GitSync operations against real repositories in a temporary directory. twoClones makes
 * a bare origin and two clones of it; theyPush moves the origin forward from one clone, so the
 * other falls behind or conflicts, and the operation under test then works on that other clone.
 * Results are checked twice: by what the operation returns and by what git and the files show
 * afterwards. A refused or failed operation must also leave the branch, the commit and the files
 * as they were.
 */
#include "services/repo_sync/git_sync.h"

#include "core/app_settings.h"
#include "git_repos.h"
#include "sync_fixture.h"
#include "test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <memory>

// The smaller git operations on a project folder: origin, branches, merges, conflicts and queries.
class TestBranchOps : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> root;
    // The origin and its two clones. The operations are run on mine; theirs plays the other
    // developer and changes only through theyPush.
    QString bare, mine, theirs;

    // Both clones are taken before any push, so mine does not know of later commits or branches
    // until an operation fetches them. A new call replaces root, which deletes the directory of
    // the case before.
    void twoClones(const QList<std::pair<QString, QString>> &files)
    {
        root = std::make_unique<QTemporaryDir>();
        bare = gitrepo::makeBare(root->path(), QStringLiteral("origin.git"), files);
        mine = root->filePath(QStringLiteral("моя"));
        theirs = root->filePath(QStringLiteral("их"));
        gitrepo::clone(bare, mine);
        gitrepo::clone(bare, theirs);
    }
    void theyPush(const QList<std::pair<QString, QString>> &files, const QString &branch = QStringLiteral("main"))
    {
        gitrepo::commit(theirs, files, QStringLiteral("их"));
        // Pushing HEAD to a named branch creates or moves that branch in the origin while theirs
        // stays on its own branch.
        g(theirs, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("HEAD:") + branch});
    }
    QString head() { return g(mine, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}); }
    // Git prints HEAD here when no branch is checked out, so a switch that left the repository
    // detached would not pass for a branch.
    QString branch() { return g(mine, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(testenv::await(AppSettings::init()).value_or(nullptr));
        gitrepo::forbidGuessedIdentity();
        // The mail address given here is the one switchingBranches expects in the message of the
        // automatic commit.
        signIn(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("dev@example.ru"));
    }

    void switchingTheOrigin()
    {
        twoClones({{QStringLiteral("a"), QStringLiteral("a")}});
        // With the plain name and the one ending in 2 both taken, the old origin has to go to the
        // next free name, ending in 3. Its address must survive there, since it is the only record
        // of where the project came from.
        g(mine, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("before-trelk"), QStringLiteral("/x")});
        g(mine, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("before-trelk-2"), QStringLiteral("/y")});
        QCOMPARE(done(GitSync::switchOrigin(mine, QStringLiteral("https://git.example.com/p.git"))), QStringLiteral("before-trelk-3"));
        QCOMPARE(g(mine, {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}), QStringLiteral("https://git.example.com/p.git"));
        QCOMPARE(g(mine, {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("before-trelk-3")}), bare);

        const QString lone = root->filePath(QStringLiteral("без origin"));
        g(root->path(), {QStringLiteral("init"), QStringLiteral("-q"), lone});
        // There was no origin to keep, so no name is returned and origin is the only remote
        // afterwards.
        QCOMPARE(done(GitSync::switchOrigin(lone, QStringLiteral("https://git.example.com/p.git"))), QString());
        QCOMPARE(g(lone, {QStringLiteral("remote")}), QStringLiteral("origin"));
    }

    void switchingBranches()
    {
        twoClones({{QStringLiteral("a.txt"), QStringLiteral("a")}});
        // This branch appears after mine was cloned, so the switch can only succeed, and get its
        // upstream, by fetching first.
        theyPush({{QStringLiteral("b.txt"), QStringLiteral("b")}}, QStringLiteral("фича"));
        gitrepo::writeFile(mine + QStringLiteral("/черновик.txt"), QStringLiteral("не потерять"));
        QVERIFY(testenv::awaitVoid(GitSync::switchBranch(mine, QStringLiteral("фича")), 30000));
        QCOMPARE(branch(), QStringLiteral("фича"));
        QCOMPARE(g(mine, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("@{u}")}), QStringLiteral("origin/фича"));
        // The draft must be committed on main, the branch being left, and not carried to the new
        // one. quotepath is off because git would otherwise print the Cyrillic file name as octal
        // escapes.
        QCOMPARE(g(mine, {QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("log"), QStringLiteral("-1"),
                          QStringLiteral("--name-only"), QStringLiteral("--format=%s"), QStringLiteral("main")}),
                 QStringLiteral("Работа над проектом (dev@example.ru)\n\nчерновик.txt"));
        const QString at = head();
        // A branch that exists nowhere is created at the current commit, so HEAD keeps its hash.
        QVERIFY(testenv::awaitVoid(GitSync::switchBranch(mine, QStringLiteral("новая")), 30000));
        QCOMPARE(branch(), QStringLiteral("новая"));
        QCOMPARE(head(), at);
        // Git would read this name as an option and detach HEAD, so it has to be refused before it
        // reaches a checkout.
        QCOMPARE(failureOf(GitSync::switchBranch(mine, QStringLiteral("--detach"))),
                 QStringLiteral("Имя ветки «--detach» не годится для git — синхронизация остановлена."));
        QCOMPARE(branch(), QStringLiteral("новая"));
    }

    void pullingABranchIn()
    {
        twoClones({{QStringLiteral("src/модуль.txt"), QStringLiteral("начало\n")}, {QStringLiteral("b.txt"), QStringLiteral("b\n")}});
        theyPush({{QStringLiteral("b.txt"), QStringLiteral("их b\n")}});
        gitrepo::writeFile(mine + QStringLiteral("/новое.txt"), QStringLiteral("n"));
        // The returned list holds the paths in conflict; an empty one means the merge went
        // through.
        QCOMPARE(done(GitSync::pullMain(mine)), QStringList());
        QCOMPARE(gitrepo::readFile(mine + QStringLiteral("/b.txt")), QStringLiteral("их b\n"));
        // The parent hashes after the bar change from run to run, so only the committer in front
        // of it is compared.
        QCOMPARE(g(mine, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%cn <%ce>|%p")}).section(QLatin1Char('|'), 0, 0),
                 QStringLiteral("Trelk Helper <helper@trelk.invalid>"));

        theyPush({{QStringLiteral("src/модуль.txt"), QStringLiteral("их\n")}});
        // Changes the same line as the push above, which makes the merge conflict. It is committed
        // first, so the version to come back to is in HEAD.
        gitrepo::writeFile(mine + QStringLiteral("/src/модуль.txt"), QStringLiteral("моё\n"));
        QCOMPARE(done(GitSync::commitWork(mine, QStringLiteral("моя правка"))), 1);
        const QString before = head();
        QCOMPARE(done(GitSync::pullBranch(mine, QStringLiteral("main"))), QStringList{QStringLiteral("src/модуль.txt")});
        QCOMPARE(head(), before);
        // Git keeps MERGE_HEAD while a merge is unfinished. Together with the same HEAD and the
        // file without conflict markers, its absence shows that the merge was undone, not left
        // half done.
        QVERIFY(!QFileInfo::exists(mine + QStringLiteral("/.git/MERGE_HEAD")));
        QCOMPARE(gitrepo::readFile(mine + QStringLiteral("/src/модуль.txt")), QStringLiteral("моё\n"));
    }

    void resolvingAConflictKeepsTheOtherSideBeside_data()
    {
        QTest::addColumn<QString>("side");
        QTest::addColumn<QString>("winner");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("copied");
        // The side names the winner, and the loser goes beside it: the user's version with .local,
        // the repository's with .repo. Here the repository wins, so the copy holds the user's
        // text.
        QTest::newRow("theirs") << "theirs" << "репозиторий\n" << "docs/а.md.local" << "моё\n";
        QTest::newRow("ours") << "ours" << "моё\n" << "docs/а.md.repo" << "репозиторий\n";
    }

    void resolvingAConflictKeepsTheOtherSideBeside()
    {
        QFETCH(QString, side);
        QFETCH(QString, winner);
        QFETCH(QString, copy);
        QFETCH(QString, copied);
        twoClones({{QStringLiteral("docs/а.md"), QStringLiteral("начало\n")}});
        theyPush({{QStringLiteral("docs/а.md"), QStringLiteral("репозиторий\n")}});
        gitrepo::commit(mine, {{QStringLiteral("docs/а.md"), QStringLiteral("моё\n")}}, QStringLiteral("моё"));
        Project project;
        project.id = QStringLiteral("p-conflict");
        // resolveConflict is given the project and no path, so the folder has to be in the
        // settings before the call.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setSyncDir(project.id, mine)));
        const SyncOutcome outcome = done(GitSync::resolveConflict(project, side));
        QCOMPARE(outcome.keptLocal, QStringList{copy});
        QVERIFY(outcome.pulled);
        QCOMPARE(outcome.pushError, QString());
        QCOMPARE(gitrepo::readFile(mine + QStringLiteral("/docs/а.md")), winner);
        QCOMPARE(gitrepo::readFile(mine + QLatin1Char('/') + copy), copied);
        // An empty push error alone could also mean that nothing was pushed; equal hashes prove
        // that the origin has the result.
        QCOMPARE(g(bare, {QStringLiteral("rev-parse"), QStringLiteral("main")}), head());
        QCOMPARE(outcome.message(), QStringLiteral("свежее из репозитория забрано, ваша версия сохранена рядом: ") + copy);
    }

    // Names git would quote, and a name whose copy name would pass the file system's 255 bytes.
    void awkwardNamesKeepTheirCopy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("copy");
        QTest::newRow("quote") << "src/say \"hi\".txt" << "src/say \"hi\".txt.local";
        QTest::newRow("tab") << "a\tb.txt" << "a\tb.txt.local";
        // A list of paths split at line ends would turn this one name into two, so the paths must
        // be read in a form that keeps line feeds.
        QTest::newRow("line feed") << "line\nbreak.txt" << "line\nbreak.txt.local";
        const QString ya(1, QChar(0x44F)); // two bytes in UTF-8
        // The limit applies to the last part of the path. 125 letters of 2 bytes plus .txt make
        // 254 bytes, which fits, but .local would bring it to 260. With 122 letters the copy has
        // 244 + 4 + 6 = 254 bytes; 123 would give 256. Only whole letters are cut, and both
        // endings stay.
        QTest::newRow("long") << "docs/" + ya.repeated(125) + ".txt" << "docs/" + ya.repeated(122) + ".txt.local";
    }

    void awkwardNamesKeepTheirCopy()
    {
        QFETCH(QString, name);
        QFETCH(QString, copy);
        twoClones({{name, QStringLiteral("начало\n")}});
        theyPush({{name, QStringLiteral("репозиторий\n")}});
        gitrepo::commit(mine, {{name, QStringLiteral("моё\n")}}, QStringLiteral("моё"));
        Project project;
        project.id = QStringLiteral("p-conflict");
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setSyncDir(project.id, mine)));
        const SyncOutcome outcome = done(GitSync::resolveConflict(project, QStringLiteral("theirs")));
        QCOMPARE(outcome.keptLocal, QStringList{copy});
        QCOMPARE(gitrepo::readFile(mine + QLatin1Char('/') + name), QStringLiteral("репозиторий\n"));
        QCOMPARE(gitrepo::readFile(mine + QLatin1Char('/') + copy), QStringLiteral("моё\n"));
    }

    // When the user's version cannot be kept beside, nothing is replaced.
    void aCopyThatCannotBeWrittenReplacesNothing()
    {
        twoClones({{QStringLiteral("a.md"), QStringLiteral("начало\n")}});
        theyPush({{QStringLiteral("a.md"), QStringLiteral("репозиторий\n")}});
        gitrepo::commit(mine, {{QStringLiteral("a.md"), QStringLiteral("моё\n")}}, QStringLiteral("моё"));
        // A directory with something in it now holds the copy's name, so a file can neither be
        // written there nor moved over it.
        QVERIFY(QDir().mkpath(mine + QStringLiteral("/a.md.local/занято")));
        const QString before = head();
        Project project;
        project.id = QStringLiteral("p-conflict");
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setSyncDir(project.id, mine)));
        QString message;
        try {
            testenv::await(GitSync::resolveConflict(project, QStringLiteral("theirs")), 30000);
        } catch (const GitSyncException &error) {
            message = error.message();
        }
        // Only the start and the end are compared; the reason between them is left open. If
        // nothing is thrown, message stays empty and this fails.
        QVERIFY2(message.startsWith(QStringLiteral("Вашу версию a.md не удалось сохранить рядом как a.md.local: ")), qPrintable(message));
        QVERIFY(message.endsWith(QStringLiteral(". Ничего не заменено — освободите это имя и повторите.")));
        // The copy has to be saved before the merge touches anything, or a failure at this point
        // would already have cost the user's version.
        QCOMPARE(head(), before);
        QCOMPARE(gitrepo::readFile(mine + QStringLiteral("/a.md")), QStringLiteral("моё\n"));
        QVERIFY(!QFileInfo::exists(mine + QStringLiteral("/.git/MERGE_HEAD")));
    }

    void whatTheFolderHolds()
    {
        QCOMPARE(done(GitSync::localChanges(QString())).onRemote, true);
        twoClones({{QStringLiteral("a.txt"), QStringLiteral("a")}});
        QVERIFY(!done(GitSync::hasLocalChanges(mine)));
        g(mine, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("не-отправлена")});
        gitrepo::commit(mine, {{QStringLiteral("b.txt"), QStringLiteral("b")}}, QStringLiteral("b"));
        gitrepo::writeFile(mine + QStringLiteral("/новый файл.txt"), QStringLiteral("n"));
        const LocalChanges changes = done(GitSync::localChanges(mine));
        // The entry is a line of git's short status: two question marks for an untracked file, and
        // quotes because the name has a space.
        QCOMPARE(changes.files, QStringList{QStringLiteral("?? \"новый файл.txt\"")});
        QVERIFY(changes.dirty());
        QVERIFY(!changes.onRemote);
        // The branch has a commit of its own, yet the count is 0, as there is no remote branch to
        // compare with. A zero therefore means nothing left to push only when onRemote is true.
        QCOMPARE(changes.unpushed, 0);
        QVERIFY(done(GitSync::hasLocalChanges(mine)));
        // For a folder that does not exist the answer is that there are changes, so a caller never
        // takes a failed query for an unchanged folder.
        QVERIFY(done(GitSync::hasLocalChanges(root->filePath(QStringLiteral("нет такой")))));
        QCOMPARE(done(GitSync::currentBranch(mine)), QStringLiteral("не-отправлена"));
        QCOMPARE(done(GitSync::currentBranch(root->path())), QString());
    }

    void takingFilesFromMain()
    {
        twoClones({{QStringLiteral("a.txt"), QStringLiteral("a\n")}, {QStringLiteral("b*.txt"), QStringLiteral("b\n")}, {QStringLiteral("bx.txt"), QStringLiteral("x\n")}});
        theyPush({{QStringLiteral("a.txt"), QStringLiteral("новое\n")}, {QStringLiteral("bx.txt"), QStringLiteral("новое x\n")}});
        // The star is part of a real file name. Taken as a git pattern it would match bx.txt too,
        // which also changed in the origin, so bx.txt keeping its old text shows that names are
        // taken literally.
        QVERIFY(testenv::awaitVoid(GitSync::takeFromMain(mine, {QStringLiteral("a.txt"), QStringLiteral("b*.txt")}), 30000));
        QCOMPARE(gitrepo::readFile(mine + QStringLiteral("/a.txt")), QStringLiteral("новое\n"));
        QCOMPARE(gitrepo::readFile(mine + QStringLiteral("/bx.txt")), QStringLiteral("x\n"));
        QVERIFY(failureOf(GitSync::takeFromMain(mine, {QStringLiteral("нет-такого.txt")})).startsWith(QStringLiteral("Файлы из main не взялись: ")));
    }

    // An operation on a folder waits while another holds the folder's turn, whatever the path's spelling.
    void operationsOfOneFolderTakeTurns()
    {
        twoClones({{QStringLiteral("a.txt"), QStringLiteral("a")}});
        gitrepo::writeFile(mine + QStringLiteral("/b.txt"), QStringLiteral("b"));
        QStringList order;
        const QString folder = mine;
        // The extra /./ spells the same folder differently; a queue keyed by the raw text would
        // let the commit below run at once.
        auto holder = GitSync::queued(mine + QStringLiteral("/./"), [&order, folder]() -> QCoro::Task<void> {
            // Long enough for a commit to finish, were it not waiting for this turn.
            co_await QCoro::sleepFor(std::chrono::milliseconds(400));
            order << QStringLiteral("holder saw ") + g(folder, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")});
        });
        // The lambda captures nothing on purpose: its closure is gone at the end of the statement
        // while the coroutine goes on, and only parameters are copied into the coroutine's frame.
        auto committing = [](QString dir, QStringList *order) -> QCoro::Task<void> {
            auto commit = GitSync::commitWork(dir);
            const int count = co_await std::move(commit);
            *order << QStringLiteral("committed ") + QString::number(count);
        }(mine, &order);
        // Both coroutines write to order, a local of this case, so both must have finished before
        // the case returns.
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 30000);
        // Had the commit not waited, it would be first in the list and the holder would count 2
        // commits instead of 1.
        QCOMPARE(order, (QStringList{QStringLiteral("holder saw 1"), QStringLiteral("committed 1")}));
        Q_UNUSED(holder);
        Q_UNUSED(committing);
    }
};

TRELK_TEST_MAIN(TestBranchOps)
#include "test_branch_ops.moc"
