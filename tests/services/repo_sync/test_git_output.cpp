#include "services/repo_sync/git_output.h"
#include "services/repo_sync/git_urls.h"
#include "test_env.h"

class TestGitOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void classifiers_data();
    void classifiers();
    void blockedFiles_data();
    void blockedFiles();
    void firstLine_data();
    void firstLine();
    void sameRepo_data();
    void sameRepo();
    void publicUrl_data();
    void publicUrl();
    void tokenPage_data();
    void tokenPage();
    void secretsTravelSafely_data();
    void secretsTravelSafely();
    void accessText();
};

void TestGitOutput::classifiers_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("auth");
    QTest::addColumn<bool>("rejected");
    QTest::addColumn<bool>("diverged");
    QTest::newRow("auth failed") << "remote: x\nfatal: Authentication failed for 'https://h/r.git/'" << true << false << false;
    QTest::newRow("no prompt") << "fatal: could not read Username for 'https://h': terminal prompts disabled" << true << false << false;
    QTest::newRow("gitlab") << "remote: HTTP Basic: Access denied" << true << false << false;
    QTest::newRow("403") << "error: 403 Forbidden while accessing" << true << false << false;
    QTest::newRow("non-ff push") << " ! [rejected] main -> main (non-fast-forward)" << false << true << true;
    QTest::newRow("fetch first") << " ! [rejected] main -> main (fetch first)" << false << true << false;
    QTest::newRow("not possible ff") << "fatal: Not possible to fast-forward, aborting." << false << false << true;
    QTest::newRow("ff lower") << "hint: Diverging branches can't be fast-forwarded" << false << false << true;
    QTest::newRow("divergent") << "hint: You have divergent branches" << false << false << true;
    QTest::newRow("plain") << "fatal: not a git repository" << false << false << false;
}

void TestGitOutput::classifiers()
{
    QFETCH(QString, output);
    QFETCH(bool, auth);
    QFETCH(bool, rejected);
    QFETCH(bool, diverged);
    QCOMPARE(gitAuthFailed(output), auth);
    QCOMPARE(pushRejected(output), rejected);
    QCOMPARE(divergedBranches(output), diverged);
}

void TestGitOutput::blockedFiles_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("two files") << "error: Your local changes to the following files would be overwritten by merge:\n"
                                  "\tdocs/план.md\n\tsrc/a.cpp\nPlease commit your changes or stash them before you merge.\nAborting\n"
                               << QStringList{"docs/план.md", "src/a.cpp"};
    QTest::newRow("untracked") << "error: The following untracked working tree files would be overwritten by merge:\n"
                                  "\tdocs/x.md\nPlease move or remove them before you merge.\n"
                               << QStringList{"docs/x.md"};
    QTest::newRow("nothing before") << "src/b.cpp\nerror: x would be overwritten by checkout:\n\tc.txt\nerror: more\n\td.txt"
                                    << QStringList{"c.txt"};
    QTest::newRow("no sign") << "fatal: refusing to merge unrelated histories\n\ta.txt" << QStringList{};
}

void TestGitOutput::blockedFiles()
{
    QFETCH(QString, output);
    QFETCH(QStringList, paths);
    QCOMPARE(blockedByLocalFiles(output), paths);
}

void TestGitOutput::firstLine_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("line");
    QTest::newRow("only hints") << "hint: a\n\nTo http://h/r.git\nremote: b\n" << "git push не прошёл";
    QTest::newRow("first error") << "To http://h\n ! [rejected]  main -> main (fetch first)\nerror: failed" << "! [rejected]  main -> main (fetch first)";
    QTest::newRow("long") << QString(250, QChar(u'ж')) << QString(200, QChar(u'ж')) + QStringLiteral("…");
    QTest::newRow("exactly 200") << QString(200, QLatin1Char('a')) << QString(200, QLatin1Char('a'));
}

void TestGitOutput::firstLine()
{
    QFETCH(QString, output);
    QFETCH(QString, line);
    QCOMPARE(firstGitLine(output), line);
}

