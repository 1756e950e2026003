/*
 * Runs VersionRuns on a throwaway git repository and checks the copies it leaves on disk, the
 * messages it returns and what it refuses to touch. initTestCase builds the repository once, and
 * the tests share it together with the copies made from it, so their order matters: folders
 * expects no copy yet, readyCopy makes the v1 copy that later tests inspect, and
 * removeAfterTheFolderWentByHand deletes it. An empty string from prepare or remove means success;
 * otherwise the string is the message for the user. The fetch step is replaced by one that fails,
 * so no platform is needed.
 */
#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/json.h"
#include "services/local_run/version_launch_session.h"
#include "services/local_run/version_runs.h"

#include "test_env.h"
#include "test_files.h"

#include <QFile>
#include <QProcess>

namespace {

using testfiles::readAll;
using testfiles::writeFile;

// A test's own git call (the code under test runs git through the process layer).
QString git(const QString &dir, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

// Version copies against a real repository with a tag: worktrees, copied ".env" files, remapped ports and the
// version port file, the commit checks and the removal.
class TestVersionRuns : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    AppSettings *settings = nullptr;
    Project shop;
    QString tagged;
    QString head;
    QStringList received;

    QString dir() const { return work.filePath(QStringLiteral("shop")); }
    // A copy prepared against this test's platform repository, which refuses every fetch and keeps what was asked.
    QCoro::Task<QString> prepare(Project project, QString version, QString sha, QString tag, bool exact = false, QString projectRoot = {})
    {
        // The lambda is the fetch step prepare falls back on when it cannot take the commit from
        // the local repository. Since it throws, a copy succeeds here only if the repository
        // already has what it needs.
        return VersionRuns::prepare(std::move(project), std::move(version), std::move(sha), std::move(tag), exact, std::move(projectRoot),
                                    [this](QString, QString, QString, bool, QString tag, QString sha) -> QCoro::Task<QString> {
                                        received << tag + QLatin1Char('@') + sha;
                                        throw AppError(QStringLiteral("нет доступа"));
                                        // Never reached, but it has to stay: co_return is what
                                        // makes the lambda a coroutine. Without it the exception
                                        // would leave the call itself instead of travelling
                                        // through the returned task to whoever awaits it.
                                        co_return QString();
                                    });
    }

private Q_SLOTS:
    void initTestCase()
    {
        settings = *testenv::await(AppSettings::init());
        shop.id = QStringLiteral("p-shop");
        QDir().mkpath(dir());
        git(dir(), {"init", "-q", "-b", "main"});
        git(dir(), {"config", "user.email", "t@example.com"});
        git(dir(), {"config", "user.name", "T"});
        // Both patterns keep environment files out of the commits, so a worktree never brings one
        // along: an ".env" found in a copy was put there by prepare.
        writeFile(dir() + "/.gitignore", ".env\n*.env\n");
        writeFile(dir() + "/compose.yml", "services:\n  db:\n    ports:\n      - \"5432:5432\"\n  api:\n    ports: [\"8080:8080\"]\n");
        // Numbers that must change stand beside ones that must not: 8080 after "localhost:"
        // against 8080 in a timeout, 5432 after "port =" against the same digits inside 15432.
        writeFile(dir() + "/src/app.js", "const timeout = 8080;\nfetch('http://localhost:8080/x');\nconst port = 5432;\n"
                                         "const big = 15432; const css = '8080px';\n");
        // The api component's cwd has a leading "./" and a trailing slash, and its ".env" must
        // still be found at api/.env. The second component's cwd climbs out of the project folder.
        writeFile(dir() + "/.trelk/express/run.json",
                  R"({"components":[{"name":"api","cwd":"./api/","port":8080},{"name":"evil","cwd":"../../outside"}]})");
        writeFile(dir() + "/.trelk/express/ports.json", R"({"db":5432,"note":"x"})");
        git(dir(), {"add", "-A"});
        git(dir(), {"commit", "-qm", "first"});
        git(dir(), {"tag", "v1"});
        tagged = git(dir(), {"rev-parse", "HEAD"});
        writeFile(dir() + "/README.md", "later\n");
        git(dir(), {"add", "-A"});
        git(dir(), {"commit", "-qm", "second"});
        head = git(dir(), {"rev-parse", "HEAD"});
        writeFile(dir() + "/.env", "DB_URL=postgres://u:p@db:5432/x\nPORT=8080\n");
        writeFile(dir() + "/api/.env", "PORT=8080\n");
        writeFile(work.filePath(QStringLiteral("outside/.env")), "SECRET=1\n");
        // Ties the project id to the folder. Calls that pass no projectRoot find the repository
        // this way, and refusals shows what a project without such an entry gets.
        QVERIFY(testenv::awaitVoid(settings->setSyncDir(shop.id, dir())));
    }

    // A copy is one folder directly under the versions root, so separators and blanks in the name
    // turn into dashes: "../x" becomes "..-x", which is an ordinary name and no longer a step up.
    void folders_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("copy");
        QTest::newRow("plain") << "v1" << "shop.versions/v1";
        QTest::newRow("blanks and a slash") << "v 1/2" << "shop.versions/v-1-2";
        QTest::newRow("a slash and dots") << "../x" << "shop.versions/..-x";
        // None of these has a copy: each would name the versions root or its parent.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("dot") << "." << "";
        QTest::newRow("two dots") << ".." << "";
    }
    // dirOf answers an empty string for a name that cannot have a folder. The last check holds for
    // the good names too, because no copy exists until readyCopy has run.
    void folders()
    {
        QFETCH(QString, version);
        QFETCH(QString, copy);
        QCOMPARE(VersionRuns::root(dir()), work.filePath(QStringLiteral("shop.versions")));
        QCOMPARE(VersionRuns::dirOf(dir(), version), copy.isEmpty() ? QString() : work.filePath(copy));
        QVERIFY(!VersionRuns::prepared(shop, version));
    }

