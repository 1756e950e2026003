#include "services/repo_sync/git_sync.h"

#include "core/app_settings.h"
#include "fake_platform.h"
#include "git_http_server.h"
#include "git_repos.h"
#include "services/platform_client/api_error.h"
#include "services/repo_sync/auto_sync.h"
#include "sync_fixture.h"
#include "test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace {


} // namespace

// One folder sync end to end: the fake platform's repository reply, real git over loopback HTTP.
class TestFolderSync : public QObject
{
    Q_OBJECT
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<GitHttpServer> server;
    QString bare, url, dir, theirs;
    Project project;

    void repoReply(const QString &cloneUrl, bool exists = true)
    {
        platform->replyJson("GET", QStringLiteral("/api/projects/p1/repo"), 200,
                            Json{{"exists", exists}, {"clone_url", cloneUrl.toStdString()}, {"provider", "gitea"}});
    }

    SyncOutcome syncNow(SyncOptions options = {})
    {
        return *testenv::await(GitSync::sync(project, dir, std::move(options)), 60000);
    }

    template<typename Exception>
    std::optional<Exception> syncFails()
    {
        try {
            testenv::await(GitSync::sync(project, dir), 60000);
        } catch (const Exception &error) {
            return error;
        }
        return std::nullopt;
    }

    // The same repository as another developer sees it: a plain clone beside the folder.
    void theyPush(const QList<std::pair<QString, QString>> &files)
    {
        if (!QFileInfo::exists(theirs))
            gitrepo::clone(bare, theirs);
        g(theirs, {QStringLiteral("pull"), QStringLiteral("-q")});
        gitrepo::commit(theirs, files, QStringLiteral("их работа"));
        g(theirs, {QStringLiteral("push"), QStringLiteral("-q")});
    }

    // The folder's two commits and a fresh one of theirs that collides with them, fetched straight from
    // the bare repository (this test's own server cannot answer a blocking git).
    void collidingWork()
    {
        QVERIFY(syncNow().cloned);
        gitrepo::writeFile(dir + QStringLiteral("/план.md"), QStringLiteral("начало\n"));
        QVERIFY(syncNow().ownWorkPushed > 0);
        theyPush({{QStringLiteral("план.md"), QStringLiteral("их\n")}});
        gitrepo::commit(dir, {{QStringLiteral("план.md"), QStringLiteral("моё\n")}}, QStringLiteral("моя правка"));
        gitrepo::commit(dir, {{QStringLiteral("план.md"), QStringLiteral("моё ещё\n")}}, QStringLiteral("ещё правка"));
        g(dir, {QStringLiteral("fetch"), QStringLiteral("-q"), bare, QStringLiteral("local:refs/remotes/origin/local")});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(testenv::await(AppSettings::init()).value_or(nullptr));
        gitrepo::forbidGuessedIdentity();
        // No housekeeping runs after each fetch and push: two more processes a step, and nothing checked.
        g(QDir::homePath(), {QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("gc.auto"), QStringLiteral("0")});
        g(QDir::homePath(), {QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("maintenance.auto"), QStringLiteral("false")});
        // The sync's own steps, without the documents mirror that the project files put at its end.
        GitSync::hooks().docsSync.remove();
        project.id = QStringLiteral("p1");
        project.slug = QStringLiteral("app");
    }

    void init()
    {
        platform = std::make_unique<FakePlatform>();
        root = std::make_unique<QTemporaryDir>();
        bare = gitrepo::makeBare(root->path(), QStringLiteral("app.git"), {{QStringLiteral("README.md"), QStringLiteral("привет\n")}},
                                 QStringLiteral("local"));
        server = std::make_unique<GitHttpServer>(root->path());
        server->requireBasic(QStringLiteral("dev@example.ru"), QStringLiteral("gt-1"));
        url = server->url(QStringLiteral("app.git"));
        dir = root->filePath(QStringLiteral("Проект"));
        theirs = root->filePath(QStringLiteral("их"));
        signIn(platform->baseUrl(), QStringLiteral("dev@example.ru"), QStringLiteral("gt-1"));
        repoReply(url);
        platform->replyJson("POST", QStringLiteral("/api/projects/p1/repo/publish-docs"), 200, Json{{"files", 0}});
        platform->replyJson("GET", QStringLiteral("/api/projects/p1/merge-requests"), 200, Json{{"my_branch", ""}});
        platform->reply("GET", QStringLiteral("/api/ui-kit/skill"), 200, QByteArray());
        platform->replyJson("POST", QStringLiteral("/api/projects/p1/app-events"), 200, Json::object());
    }