void TestGitOutput::sameRepo_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("user, case, port, .git, slash") << "https://me:tok@GIT.Example.COM:443/team/app.git/" << "http://git.example.com/team/app" << true;
    QTest::newRow("other port") << "https://git.example.com:8443/team/app" << "https://git.example.com/team/app" << false;
    QTest::newRow("other path") << "https://h/team/app" << "https://h/team/app2" << false;
    const QString id = QStringLiteral("0f8e2a44-1b2c-4d5e-8f90-a1b2c3d4e5f6");
    QTest::newRow("platform id, other hosts") << "https://git.trelk.ru/git/" + id << "http://10.0.0.5:3000/srv/git/" + id + ".git" << true;
    QTest::newRow("platform other id") << "https://git.trelk.ru/git/" + id << "https://git.trelk.ru/git/1f8e2a44-1b2c-4d5e-8f90-a1b2c3d4e5f6" << false;
    QTest::newRow("no host") << "  /srv/repos/app.git " << "/srv/repos/app" << true;
    QTest::newRow("scp form") << "git@github.com:me/app.git" << "git@github.com:me/app" << true;
}

void TestGitOutput::sameRepo()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(sameGitRepo(a, b), same);
}

void TestGitOutput::publicUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("plain");
    QTest::newRow("user and token") << " https://me%40x.ru:s3cr3t@git.example.com/team/app.git " << "https://git.example.com/team/app.git";
    QTest::newRow("no user") << "http://127.0.0.1:8080/r" << "http://127.0.0.1:8080/r";
    QTest::newRow("not a url") << " git@github.com:me/app.git " << "git@github.com:me/app.git";
}

void TestGitOutput::publicUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, plain);
    QCOMPARE(publicGitUrl(url), plain);
}

void TestGitOutput::tokenPage_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("page");
    QTest::newRow("github") << "https://github.com/me/app.git" << "https://github.com/settings/tokens";
    QTest::newRow("gitlab") << "https://gitlab.company.ru/g/app.git" << "https://gitlab.company.ru/-/user_settings/personal_access_tokens";
    QTest::newRow("gitea with port") << "http://code.local:3000/me/app.git" << "http://code.local:3000/user/settings/applications";
}

void TestGitOutput::tokenPage()
{
    QFETCH(QString, url);
    QFETCH(QString, page);
    QCOMPARE(tokenPageFor(url), page);
}

void TestGitOutput::secretsTravelSafely_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("safe");
    QTest::newRow("https") << "https://git.example.com/r" << true;
    QTest::newRow("http loopback") << "http://127.0.0.1:3000/r" << true;
    QTest::newRow("http localhost") << "http://localhost/r" << true;
    QTest::newRow("http elsewhere") << "http://git.example.com/r" << false;
    QTest::newRow("no url") << "/srv/r.git" << false;
}

void TestGitOutput::secretsTravelSafely()
{
    QFETCH(QString, url);
    QFETCH(bool, safe);
    QCOMPARE(carriesSecretsSafely(url), safe);
}

void TestGitOutput::accessText()
{
    const QString text = externalAccessText(QStringLiteral("https://code.example.com/me/app.git"), QStringLiteral("fatal: denied"), true);
    QVERIFY(text.startsWith(QStringLiteral("Сохранённый доступ к code.example.com не подошёл.\n\nКод этого проекта живёт во внешнем "
                                           "репозитории https://code.example.com/me/app.git, а не на платформе Trelk")));
    QVERIFY(text.contains(QStringLiteral("1. Откройте https://code.example.com/user/settings/applications (в Gitea:")));
    QVERIFY(text.contains(QStringLiteral("в окне «Доступ к code.example.com» укажите свой логин на code.example.com и этот токен.")));
    QVERIFY(text.endsWith(QStringLiteral("\n\nОтвет git:\nfatal: denied")));
    QVERIFY(externalAccessText(QStringLiteral("https://h.ru/r"), {}, false).startsWith(QStringLiteral("Нет доступа к h.ru.\n\n")));
}

TRELK_TEST_MAIN(TestGitOutput)
#include "test_git_output.moc"
