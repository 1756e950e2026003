#include "core/worker.h"
#include "services/code_docs/code_copy.h"

#include "git_repos.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The copied files, the copy's own repository left out.
QStringList filesBelow(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (const QString relative = QDir(root).relativeFilePath(it.next()); !relative.startsWith(QLatin1String(".git/")))
            files << relative;
    files.sort();
    return files;
}

CodeCopy copied(const QString &from, const QString &to) { return testenv::await(copyForAgent(from, to), 120000).value_or(CodeCopy{-1, -1, -1}); }

// As the files screen asks it: on a worker.
bool looksLikeCodeNow(const QString &folder)
{
    return testenv::await(onWorker([folder] { return looksLikeCode(folder); })).value_or(false);
}

} // namespace

class TestCodeCopy : public QObject {
    Q_OBJECT

    QTemporaryDir _tmp;
    QString src() const { return _tmp.filePath("src"); }
    QString dst() const { return _tmp.filePath("dst"); }
    void put(const QString &relative, const QByteArray &bytes = "x") { testfiles::writeFile(src() + '/' + relative, bytes); }

private Q_SLOTS:
    void init()
    {
        QDir(src()).removeRecursively();
        QDir(dst()).removeRecursively();
        QVERIFY(QDir().mkpath(src()));
    }