    void cleanup()
    {
        server.reset();
        platform.reset();
    }

    void aMissingRepositoryIsCreatedAndCloned()
    {
        repoReply({}, false);
        platform->handle("POST", QStringLiteral("/api/projects/p1/repo"), [this](const FakeRequest &) {
            repoReply(url);
            return FakeReply::json(200, Json::object());
        });
        QStringList stages;
        const SyncOutcome outcome = syncNow({.onStage = [&stages](const QString &text) { stages << text; }});
        QVERIFY(outcome.cloned);
        QVERIFY2(outcome.message().startsWith(QStringLiteral("папка проекта склонирована, своя работа отправлена в репозиторий: 3 файла")),
                 qPrintable(outcome.message()));
        QCOMPARE(stages.mid(0, 3), (QStringList{QStringLiteral("обновляю файлы платформы в репозитории"), QStringLiteral("создаю репозиторий проекта"),
                                               QStringLiteral("клонирую репозиторий в папку")}));
        QCOMPARE(g(bare, {QStringLiteral("ls-tree"), QStringLiteral("--name-only"), QStringLiteral("local")}),
                 QStringLiteral(".gitignore\nAGENTS.md\nCLAUDE.md\nREADME.md"));
        QVERIFY(QFileInfo(dir + QStringLiteral("/.trelk")).isDir() && QFileInfo(dir + QStringLiteral("/docs")).isDir());
        QCOMPARE(g(dir, {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}), url);
        for (const GitHttpRequest &request : server->requests())
            QCOMPARE(request.authorization, basicAuthorization(QStringLiteral("dev@example.ru"), QStringLiteral("gt-1")));
        const Json event = platform->lastRequest("POST", QStringLiteral("/api/projects/p1/app-events")).json();
        QCOMPARE(json::string(event, "action"), QStringLiteral("app.files.sync"));
        QCOMPARE(json::string(event, "title"), outcome.message());

        // Nothing new the second time: only the pull counts.
        QCOMPARE(syncNow({.quiet = true}).message(), QStringLiteral("свежее из репозитория забрано"));
    }

    void aFolderWithFilesIsConnected()
    {
        gitrepo::writeFile(dir + QStringLiteral("/README.md"), QStringLiteral("моя версия\n"));
        gitrepo::writeFile(dir + QStringLiteral("/src/код.py"), QStringLiteral("print()\n"));
        const SyncOutcome outcome = syncNow();
        QVERIFY(outcome.cloned);
        QCOMPARE(outcome.keptLocal, QStringList{QStringLiteral("README.md → README.md.local")});
        QVERIFY(outcome.message().endsWith(QStringLiteral("ваша версия сохранена рядом: README.md → README.md.local")));
        QCOMPARE(gitrepo::readFile(dir + QStringLiteral("/README.md")), QStringLiteral("привет\n"));
        QCOMPARE(g(bare, {QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("ls-tree"), QStringLiteral("-r"),
                          QStringLiteral("--name-only"), QStringLiteral("local")}),
                 QStringLiteral(".gitignore\nAGENTS.md\nCLAUDE.md\nREADME.md\nREADME.md.local\nsrc/код.py"));
        QCOMPARE(outcome.pushError, QString());
    }