    void readyCopy()
    {
        QCOMPARE(*testenv::await(prepare(shop, QStringLiteral("v1"), QString(), QStringLiteral("v1")), 30000), QString());
        const QString copy = VersionRuns::dirOf(dir(), QStringLiteral("v1"));
        QVERIFY(VersionRuns::prepared(shop, QStringLiteral("v1")));
        QCOMPARE(git(copy, {"rev-parse", "HEAD"}), tagged);
        QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("shop.versions/outside/.env"))));
        const Json ports = json::object(*json::parse(readAll(copy + "/.trelk-version.json").toUtf8()), "ports");
        // The map is keyed by the original port as text. 5432 and 8080 turn up in several files
        // and still give one entry apiece.
        QCOMPARE(int(ports.size()), 2);
        const int db = int(json::integer(ports, "5432"));
        const int api = int(json::integer(ports, "8080"));
        // 49152 is where the dynamic port range begins, so the new numbers stay off registered
        // service ports; two equal ones would make the services collide.
        QVERIFY(db >= 49152 && api >= 49152 && db != api);
        QCOMPARE(readAll(copy + "/compose.yml"),
                 QStringLiteral("services:\n  db:\n    ports:\n      - \"%1:%1\"\n  api:\n    ports: [\"%2:%2\"]\n").arg(db).arg(api));
        QCOMPARE(readAll(copy + "/.env"), QStringLiteral("DB_URL=postgres://u:p@db:%1/x\nPORT=%2\n").arg(db).arg(api));
        QCOMPARE(readAll(copy + "/api/.env"), QStringLiteral("PORT=%1\n").arg(api));
        // Sources change only where a number stands as a port.
        QCOMPARE(readAll(copy + "/src/app.js"),
                 QStringLiteral("const timeout = 8080;\nfetch('http://localhost:%1/x');\nconst port = %2;\n"
                                "const big = 15432; const css = '8080px';\n").arg(api).arg(db));
        QCOMPARE(readAll(dir() + "/.env"), QStringLiteral("DB_URL=postgres://u:p@db:5432/x\nPORT=8080\n"));

        // A second preparation keeps the stored ports and rewrites nothing.
        writeFile(copy + "/.trelk/express/ports.json", R"({"db":5432,"web":3000})");
        // This edit and the one before it are bait: a second pass over the copy would restore PORT
        // from the project's file, and reading ports.json again would add 3000 to the stored map.
        writeFile(copy + "/api/.env", "PORT=edited\n");
        QCOMPARE(*testenv::await(prepare(shop, QStringLiteral("v1"), tagged, QStringLiteral("v1")), 30000), QString());
        QCOMPARE(json::dump(json::object(*json::parse(readAll(copy + "/.trelk-version.json").toUtf8()), "ports")), json::dump(ports));
        QCOMPARE(readAll(copy + "/api/.env"), QStringLiteral("PORT=edited\n"));
    }

    // An exact copy is the bare commit: no environment files, no port map, no rewritten ports. The
    // compose file therefore still has 5432 twice, once on each side of its mapping.
    void exactCopy()
    {
        QCOMPARE(*testenv::await(prepare(shop, QStringLiteral("acceptance-v3-1700"), head, QString(), true), 30000), QString());
        const QString copy = VersionRuns::dirOf(dir(), QStringLiteral("acceptance-v3-1700"));
        QCOMPARE(git(copy, {"rev-parse", "HEAD"}), head);
        QVERIFY(!QFileInfo::exists(copy + "/.env"));
        QVERIFY(!QFileInfo::exists(copy + "/.trelk-version.json"));
        QCOMPARE(readAll(copy + "/compose.yml").count(QStringLiteral("5432")), 2);
        // Published versions are left alone; acceptance copies go.
        testenv::awaitVoid(VersionRuns::discardAcceptanceCopy(dir(), QStringLiteral("v1")));
        QVERIFY(VersionRuns::prepared(shop, QStringLiteral("v1")));
        testenv::awaitVoid(VersionRuns::discardAcceptanceCopy(dir(), QStringLiteral("acceptance-v3-1700")));
        QVERIFY(!QFileInfo::exists(copy));
    }

    void refusals()
    {
        received.clear();
        // The tag exists here, the sha differs: the version is fetched, and the failure names the tag.
        QCOMPARE(*testenv::await(prepare(shop, QStringLiteral("v2"), head.left(12) + QStringLiteral("0000"), QStringLiteral("v1"))),
                 QStringLiteral("Метки «v1» нет в подтверждённой копии. Проверьте репозиторий и доступ: нет доступа"));
        // A short sha is never looked up here.
        QCOMPARE(*testenv::await(prepare(shop, QStringLiteral("v2"), head.left(12), QString())),
                 QStringLiteral("Не удалось получить коммит %1. Проверьте репозиторий и доступ: нет доступа").arg(head.left(12)));
        QCOMPARE(received, (QStringList{"v1@" + head.left(12) + "0000", "@" + head.left(12)}));
        QCOMPARE(*testenv::await(prepare(shop, QStringLiteral("v2"), QString(), QString())),
                 QStringLiteral("У версии нет метки в git и сохранённого коммита"));
        // A copy folder that holds a worktree at another commit is not touched.
        QCOMPARE(*testenv::await(prepare(shop, QStringLiteral("v1"), head, QString()), 30000),
                 QStringLiteral("Локальная копия версии указывает на другой коммит. Выберите другую папку."));
        QCOMPARE(git(VersionRuns::dirOf(dir(), QStringLiteral("v1")), {"rev-parse", "HEAD"}), tagged);
        Project other;
        other.id = QStringLiteral("no-folder");
        QCOMPARE(*testenv::await(prepare(other, QStringLiteral("v1"), head, QString())),
                 QStringLiteral("Сначала выберите папку проекта во вкладке «Файлы»: версия берётся из её репозитория"));
    }

    // A version's tree may hold a link where the project folder now has a folder: the user's ".env" is copied
    // and rewritten only where the path stays in the copy once links are resolved.
    void trackedLinkOutOfTheCopy()
    {
        const QString root = work.filePath(QStringLiteral("linked"));
        const QString outside = work.filePath(QStringLiteral("outside-web"));
        QDir().mkpath(root);
        QDir().mkpath(outside);
        git(root, {"init", "-q", "-b", "main"});
        git(root, {"config", "user.email", "t@example.com"});
        git(root, {"config", "user.name", "T"});
        writeFile(root + "/.gitignore", ".env\n");
        writeFile(root + "/.trelk/express/run.json", R"({"components":[{"name":"web","cwd":"web","port":8080}]})");
        // git stores the link itself, so checking out v1 later recreates a "web" that points at
        // the outside folder by its absolute path.
        QVERIFY(QFile::link(outside, root + "/web"));
        git(root, {"add", "-A"});
        git(root, {"commit", "-qm", "link"});
        git(root, {"tag", "v1"});
        // The link has to go before index.js is written; otherwise the write would pass through it
        // into the outside folder, which must stay empty.
        git(root, {"rm", "-q", "web"});
        writeFile(root + "/web/index.js", "x\n");
        git(root, {"add", "-A"});
        git(root, {"commit", "-qm", "folder"});
        writeFile(root + "/.env", "PORT=8080\n");
        writeFile(root + "/web/.env", "TOKEN=mine\nPORT=8080\n");

        QCOMPARE(*testenv::await(prepare(shop, QStringLiteral("v1"), QString(), QStringLiteral("v1"), false, root), 30000),
                 QString());
        const QString copy = VersionRuns::dirOf(root, QStringLiteral("v1"));
        QVERIFY(QFileInfo(copy + "/web").isSymLink());
        QVERIFY(!QFileInfo::exists(outside + "/.env"));
        QVERIFY(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(readAll(copy + "/.env").startsWith(QStringLiteral("PORT=")));
        QVERIFY(!readAll(copy + "/.env").contains(QStringLiteral("8080")));
    }

    // A copy that fails once git has begun it (a full disk: the checkout cannot write) tells git's
    // error, not the progress line that came before it.
    void failedCopyTellsGitsError()
    {
        // git runs post-checkout when a new worktree has been checked out, and the hook's exit
        // status becomes that of the command. This gives a failure after git has started its work
        // without filling a disk.
        const QString hook = dir() + "/.git/hooks/post-checkout";
        writeFile(hook, "#!/bin/sh\necho 'fatal: could not write index: No space left on device' >&2\nexit 1\n");
        QFile::setPermissions(hook, QFile::permissions(hook) | QFileDevice::ExeOwner);
        const std::optional<QString> failure = testenv::await(prepare(shop, QStringLiteral("v7"), head, QString(), true), 30000);
        // Removed before any check, because a failing QVERIFY leaves the function at once and the
        // hook would then fail the copies of later tests.
        QFile::remove(hook);
        QVERIFY(failure);
        QCOMPARE(*failure, QStringLiteral("Копия версии v7 не создалась: fatal: could not write index: No space left on device"));
    }

    // An empty name would make the versions folder itself the copy: no preparation, removal or run takes it.
    void emptyVersionNameRefused()
    {
        QCOMPARE(*testenv::await(prepare(shop, QString(), head, QString())), QStringLiteral("У версии нет имени"));
        QVERIFY(!QFileInfo::exists(VersionRuns::root(dir()) + "/.git"));
        QCOMPARE(*testenv::await(VersionRuns::remove(shop, QString())), QStringLiteral("У версии нет имени"));
        QStringList asked;
        // Notes what would have been run and starts nothing. Both run calls below come back
        // without a run, so it is the recorded list that shows the empty name was stopped before
        // the hook while v1 got as far as it.
        VersionLaunchSession::hooks().copyRun.install([&asked](const Project &, const QString &version, const QString &copy) -> VersionRun * {
            asked << version + QLatin1Char('|') + copy;
            return nullptr;
        });
        QVERIFY(!VersionRuns::run(shop, QString()));
        QVERIFY(!VersionRuns::run(shop, QStringLiteral("v1")));
        // The hook refers to the local list, so it must be gone before the function returns, also
        // when the comparison fails.
        VersionLaunchSession::hooks().copyRun.remove();
        QCOMPARE(asked, QStringList{QStringLiteral("v1|") + VersionRuns::dirOf(dir(), QStringLiteral("v1"))});
    }

    // A copy folder that a link puts outside the versions folder is neither removed nor prepared: what the
    // link points at stays as it was.
    void copyLinkedOutOfTheVersionsFolder()
    {
        const QString outside = work.filePath(QStringLiteral("elsewhere"));
        writeFile(outside + "/keep.txt", "mine\n");
        const QString copy = VersionRuns::dirOf(dir(), QStringLiteral("v5"));
        QDir().mkpath(VersionRuns::root(dir()));
        QVERIFY(QFile::link(outside, copy));
        const QString refused = QStringLiteral("Папка копии версии v5 ведёт за пределы папки версий");
        QCOMPARE(*testenv::await(prepare(shop, QStringLiteral("v5"), head, QString(), true), 30000), refused);
        QCOMPARE(*testenv::await(VersionRuns::remove(shop, QStringLiteral("v5")), 30000), refused);
        // An exact listing catches both kinds of damage: the user's file deleted by a removal, or
        // files and a ".git" added by a checkout.
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"keep.txt"});
        QCOMPARE(readAll(outside + "/keep.txt"), QStringLiteral("mine\n"));
        QVERIFY(QFile::remove(copy));
    }

    void removeAfterTheFolderWentByHand()
    {
        QCOMPARE(*testenv::await(prepare(shop, QStringLiteral("v9"), head, QString(), true), 30000), QString());
        const QString copy = VersionRuns::dirOf(dir(), QStringLiteral("v9"));
        // Deleting the folder behind git's back leaves its record in the repository, and remove
        // has to clear that as well; worktree list would go on naming v9 otherwise.
        QVERIFY(QDir(copy).removeRecursively());
        QCOMPARE(*testenv::await(VersionRuns::remove(shop, QStringLiteral("v9")), 30000), QString());
        QVERIFY(!git(dir(), {"worktree", "list"}).contains(QStringLiteral("v9")));
        // The v1 copy has rewritten tracked files, which a plain git worktree remove refuses to
        // delete, so this also covers a copy with changes. Earlier tests rely on v1, hence its
        // removal comes this late.
        QCOMPARE(*testenv::await(VersionRuns::remove(shop, QStringLiteral("v1")), 30000), QString());
        QVERIFY(!QFileInfo::exists(VersionRuns::dirOf(dir(), QStringLiteral("v1"))));
    }

    // The rows use the map from rewriting, 8080 to 1 and 5432 to 2. In a config file a standalone
    // number is enough; other sources need a sign of a port beside it, such as a "port" name, a -p
    // flag or a host with a colon, so "x = 8080" and "[8080]" stay.
    void rewriting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("config");
        QTest::addColumn<QString>("expected");
        QTest::newRow("config: every whole word") << "a 8080 b=5432 c:8080\n15432 8080px" << true << "a 1 b=2 c:1\n15432 8080px";
        QTest::newRow("source: port contexts only")
            << "x = 8080; PORT=5432; dbPort: '5432'; --port 8080 -p 8080 127.0.0.1:5432 [8080]" << false
            << "x = 8080; PORT=2; dbPort: '2'; --port 1 -p 1 127.0.0.1:2 [8080]";
    }

    void rewriting()
    {
        QFETCH(QString, text);
        QFETCH(bool, config);
        QTEST(VersionRuns::rewritePorts(text, {{"8080", 1}, {"5432", 2}}, config), "expected");
        QVERIFY(VersionRuns::isConfigFile(QStringLiteral("deploy/docker-compose.yml")));
        QVERIFY(VersionRuns::isConfigFile(QStringLiteral("api/.env.local")));
        QVERIFY(VersionRuns::isConfigFile(QStringLiteral("vite.config.ts")));
        QVERIFY(!VersionRuns::isConfigFile(QStringLiteral("src/server.ts")));
    }
};

TRELK_TEST_MAIN(TestVersionRuns)
#include "test_version_runs.moc"