    void looksLikeCode_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("code");
        QTest::newRow("readme and two py") << QStringList{"README.md", "a.py", "b.py"} << false;
        QTest::newRow("third py here") << QStringList{"README.md", "a.py", "b.py", "c.py"} << true;
        QTest::newRow("third py in a subfolder") << QStringList{"a.py", "b.py", "x/c.py"} << true;
        QTest::newRow("third py two levels down") << QStringList{"a.py", "b.py", "x/y/c.py"} << true;
        QTest::newRow("third py three levels down") << QStringList{"a.py", "b.py", "x/y/z/c.py"} << false;
        QTest::newRow("package.json here") << QStringList{"package.json"} << true;
        QTest::newRow("package.json one down") << QStringList{"web/package.json"} << false;
        QTest::newRow("a solution") << QStringList{"Shop.sln"} << true;
        QTest::newRow(".github is walked") << QStringList{"a.py", ".github/b.py", ".github/c.py"} << true;
        QTest::newRow(".vscode is not") << QStringList{"a.py", ".vscode/b.py", ".vscode/c.py"} << false;
        QTest::newRow("node_modules is not") << QStringList{"a.js", "node_modules/b.js", "node_modules/c.js"} << false;
        QTest::newRow("a dotted file is not") << QStringList{"a.py", "b.py", ".c.py"} << false;
        QTest::newRow("extensions in any case") << QStringList{"A.PY", "b.Py", "c.py"} << true;
    }

    void looksLikeCode()
    {
        QFETCH(QStringList, files);
        for (const QString &file : files)
            put(file);
        QTEST(looksLikeCodeNow(src()), "code");
    }

    void looksNotThroughLinks()
    {
        put("a.py");
        put("b.py");
        testfiles::writeFile(_tmp.filePath("elsewhere/c.py"), "x");
        QVERIFY(QFile::link(_tmp.filePath("elsewhere"), src() + "/linked"));
        QVERIFY(QFile::link(_tmp.filePath("elsewhere/c.py"), src() + "/c.py"));
        QVERIFY(!looksLikeCodeNow(src()));
        QVERIFY(!looksLikeCodeNow(_tmp.filePath("missing")));
    }

    // What is copied, what is skipped and counted, and what is passed over.
    void copiesTheCode()
    {
        put("main.py", "print()\n");
        put("web/app.ts", "let a = 1;\n");
        put("web/logo.PNG", "png");
        put(".DS_Store", "d");
        put(".env", "TOKEN=secret");
        put("web/.env.local", "TOKEN=secret");
        put(".env.example", "TOKEN=");
        put("deploy/server.pem", "-----BEGIN PRIVATE KEY-----");
        put("deploy/id_ed25519", "key");
        put("node_modules/x/index.js", "x");
        put(".git/config", "x");
        put("trelk-out/idea.md", "x");
        put("sub/trelk-out/old.md", "x");
        put("Build/keep.c", "x"); // case matters
        testfiles::writeFile(_tmp.filePath("elsewhere/secret.txt"), "outside");
        QVERIFY(QFile::link(_tmp.filePath("elsewhere"), src() + "/linked-folder"));
        QVERIFY(QFile::link(_tmp.filePath("elsewhere/secret.txt"), src() + "/linked-file.txt"));

        const CodeCopy copy = copied(src() + "//", dst());
        QCOMPARE(filesBelow(dst()), (QStringList{"Build/keep.c", "main.py", "web/app.ts"}));
        QCOMPARE(copy.files, 3);
        QCOMPARE(copy.bytes, qint64(8 + 11 + 1));
        QCOMPARE(copy.skipped, 7); // the picture, .DS_Store, three .env forms, the key files
        QCOMPARE(testfiles::readAll(dst() + "/web/app.ts"), QStringLiteral("let a = 1;\n"));
    }

    // The copy lies in the project's ".trelk" area, inside the user's work tree: git run there by the
    // agent acts on the copy's own repository, and the user's work stays as it was.
    void gitInsideTheCopyStaysInIt()
    {
        const QString user = _tmp.filePath("user");
        QVERIFY(QDir().mkpath(user));
        gitrepo::must(user, {"init", "-q", "-b", "main"});
        gitrepo::commit(user, {{"main.py", "v1\n"}, {"lib.py", "x\n"}, {"app.py", "y\n"}}, "first");
        gitrepo::writeFile(user + "/main.py", "the user's unsaved work\n");
        const QString work = user + "/.trelk/tmp/code-docs/1";
        QCOMPARE(copied(user, work).files, 3);

        QCOMPARE(gitrepo::run(work, {"rev-parse", "--show-toplevel"}).out.trimmed(), QFileInfo(work).canonicalFilePath());
        gitrepo::run(work, {"add", "-A"});
        gitrepo::run(work, {"stash"});
        gitrepo::run(work, {"checkout", "--", "."});
        QCOMPARE(gitrepo::readFile(user + "/main.py"), QStringLiteral("the user's unsaved work\n"));
        QCOMPARE(gitrepo::must(user, {"stash", "list"}), QString());
        QCOMPARE(gitrepo::must(user, {"diff", "--name-only"}).trimmed(), QStringLiteral("main.py"));
    }

    void limitsEachFileTo2MiB()
    {
        put("exact.txt", QByteArray(2 * 1024 * 1024, 'a'));
        put("over.txt", QByteArray(2 * 1024 * 1024 + 1, 'b'));
        put("under.txt", QByteArray(2 * 1024 * 1024 - 1, 'c'));
        const CodeCopy copy = copied(src(), dst());
        QCOMPARE(filesBelow(dst()), (QStringList{"exact.txt", "under.txt"}));
        QCOMPARE(copy.files, 2);
        QCOMPARE(copy.bytes, qint64(4 * 1024 * 1024 - 1));
        QCOMPARE(copy.skipped, 1);
        QCOMPARE(QFileInfo(dst() + "/exact.txt").size(), qint64(2 * 1024 * 1024));
    }

    // Once 40,000 files are copied every further file is skipped and counted.
    void stopsAt40000Files()
    {
        const int total = 40003;
        for (int folder = 0; folder * 1000 < total; ++folder) {
            const QString dir = QStringLiteral("%1/d%2").arg(src()).arg(folder);
            QVERIFY(QDir().mkpath(dir));
            for (int i = folder * 1000; i < std::min(total, (folder + 1) * 1000); ++i) {
                QFile file(QStringLiteral("%1/f%2.c").arg(dir).arg(i));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("x", 1);
            }
        }
        const CodeCopy copy = copied(src(), dst());
        QCOMPARE(copy.files, 40000);
        QCOMPARE(copy.skipped, 3);
        QCOMPARE(copy.bytes, 40000);
    }

    void secretFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("secret");
        for (const char *name : {".env", ".ENV", ".env.production", ".env.example", "prod.env", "docker.env", "Staging.ENV", ".envrc",
                                 ".npmrc", ".netrc", ".git-credentials", "credentials.json", "client_secret.json", "secrets.toml",
                                 "AWS_Credentials", "id_rsa", "tls.key", "AuthKey_ABC123.p8", "store.p12", "cert.pfx", "server.PEM",
                                 "release.jks", "my.keystore"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        for (const char *name : {"env.py", "environment.ts", "envelope.md", "id_rsa.pub", "keys.ts", "monkey.py", "README.md", "p8.txt"})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
    }

    void secretFiles()
    {
        QFETCH(QString, name);
        QTEST(isSecretFile(name), "secret");
    }
};

TRELK_TEST_MAIN(TestCodeCopy)
#include "test_code_copy.moc"