    // A user's file the documents mirror set aside is told with the sync's own set-aside files.
    void theMirrorsSetAsideFilesAreTold()
    {
        GitSync::hooks().docsSync.install([](QString, QString) -> QCoro::Task<QList<DocChange>> {
            co_return QList<DocChange>{DocChange{QStringLiteral("docs/встреча.md"), QStringLiteral("Встреча"), QStringLiteral("d1"), 0, 2,
                                                 QStringLiteral("встреча.md.local")},
                                       DocChange{QStringLiteral("docs/b.md"), QStringLiteral("Б"), QStringLiteral("d2"), 1, 2, QString()}};
        });
        const SyncOutcome outcome = syncNow();
        GitSync::hooks().docsSync.remove();
        QCOMPARE(outcome.docChanges.size(), 2);
        QCOMPARE(outcome.keptLocal, QStringList{QStringLiteral("docs/встреча.md → встреча.md.local")});
        QVERIFY2(outcome.message().endsWith(QStringLiteral("ваша версия сохранена рядом: docs/встреча.md → встреча.md.local")),
                 qPrintable(outcome.message()));
    }

    void aFolderTiedToAnotherRepositoryIsLeftAlone()
    {
        gitrepo::clone(bare, dir);
        g(dir, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"), QStringLiteral("https://other.example.com/x.git")});
        const QString head = g(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        const std::optional<GitForeignOrigin> error = syncFails<GitForeignOrigin>();
        QVERIFY(error);
        QCOMPARE(error->currentUrl, QStringLiteral("https://other.example.com/x.git"));
        QCOMPARE(error->projectUrl, url);
        QCOMPARE(g(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), head);
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/AGENTS.md")));

        // The same repository written with user information, another letter case and ".git/" is accepted.
        QString spelled = url;
        spelled.replace(QStringLiteral("http://127.0.0.1"), QStringLiteral("http://old:token@127.0.0.1")).append(QStringLiteral("/"));
        g(dir, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"), spelled});
        QVERIFY(syncNow().pulled);
        QCOMPARE(g(dir, {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}), url);
    }

    void ownAndFreshCommitsAreRebased()
    {
        QVERIFY(syncNow().cloned);
        theyPush({{QStringLiteral("их.txt"), QStringLiteral("их\n")}});
        gitrepo::writeFile(dir + QStringLiteral("/моё.txt"), QStringLiteral("моё\n"));
        const SyncOutcome outcome = syncNow();
        QVERIFY(outcome.pulled);
        QVERIFY(outcome.rebased);
        QCOMPARE(outcome.ownWorkPushed, 1);
        QCOMPARE(outcome.pushError, QString());
        QCOMPARE(g(bare, {QStringLiteral("rev-parse"), QStringLiteral("local")}), g(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("/их.txt")));
    }

    void aConflictOffersTheTwoFixes()
    {
        QVERIFY(syncNow().cloned);
        gitrepo::writeFile(dir + QStringLiteral("/src/модуль.txt"), QStringLiteral("начало\n"));
        QVERIFY(syncNow().ownWorkPushed > 0);
        theyPush({{QStringLiteral("src/модуль.txt"), QStringLiteral("их\n")}});
        gitrepo::writeFile(dir + QStringLiteral("/src/модуль.txt"), QStringLiteral("моё\n"));
        const std::optional<GitSyncException> error = syncFails<GitSyncException>();
        QVERIFY(error);
        QVERIFY(error->message().startsWith(QStringLiteral("Вы и платформа поменяли одни и те же файлы")));
        QCOMPARE(error->files(), QStringList{QStringLiteral("src/модуль.txt")});
        QCOMPARE(error->fixes().size(), 2);
        QCOMPARE(error->fixes().at(0).id, QStringLiteral("ours"));
        QCOMPARE(error->fixes().at(0).command, QStringLiteral("git merge -X ours origin/local"));
        QCOMPARE(error->fixes().at(1).label, QStringLiteral("Взять из репозитория"));
        QCOMPARE(gitrepo::readFile(dir + QStringLiteral("/src/модуль.txt")), QStringLiteral("моё\n"));
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/.git/MERGE_HEAD")));
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/.git/rebase-merge")));
    }

    // What a killed git leaves behind (a rebase stopped half way, a lock on the index) is undone at the
    // next sync, and the user's own commit comes back whole.
    void aSyncResumesAfterAKilledGit()
    {
        QVERIFY(syncNow().cloned);
        gitrepo::writeFile(dir + QStringLiteral("/план.md"), QStringLiteral("начало\n"));
        QVERIFY(syncNow().ownWorkPushed > 0);
        theyPush({{QStringLiteral("план.md"), QStringLiteral("их\n")}});
        gitrepo::commit(dir, {{QStringLiteral("план.md"), QStringLiteral("моё\n")}}, QStringLiteral("моя правка"));
        const QString mine = g(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        // Straight from the bare repository: this test's own server cannot answer a blocking git.
        g(dir, {QStringLiteral("fetch"), QStringLiteral("-q"), bare, QStringLiteral("local:refs/remotes/origin/local")});
        QVERIFY(gitrepo::run(dir, {QStringLiteral("rebase"), QStringLiteral("origin/local")}).code != 0);
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("/.git/rebase-merge")));
        gitrepo::writeFile(dir + QStringLiteral("/.git/trelk-operation"), QStringLiteral("x"));

        const std::optional<GitSyncException> error = syncFails<GitSyncException>();
        QVERIFY(error);
        QCOMPARE(error->fixes().size(), 2);
        QCOMPARE(error->files(), QStringList{QStringLiteral("план.md")});
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/.git/rebase-merge")));
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/.git/trelk-operation")));
        QCOMPARE(g(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), mine);
        QCOMPARE(gitrepo::readFile(dir + QStringLiteral("/план.md")), QStringLiteral("моё\n"));
    }

    void anUnfinishedOperationOfTheUserStopsTheSync_data()
    {
        QTest::addColumn<QStringList>("started");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("expected");
        const QString opening = QStringLiteral("Синхронизация остановлена: в папке ");
        const QString middle = QStringLiteral(". Ничего не закоммичено и не отправлено. Разрешите конфликты, затем ");
        const QString closing = QStringLiteral(" — и синхронизируйте снова.");
        QTest::newRow("merge") << QStringList{QStringLiteral("merge"), QStringLiteral("origin/local")} << "MERGE_HEAD"
                               << opening + "не закончено слияние (git merge)" + middle
                                      + "закоммитьте результат или отмените слияние командой «git merge --abort»" + closing;
        QTest::newRow("rebase") << QStringList{QStringLiteral("rebase"), QStringLiteral("origin/local")} << "rebase-merge"
                                << opening + "не закончен перенос коммитов (git rebase)" + middle
                                       + "продолжите его командой «git rebase --continue» или отмените командой «git rebase --abort»" + closing;
        QTest::newRow("cherry-pick") << QStringList{QStringLiteral("cherry-pick"), QStringLiteral("origin/local")} << "CHERRY_PICK_HEAD"
                                     << opening + "не закончен перенос коммита (git cherry-pick)" + middle
                                            + "продолжите его командой «git cherry-pick --continue» или отмените командой «git cherry-pick --abort»"
                                            + closing;
        QTest::newRow("revert") << QStringList{QStringLiteral("revert"), QStringLiteral("--no-edit"), QStringLiteral("HEAD~1")} << "REVERT_HEAD"
                                << opening + "не закончена отмена коммита (git revert)" + middle
                                       + "продолжите её командой «git revert --continue» или отмените командой «git revert --abort»" + closing;
    }

    // The user's own operation left half done is neither committed nor sent, and stays for the user.
    void anUnfinishedOperationOfTheUserStopsTheSync()
    {
        QFETCH(QStringList, started);
        QFETCH(QString, state);
        QFETCH(QString, expected);
        collidingWork();
        const QString served = g(bare, {QStringLiteral("rev-parse"), QStringLiteral("local")});
        QVERIFY(gitrepo::run(dir, started).code != 0);
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("/.git/") + state));
        const QString head = g(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        const std::optional<GitSyncException> error = syncFails<GitSyncException>();
        QVERIFY(error);
        QCOMPARE(error->message(), expected);
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("/.git/") + state));
        QCOMPARE(g(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), head);
        QCOMPARE(g(bare, {QStringLiteral("rev-parse"), QStringLiteral("local")}), served);
    }

    void anUnfinishedMergeStopsTheAutomaticSyncToo()
    {
        collidingWork();
        const QString served = g(bare, {QStringLiteral("rev-parse"), QStringLiteral("local")});
        QVERIFY(gitrepo::run(dir, {QStringLiteral("merge"), QStringLiteral("origin/local")}).code != 0);
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setSyncDir(project.id, dir)));
        AutoSync &autoSync = AutoSync::instance();
        autoSync.limits().first = std::chrono::milliseconds(10);
        autoSync.watch(project);
        QTRY_VERIFY_WITH_TIMEOUT(autoSync.lastFor(project.id).has_value(), 60000);
        const SyncState state = autoSync.stateFor(project.id);
        const QString error = autoSync.errorFor(project.id);
        autoSync.unwatch(project.id);
        QCOMPARE(AutoSync::stateName(state), QStringLiteral("failed"));
        QVERIFY2(error.startsWith(QStringLiteral("Синхронизация остановлена: в папке не закончено слияние (git merge).")), qPrintable(error));
        QCOMPARE(g(bare, {QStringLiteral("rev-parse"), QStringLiteral("local")}), served);
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("/.git/MERGE_HEAD")));
    }

    // Files the folder's ignore rules hide are not overwritten by the repository's versions, neither when
    // fresh commits bring them nor when a folder is connected: they are set aside and stay out of git.
    void ignoredFilesAreSetAsideOnPull()
    {
        QVERIFY(syncNow().cloned);
        QFile ignore(dir + QStringLiteral("/.gitignore"));
        QVERIFY(ignore.open(QIODevice::Append));
        ignore.write("settings.env\n");
        ignore.close();
        gitrepo::writeFile(dir + QStringLiteral("/settings.env"), QStringLiteral("S=моё\n"));
        gitrepo::writeFile(dir + QStringLiteral("/docs/заметки.md"), QStringLiteral("мои заметки\n"));
        QVERIFY(syncNow().ownWorkPushed > 0);
        gitrepo::clone(bare, theirs);
        gitrepo::writeFile(theirs + QStringLiteral("/settings.env"), QStringLiteral("S=их\n"));
        gitrepo::writeFile(theirs + QStringLiteral("/docs/заметки.md"), QStringLiteral("их заметки\n"));
        g(theirs, {QStringLiteral("add"), QStringLiteral("-f"), QStringLiteral("settings.env"), QStringLiteral("docs/заметки.md")});
        gitrepo::commit(theirs, {}, QStringLiteral("их файлы"));
        g(theirs, {QStringLiteral("push"), QStringLiteral("-q")});

        const SyncOutcome outcome = syncNow();
        QVERIFY(outcome.pulled);
        QCOMPARE(outcome.keptLocal, (QStringList{QStringLiteral("docs/заметки.md → заметки.md.local"), QStringLiteral("settings.env → settings.env.local")}));
        QCOMPARE(gitrepo::readFile(dir + QStringLiteral("/settings.env")), QStringLiteral("S=их\n"));
        QCOMPARE(gitrepo::readFile(dir + QStringLiteral("/settings.env.local")), QStringLiteral("S=моё\n"));
        QCOMPARE(gitrepo::readFile(dir + QStringLiteral("/docs/заметки.md.local")), QStringLiteral("мои заметки\n"));
        QVERIFY(!g(bare, {QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("ls-tree"), QStringLiteral("-r"),
                          QStringLiteral("--name-only"), QStringLiteral("local")})
                     .contains(QStringLiteral(".local")));
    }

    void ignoredFilesAreSetAsideOnConnecting()
    {
        gitrepo::clone(bare, theirs);
        gitrepo::writeFile(theirs + QStringLiteral("/settings.env"), QStringLiteral("S=их\n"));
        gitrepo::commit(theirs, {}, QStringLiteral("их настройки"));
        g(theirs, {QStringLiteral("push"), QStringLiteral("-q")});
        gitrepo::writeFile(dir + QStringLiteral("/.gitignore"), QStringLiteral("settings.env\n"));
        gitrepo::writeFile(dir + QStringLiteral("/settings.env"), QStringLiteral("S=моё\n"));
        const SyncOutcome outcome = syncNow();
        QVERIFY(outcome.cloned);
        QCOMPARE(outcome.keptLocal, QStringList{QStringLiteral("settings.env → settings.env.local")});
        QCOMPARE(gitrepo::readFile(dir + QStringLiteral("/settings.env")), QStringLiteral("S=их\n"));
        QCOMPARE(gitrepo::readFile(dir + QStringLiteral("/settings.env.local")), QStringLiteral("S=моё\n"));
        QVERIFY(!g(bare, {QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("--name-only"), QStringLiteral("local")})
                     .contains(QStringLiteral("settings.env.local")));
    }

    // A connection cut short after "git init" is finished the next time, on the platform's history.
    void aConnectionCutShortIsFinished()
    {
        gitrepo::writeFile(dir + QStringLiteral("/src/код.py"), QStringLiteral("print()\n"));
        const QString served = g(bare, {QStringLiteral("rev-parse"), QStringLiteral("local")});
        const QString away = root->filePath(QStringLiteral("away.git"));
        QVERIFY(QDir().rename(bare, away));
        QVERIFY(syncFails<GitSyncException>());
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("/.git")));
        QVERIFY(QDir().rename(away, bare));

        const SyncOutcome outcome = syncNow();
        QCOMPARE(outcome.pushError, QString());
        QCOMPARE(g(bare, {QStringLiteral("branch"), QStringLiteral("--format=%(refname:short)")}), QStringLiteral("local"));
        QCOMPARE(g(dir, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}), QStringLiteral("local"));
        QCOMPARE(gitrepo::run(bare, {QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), served, QStringLiteral("local")}).code, 0);
        QVERIFY(g(bare, {QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("ls-tree"), QStringLiteral("-r"),
                         QStringLiteral("--name-only"), QStringLiteral("local")})
                    .contains(QStringLiteral("src/код.py")));
    }

    // The lock of the user's own "git commit", whose editor is open, is never taken away from it.
    void anIndexLockHeldByGitIsLeftAlone()
    {
        QVERIFY(syncNow().cloned);
        // "commit -a" holds the index lock while its message editor is open.
        gitrepo::writeFile(dir + QStringLiteral("/README.md"), QStringLiteral("моё\n"));
        const QString go = root->filePath(QStringLiteral("editor-go"));
        const QString editor = root->filePath(QStringLiteral("editor"));
        gitrepo::writeFile(editor, QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.05; done\necho 'моё сообщение' > \"$1\"\n").arg(go));
        QVERIFY(QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess commit;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
            environment.insert(QLatin1String(name), QStringLiteral("Аня"));
        for (const char *name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
            environment.insert(QLatin1String(name), QStringLiteral("anya@example.ru"));
        environment.insert(QStringLiteral("GIT_EDITOR"), editor);
        commit.setProcessEnvironment(environment);
        commit.setWorkingDirectory(dir);
        commit.start(realGit(), {QStringLiteral("commit"), QStringLiteral("-a")});
        const QString lock = dir + QStringLiteral("/.git/index.lock");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lock), 20000);
        QFile held(lock);
        QVERIFY(held.open(QIODevice::ReadWrite));
        QVERIFY(held.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
        held.close();

        GitFolderGuard::limits().indexLock = std::chrono::milliseconds(300);
        const std::optional<GitSyncException> error = syncFails<GitSyncException>();
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("Папку сейчас меняет другая программа git (занят файл .git/index.lock) — например, открыт "
                                                  "редактор сообщения коммита. Закончите или закройте её и синхронизируйте снова."));
        QVERIFY(QFileInfo::exists(lock));

        gitrepo::writeFile(go, QString());
        QVERIFY(commit.waitForFinished(30000));
        QCOMPARE(commit.exitCode(), 0);
        QCOMPARE(g(dir, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s|%an")}), QStringLiteral("моё сообщение|Аня"));
        QCOMPARE(g(dir, {QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("show"), QStringLiteral("--name-only"),
                         QStringLiteral("--format=")}),
                 QStringLiteral("README.md"));
    }

    void aStaleIndexLockIsCleared()
    {
        QVERIFY(syncNow().cloned);
        const QString lock = dir + QStringLiteral("/.git/index.lock");
        gitrepo::writeFile(lock, QString());
        QFile file(lock);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
        file.close();
        gitrepo::writeFile(dir + QStringLiteral("/новое.txt"), QStringLiteral("n"));
        const SyncOutcome outcome = syncNow();
        QCOMPARE(outcome.ownWorkPushed, 1);
        QCOMPARE(outcome.pushError, QString());
        QVERIFY(!QFileInfo::exists(lock));
    }

    // One queue per folder, whatever the spelling of its path; a failure does not block the next.
    void syncsOfOneFolderTakeTurns()
    {
        QDir().mkpath(dir);
        platform->replyOnce("GET", QStringLiteral("/api/projects/p1/repo"), FakeReply(500, R"({"detail":"сбой"})"));
        QStringList order;
        bool firstDone = false, secondDone = false;
        auto first = [](Project p, QString d, QStringList *order, bool *done) -> QCoro::Task<void> {
            try {
                co_await GitSync::sync(p, d);
            } catch (const ApiError &) {
                order->append(QStringLiteral("first failed"));
            }
            *done = true;
        }(project, dir, &order, &firstDone);
        auto second = [](Project p, QString d, QStringList *order, bool *done) -> QCoro::Task<void> {
            const SyncOutcome outcome = co_await GitSync::sync(p, d);
            order->append(outcome.cloned ? QStringLiteral("second cloned") : QStringLiteral("second other"));
            *done = true;
        }(project, dir + QStringLiteral("/./"), &order, &secondDone);
        QTRY_VERIFY_WITH_TIMEOUT(firstDone && secondDone, 60000);
        QCOMPARE(order, (QStringList{QStringLiteral("first failed"), QStringLiteral("second cloned")}));
        Q_UNUSED(first);
        Q_UNUSED(second);
    }

    void summary_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("which");
        QTest::newRow("nothing") << "всё уже синхронизировано" << 0;
        QTest::newRow("push failed") << "файлы платформы обновлены: 2, работа закоммичена, но не отправлена: нет сети" << 1;
        QTest::newRow("folded and uploads") << "папка Docs приведена к docs: перенесено файлов — 3, новых файлов загружено: 1, не загружено: a.md: 413; b.md: x" << 2;
    }

    void summary()
    {
        QFETCH(QString, expected);
        QFETCH(int, which);
        SyncOutcome outcome;
        if (which == 1) {
            outcome.platformFilesUpdated = 2;
            outcome.ownWorkPushed = 4;
            outcome.pushError = QStringLiteral("нет сети");
        } else if (which == 2) {
            outcome.docsFolded = 3;
            outcome.docsFoldedFrom = QStringLiteral("Docs");
            outcome.uploadedNew = 1;
            outcome.failedUploads = {QStringLiteral("a.md: 413"), QStringLiteral("b.md: x")};
        }
        QCOMPARE(outcome.message(), expected);
    }
};

TRELK_TEST_MAIN(TestFolderSync)
#include "test_folder_sync.moc"
