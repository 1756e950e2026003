#include "services/repo_sync/git_sync.h"

#include "core/app_settings.h"
#include "fake_platform.h"
#include "git_http_server.h"
#include "git_repos.h"
#include "services/agents/agent_launch.h"
#include "sync_fixture.h"
#include "test_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

using namespace std::chrono_literals;

namespace {


QList<QByteArray> authorizations(const GitHttpServer &server)
{
    QList<QByteArray> seen;
    for (const GitHttpRequest &request : server.requests())
        if (!seen.contains(request.authorization))
            seen.append(request.authorization);
    return seen;
}

GitResult runGit(const QStringList &args) { return *testenv::await(GitRunner::_run(realGit(), args), 30000); }

} // namespace

// Finding git, running it non-interactively with a limit, and handing credentials to the right host.
class TestGitRunner : public QObject
{
    Q_OBJECT
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<GitHttpServer> server;
    QString repoUrl;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!realGit().isEmpty());
        QVERIFY(testenv::await(AppSettings::init()).value_or(nullptr));
    }

    void init()
    {
        platform = std::make_unique<FakePlatform>();
        root = std::make_unique<QTemporaryDir>();
        gitrepo::makeBare(root->path(), QStringLiteral("app.git"), {{QStringLiteral("README.md"), QStringLiteral("привет\n")}});
        server = std::make_unique<GitHttpServer>(root->path());
        repoUrl = server->url(QStringLiteral("app.git"));
        signIn(platform->baseUrl(), QStringLiteral("dev@example.ru"), QStringLiteral("gt-1"));
        GitRemote::_externalUrls().clear();
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setGitAccess(QStringLiteral("127.0.0.1"), {}, {})));
    }

    void cleanup()
    {
        GitRunner::useGitCandidates(std::nullopt);
        server.reset();
        platform.reset();
    }

    void findsGitAmongTheCandidates()
    {
        GitRunner::useGitCandidates(QStringList{QStringLiteral("git-missing-here"), QStringLiteral("/usr/bin/no-git"),
                                              QStringLiteral("/opt/nowhere/git"), realGit()});
        QCOMPARE(*testenv::await(GitSync::_git()), realGit());
        GitRunner::useGitCandidates(QStringList{QStringLiteral("/usr/bin/false"), QStringLiteral("/nonexistent/git")});
        try {
            testenv::await(GitSync::_git());
            QFAIL("no git was expected");
        } catch (const GitSyncException &error) {
            QCOMPARE(error.message(), QStringLiteral("git не найден. Установите git и повторите синхронизацию."));
        }
    }

    // Git is looked for once, not before every command; a git that stops starting is looked for again.
    void gitIsLookedForOnceAndAgainWhenItGoes()
    {
        QTemporaryDir scratch;
        const QString probes = scratch.filePath(QStringLiteral("probes"));
        const QString counting = scratch.filePath(QStringLiteral("counting-git"));
        QFile script(counting);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nif [ \"$1\" = --version ]; then echo probe >> '%1'; fi\nexec '%2' \"$@\"\n")
                         .arg(probes, realGit())
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString work = scratch.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(work));
        gitrepo::must(work, {QStringLiteral("init"), QStringLiteral("-q")});
        GitRunner::useGitCandidates(QStringList{QStringLiteral("/nonexistent/git"), counting});
        for (int round = 0; round < 3; ++round) {
            QCOMPARE(*testenv::await(GitSync::_git()), counting);
            QCOMPARE(done(GitSync::hasLocalChanges(work)), false);
        }
        QCOMPARE(gitrepo::readFile(probes), QStringLiteral("probe\n"));

        QVERIFY(QFile::remove(counting));
        QCOMPARE(done(GitSync::hasLocalChanges(work)), true); // a change test that cannot run counts as changes
        try {
            testenv::await(GitSync::_git());
            QFAIL("no git was expected");
        } catch (const GitSyncException &error) {
            QCOMPARE(error.message(), QStringLiteral("git не найден. Установите git и повторите синхронизацию."));
        }
    }

    // The environment git gets, and that credentials go there and nowhere else.
    void runsNonInteractiveWithCredentialsInTheEnvironment()
    {
        QTemporaryDir scratch;
        const QString record = scratch.filePath(QStringLiteral("record"));
        GitRemote::noteRepository(repoUrl, false);
        const QString git = fakeGit(scratch.path(), repoUrl, record);
        const GitResult pushed = *testenv::await(GitRunner::_run(git, {QStringLiteral("-C"), scratch.path(), QStringLiteral("--literal-pathspecs"),
                                                                    QStringLiteral("push"), QStringLiteral("origin"), QStringLiteral("HEAD")}));
        QVERIFY(pushed.ok());
        const QString header = QString::fromLatin1(basicAuthorization(QStringLiteral("dev@example.ru"), QStringLiteral("gt-1")));
        QCOMPARE(gitrepo::readFile(record).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{QStringLiteral("args:-C ") + scratch.path() + QStringLiteral(" --literal-pathspecs push origin HEAD"),
                              QStringLiteral("GCM_INTERACTIVE=never"), QStringLiteral("GIT_CONFIG_COUNT=1"),
                              QStringLiteral("GIT_CONFIG_KEY_0=http.extraHeader"),
                              QStringLiteral("GIT_CONFIG_VALUE_0=Authorization: ") + header,
                              QStringLiteral("GIT_TERMINAL_PROMPT=0")}));
        // A local command carries no credentials; a caller's variables override the fixed ones.
        QFile::remove(record);
        const GitResult local = *testenv::await(GitRunner::_run(git, {QStringLiteral("-C"), scratch.path(), QStringLiteral("status")},
                                                               {.env = {{QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("1")}}}));
        QVERIFY(local.ok());
        QCOMPARE(gitrepo::readFile(record).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{QStringLiteral("args:-C ") + scratch.path() + QStringLiteral(" status"), QStringLiteral("GCM_INTERACTIVE=never"),
                              QStringLiteral("GIT_TERMINAL_PROMPT=1")}));
    }

    void aCommandPastItsLimitIsStoppedWithItsTree()
    {
        QTemporaryDir scratch;
        const QString pidFile = scratch.filePath(QStringLiteral("pid"));
        const QString git = fakeGit(scratch.path(), repoUrl, scratch.filePath(QStringLiteral("record")),
                                    QStringLiteral("sleep 300 & echo $! > '%1'; wait").arg(pidFile));
        try {
            testenv::await(GitRunner::_run(git, {QStringLiteral("-C"), scratch.path(), QStringLiteral("-c"), QStringLiteral("x=y"),
                                               QStringLiteral("fetch"), QStringLiteral("origin")},
                                         {.timeout = 1s}));
            QFAIL("the time-out was expected");
        } catch (const GitSyncException &error) {
            QCOMPARE(error.message(), QStringLiteral("git fetch не уложился в 1 секунд — проверьте сеть и адрес репозитория"));
        }
        const qint64 sleeper = gitrepo::readFile(pidFile).trimmed().toLongLong();
        QVERIFY(sleeper > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1/cmdline").arg(sleeper))
                                     || gitrepo::readFile(QStringLiteral("/proc/%1/stat").arg(sleeper)).contains(QStringLiteral(") Z ")),
                                 5000);
    }

    void platformCredentialsGoOnlyToThePlatformHost()
    {
        GitRemote::noteRepository(repoUrl, false);
        QVERIFY(runGit({QStringLiteral("ls-remote"), repoUrl}).ok());
        QCOMPARE(authorizations(*server), QList<QByteArray>{basicAuthorization(QStringLiteral("dev@example.ru"), QStringLiteral("gt-1"))});

        // Another port, or another spelling of the host, is another host: nothing is sent there.
        server->clearRequests();
        QTemporaryDir otherRoot;
        gitrepo::makeBare(otherRoot.path(), QStringLiteral("x.git"), {{QStringLiteral("a"), QStringLiteral("a")}});
        GitHttpServer other(otherRoot.path());
        QVERIFY(runGit({QStringLiteral("ls-remote"), other.url(QStringLiteral("x.git"))}).ok());
        QString renamed = repoUrl;
        renamed.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
        QVERIFY(runGit({QStringLiteral("ls-remote"), renamed}).ok());
        QCOMPARE(authorizations(other), QList<QByteArray>{QByteArray()});
        QCOMPARE(authorizations(*server), QList<QByteArray>{QByteArray()});

        // Over plain http to a host that is not this machine the token never travels.
        GitRemote::noteRepository(QStringLiteral("http://git.example.com/app.git"), false);
        QVERIFY(!GitRemote::credentialsFor(QStringLiteral("http://git.example.com/app.git")));
        GitRemote::noteRepository(QStringLiteral("https://git.example.com/app.git"), false);
        QVERIFY(GitRemote::credentialsFor(QStringLiteral("https://git.example.com/other.git")));
        QVERIFY(!GitRemote::credentialsFor(QStringLiteral("https://git.example.com:8443/app.git")));
    }

    void savedAccessGoesOnlyToItsHost()
    {
        GitRemote::noteRepository(repoUrl, true);
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setGitAccess(QStringLiteral("127.0.0.1"), {}, QStringLiteral("ext-token"))));
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setGitAccess(QStringLiteral("code.example.com"), QStringLiteral("me"), QStringLiteral("other"))));
        QVERIFY(runGit({QStringLiteral("ls-remote"), repoUrl}).ok());
        QCOMPARE(authorizations(*server), QList<QByteArray>{basicAuthorization(QStringLiteral("oauth2"), QStringLiteral("ext-token"))});
        const auto access = GitRemote::credentialsFor(QStringLiteral("https://code.example.com/me/app.git"));
        QVERIFY(!access);
        GitRemote::noteRepository(QStringLiteral("https://code.example.com/me/app.git"), true);
        QCOMPARE(GitRemote::credentialsFor(QStringLiteral("https://code.example.com/me/app.git")).value_or(GitAccess{}).user, QStringLiteral("me"));
        // Over plain http the saved token stays home, unless the host is this machine.
        GitRemote::noteRepository(QStringLiteral("http://code.example.com/me/app.git"), true);
        QVERIFY(!GitRemote::credentialsFor(QStringLiteral("http://code.example.com/me/app.git")));
    }

    void anOutsideHostThatRefusesAsksForAccess_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("hadSaved");
        QTest::newRow("nothing saved") << QString() << false;
        QTest::newRow("saved but refused") << "wrong-token" << true;
    }

    void anOutsideHostThatRefusesAsksForAccess()
    {
        QFETCH(QString, saved);
        QFETCH(bool, hadSaved);
        GitRemote::noteRepository(repoUrl, true);
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setGitAccess(QStringLiteral("127.0.0.1"), QStringLiteral("me"), saved)));
        server->requireBasic(QStringLiteral("me"), QStringLiteral("right-token"));
        const QString git = realGit();
        try {
            testenv::await(GitRemote::_authed(repoUrl, [git](QString remote) { return GitRunner::_run(git, {QStringLiteral("ls-remote"), remote}); }), 30000);
            QFAIL("the access dialog was expected");
        } catch (const GitAccessNeeded &error) {
            QCOMPARE(error.url, repoUrl);
            QCOMPARE(error.hadSavedAccess, hadSaved);
            QVERIFY(error.message().startsWith(hadSaved ? QStringLiteral("Сохранённый доступ к 127.0.0.1 не подошёл.") : QStringLiteral("Нет доступа к 127.0.0.1.")));
        }
        QCOMPARE(platform->requestCount("POST", QStringLiteral("/api/git/token")), 0);
        QVERIFY(!authorizations(*server).contains(basicAuthorization(QStringLiteral("dev@example.ru"), QStringLiteral("gt-1"))));
    }

    // A revoked token is issued anew once and the command repeated; the clone keeps no credentials.
    void aRevokedPlatformTokenIsReissuedOnce()
    {
        platform->replyJson("POST", QStringLiteral("/api/git/token"), 200, Json{{"token", "gt-2"}});
        server->requireBasic(QStringLiteral("dev@example.ru"), QStringLiteral("gt-2"));
        QTemporaryDir work;
        const QString dir = work.filePath(QStringLiteral("клон"));
        const QString git = realGit();
        const QString withUser = QString(repoUrl).replace(QStringLiteral("http://"), QStringLiteral("http://someone:old@"));
        const GitResult cloned = *testenv::await(
            GitRemote::_authed(withUser, [git, dir](QString remote) { return GitRunner::_run(git, {QStringLiteral("clone"), remote, dir}); }), 30000);
        QVERIFY2(cloned.ok(), qPrintable(cloned.err));
        QCOMPARE(platform->requestCount("POST", QStringLiteral("/api/git/token")), 1);
        QCOMPARE(AppSettings::instance()->gitToken(), QStringLiteral("gt-2"));
        QCOMPARE(gitrepo::must(dir, {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}).trimmed(), repoUrl);
        QVERIFY(!gitrepo::readFile(dir + QStringLiteral("/.git/config")).contains(QStringLiteral("gt-")));

        // Refused again after the new token: the result is the caller's to report.
        server->requireBasic(QStringLiteral("dev@example.ru"), QStringLiteral("gt-3"));
        const GitResult refused = *testenv::await(
            GitRemote::_authed(repoUrl, [git](QString remote) { return GitRunner::_run(git, {QStringLiteral("ls-remote"), remote}); }), 30000);
        QVERIFY(!refused.ok());
        QCOMPARE(platform->requestCount("POST", QStringLiteral("/api/git/token")), 2);
        const QString reported = GitRemote::_authException(QStringLiteral("клонирование"), QStringLiteral("fatal: no")).message();
        QVERIFY(reported.startsWith(QStringLiteral("Платформа не пустила в репозиторий проекта (клонирование).\n\nЛичный git-токен")));
        QVERIFY(reported.endsWith(QStringLiteral("\n\nОтвет git:\nfatal: no")));
    }

    void theTokenMustBeIssued_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << 403 << QByteArray(R"({"detail":"Нет прав"})")
                                 << "Платформа не выдала git-токен: Нет прав\n\nБез него папку проекта не склонировать. Проверьте, что вы вошли под своей учётной записью, и повторите синхронизацию.";
        QTest::newRow("empty") << 200 << QByteArray(R"({"token":"  "})") << "платформа не выдала git-токен";
    }

    void theTokenMustBeIssued()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        signIn(platform->baseUrl(), QStringLiteral("dev@example.ru"));
        platform->reply("POST", QStringLiteral("/api/git/token"), status, body, {{"Content-Type", "application/json"}});
        try {
            testenv::await(GitRemote::_authUrl(repoUrl));
            QFAIL("a failure was expected");
        } catch (const GitSyncException &error) {
            QCOMPARE(error.message(), message);
        }
    }

    void aStoredTokenNeedsNoRequest()
    {
        const QString url = QStringLiteral("https://me:secret@git.example.com/g/app.git");
        QCOMPARE(*testenv::await(GitRemote::_authUrl(url)), QStringLiteral("https://git.example.com/g/app.git"));
        QCOMPARE(platform->requestCount("POST", QStringLiteral("/api/git/token")), 0);
        GitRemote::noteRepository(url, true);
        QCOMPARE(*testenv::await(GitRemote::_authUrl(url, true)), QStringLiteral("https://git.example.com/g/app.git"));
        QCOMPARE(platform->requestCount("POST", QStringLiteral("/api/git/token")), 0);
    }
};

TRELK_TEST_MAIN(TestGitRunner)
#include "test_git_runner.moc"
