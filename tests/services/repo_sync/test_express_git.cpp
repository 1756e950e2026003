#include "core/worker.h"
#include "services/repo_sync/git_sync.h"

#include "core/app_settings.h"
#include "fake_platform.h"
#include "git_repos.h"
#include "sync_fixture.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace {

template<typename T>
QString failure(QCoro::Task<T> task, bool *materialsOnly = nullptr, bool *foreign = nullptr)
{
    try {
        testenv::await(std::move(task), 30000);
    } catch (const ExpressMaterialsOnly &error) {
        if (materialsOnly)
            *materialsOnly = true;
        return error.message();
    } catch (const GitForeignOrigin &error) {
        if (foreign)
            *foreign = true;
        return error.message();
    } catch (const GitSyncException &error) {
        return error.message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

// The express build's git steps against real repositories: ignore rules and the hook, receiving a
// version, tags, and saving a result on the branch "local".
class TestExpressGit : public QObject
{
    Q_OBJECT
    FakePlatform platform;
    std::unique_ptr<QTemporaryDir> root;
    QString bare, work, materialsSha, productSha;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(testenv::await(AppSettings::init()).value_or(nullptr));
        signIn(platform.baseUrl(), QStringLiteral("dev@example.ru"), QStringLiteral("gt-1"));
    }

    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        bare = gitrepo::makeBare(root->path(), QStringLiteral("app.git"),
                                 {{QStringLiteral("docs/brief.md"), QStringLiteral("бриф")}, {QStringLiteral(".trelk/express/PLAN.md"), QStringLiteral("план")},
                                  {QStringLiteral("README.md"), QStringLiteral("readme")}});
        work = root->filePath(QStringLiteral("рабочая"));
        gitrepo::clone(bare, work);
        materialsSha = g(work, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        gitrepo::commit(work, {{QStringLiteral("src/main.py"), QStringLiteral("print(1)\n")}}, QStringLiteral("Продукт"));
        productSha = g(work, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        g(work, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("HEAD:main")});
        platform.replyJson("GET", "/api/projects/p1/repo", 200, Json{{"clone_url", bare.toStdString()}, {"web_url", ""}, {"provider", "trelk"}});
    }

    void venvIgnoreLine_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("missing file") << QString() << ".venv/\n";
        QTest::newRow("last line without a break") << "node_modules/" << "node_modules/\n.venv/\n";
        QTest::newRow("already there with blanks") << "  .venv/  \nbuild/\n" << "  .venv/  \nbuild/\n";
    }

    void venvIgnoreLine()
    {
        QFETCH(QString, before);
        const QString path = root->filePath(QStringLiteral(".gitignore"));
        if (!before.isNull())
            gitrepo::writeFile(path, before);
        const QString folder = root->path();
        QVERIFY(testenv::awaitVoid(onWorker([folder] { ExpressGit::_ensureVenvIgnore(folder); })));
        QTEST(gitrepo::readFile(path), "after");
    }

    // Under the docs layout the express documents stay in git though docs/ is ignored.
    void docsLayoutIgnore_data()
    {
        QTest::addColumn<bool>("docsLayout");
        QTest::addColumn<QString>("after");
        QTest::newRow("docs layout") << true << "docs/*\n.venv/\n!docs/express/\n";
        QTest::newRow("express folder of its own") << false << "docs/\n.venv/\n";
    }

    void docsLayoutIgnore()
    {
        QFETCH(bool, docsLayout);
        gitrepo::writeFile(work + QStringLiteral("/.gitignore"), QStringLiteral("docs/\n"));
        if (docsLayout)
            gitrepo::writeFile(work + QStringLiteral("/docs/express/.layout"), QString());
        doneVoid(GitSync::prepareExpressGit(work));
        QTEST(gitrepo::readFile(work + QStringLiteral("/.gitignore")), "after");
    }

    void hookRefusesVirtualEnvironments()
    {
        doneVoid(GitSync::prepareExpressGit(work));
        QVERIFY(gitrepo::readFile(work + QStringLiteral("/.gitignore")).contains(QStringLiteral(".venv/\n")));
        const QString hook = work + QStringLiteral("/.git/hooks/pre-commit");
        QVERIFY(gitrepo::readFile(hook).startsWith(QStringLiteral("#!/bin/sh\n")));
        gitrepo::writeFile(work + QStringLiteral("/api/.venv/pyvenv.cfg"), QStringLiteral("home = /usr\n"));
        g(work, {QStringLiteral("add"), QStringLiteral("-f"), QStringLiteral("api/.venv/pyvenv.cfg")});
        const gitrepo::Run refused = gitrepo::run(work, {QStringLiteral("commit"), QStringLiteral("-m"), QStringLiteral("venv")});
        QVERIFY(refused.code != 0);
        QVERIFY2(refused.err.contains(QStringLiteral("Trelk: .venv in Git index: api/.venv/pyvenv.cfg")), qPrintable(refused.err));

        // A hook already there, even a link to nothing, and a hooks folder of the repository's own stay as they are.
        QTemporaryDir other;
        gitrepo::clone(bare, other.filePath(QStringLiteral("a")));
        const QString linked = other.filePath(QStringLiteral("a/.git/hooks/pre-commit"));
        QVERIFY(QFile::link(other.filePath(QStringLiteral("nowhere")), linked));
        doneVoid(GitSync::prepareExpressGit(other.filePath(QStringLiteral("a"))));
        QVERIFY(QFileInfo(linked).isSymLink());
        gitrepo::clone(bare, other.filePath(QStringLiteral("b")));
        g(other.filePath(QStringLiteral("b")), {QStringLiteral("config"), QStringLiteral("core.hooksPath"), QStringLiteral("my-hooks")});
        doneVoid(GitSync::prepareExpressGit(other.filePath(QStringLiteral("b"))));
        QVERIFY(!QFileInfo::exists(other.filePath(QStringLiteral("b/.git/hooks/pre-commit"))));
        QVERIFY(!QFileInfo::exists(other.filePath(QStringLiteral("b/my-hooks/pre-commit"))));
    }

    void productFiles_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("components");
        QTest::addColumn<bool>("product");
        const QStringList materials{"docs/brief.md", ".trelk/express/PLAN.md", "README.md"};
        QTest::newRow("materials only") << materials << QStringList() << false;
        QTest::newRow("with source") << (materials + QStringList{"src/main.py"}) << QStringList() << true;
        QTest::newRow("docs component") << QStringList{"docs/site/index.html"} << QStringList{"./Docs/Site/"} << true;
        QTest::newRow("docs outside the component") << QStringList{"docs/other/index.html"} << QStringList{"docs/site"} << false;
        QTest::newRow("neutral names") << QStringList{"LICENSE.txt", "web/.gitkeep", ".github/workflows/ci.yml"} << QStringList() << false;
    }

    void productFiles()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, components);
        QTEST(ExpressGit::hasProductFiles(paths, components), "product");
    }

    void receivingAVersion()
    {
        const QString target = root->filePath(QStringLiteral("версия"));
        GitSync::ReceiveOptions options{QStringList{}, productSha, {}};
        QCOMPARE(done(GitSync::receiveExpress(QStringLiteral("p1"), target, QStringLiteral("main"), true, options)), productSha);
        QVERIFY(!QFileInfo::exists(target + QStringLiteral("/src/main.py")));
        QCOMPARE(done(GitSync::receiveExpress(QStringLiteral("p1"), target, QStringLiteral("main"), false, options)), productSha);
        QCOMPARE(gitrepo::readFile(target + QStringLiteral("/src/main.py")), QStringLiteral("print(1)\n"));

        bool materials = false;
        const QString onlyMaterials = failure(GitSync::receiveExpress(QStringLiteral("p1"), root->filePath(QStringLiteral("другая")), QStringLiteral("main"),
                                                                      true, {QStringList{}, materialsSha, {}}),
                                              &materials);
        QVERIFY(materials);
        QCOMPARE(onlyMaterials, QStringLiteral("В коммите ") + materialsSha
                                    + QStringLiteral(" пока только материалы проекта и служебные файлы. После первого опубликованного изменения продукта проверьте снова."));

        g(work, {QStringLiteral("tag"), QStringLiteral("express-v1"), materialsSha});
        g(work, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("refs/tags/express-v1")});
        QCOMPARE(failure(GitSync::receiveExpress(QStringLiteral("p1"), target, QStringLiteral("main"), true, {std::nullopt, productSha, QStringLiteral("express-v1")})),
                 QStringLiteral("В refs/tags/express-v1 отсутствует ожидаемый коммит ") + productSha
                     + QStringLiteral(". Опубликуйте его на исходной машине и повторите."));
        QCOMPARE(failure(GitSync::receiveExpress(QStringLiteral("p1"), target, QStringLiteral("--upload-pack=touch x"), true, {})),
                 QStringLiteral("Неверная ссылка на версию проекта."));
        QCOMPARE(failure(GitSync::receiveExpress(QStringLiteral("p1"), target, QStringLiteral("main"), true, {std::nullopt, QStringLiteral("abc"), {}})),
                 QStringLiteral("Неизвестный SHA опубликованной версии."));

        gitrepo::writeFile(target + QStringLiteral("/src/свой.py"), QStringLiteral("x"));
        g(target, {QStringLiteral("add"), QStringLiteral("-A")});
        QCOMPARE(failure(GitSync::receiveExpress(QStringLiteral("p1"), target, QStringLiteral("main"), false, {})),
                 QStringLiteral("В папке есть своя работа или другая ветка. Выберите отдельную папку для развёртывания."));

        bool foreign = false;
        const QString stranger = root->filePath(QStringLiteral("чужая"));
        gitrepo::clone(gitrepo::makeBare(root->path(), QStringLiteral("other.git"), {{QStringLiteral("x"), QStringLiteral("x")}}), stranger);
        failure(GitSync::receiveExpress(QStringLiteral("p1"), stranger, QStringLiteral("main"), true, {}), nullptr, &foreign);
        QVERIFY(foreign);
    }

    void verifiedTags()
    {
        doneVoid(GitSync::publishVerifiedTag(work, QStringLiteral("express-v2"), productSha));
        doneVoid(GitSync::publishVerifiedTag(work, QStringLiteral("express-v2"), productSha));
        QCOMPARE(g(bare, {QStringLiteral("rev-parse"), QStringLiteral("refs/tags/express-v2")}), productSha);
        QCOMPARE(failureOf(GitSync::publishVerifiedTag(work, QStringLiteral("express-v2"), materialsSha)),
                 QStringLiteral("Локальный тег express-v2 уже указывает на другой коммит."));
    }

    void savingAResult()
    {
        g(work, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("local")});
        QCOMPARE(done(GitSync::expressResultFiles(work)), QStringList());
        gitrepo::writeFile(work + QStringLiteral("/.trelk/express/REPORT.md"), QStringLiteral("отчёт"));
        gitrepo::writeFile(work + QStringLiteral("/docs/express/evidence/б.png"), QStringLiteral("b"));
        gitrepo::writeFile(work + QStringLiteral("/docs/express/evidence/а.png"), QStringLiteral("a"));
        gitrepo::writeFile(work + QStringLiteral("/src/other.py"), QStringLiteral("not a result"));
        const QStringList files{".trelk/express/REPORT.md", "docs/express/evidence/а.png", "docs/express/evidence/б.png"};
        QCOMPARE(done(GitSync::expressResultFiles(work)), files);

        const Json repo{{"clone_url", bare.toStdString()}, {"web_url", ""}, {"provider", "trelk"}};
        QCOMPARE(failure(GitSync::saveExpressResult(work, repo, materialsSha, files, QStringLiteral("3"))),
                 QStringLiteral("Изменились ветка local или коммит. Откройте сохранение результата ещё раз."));
        QCOMPARE(failure(GitSync::saveExpressResult(work, repo, productSha, files.mid(1), QStringLiteral("3"))),
                 QStringLiteral("Состав файлов изменился. Проверьте список ещё раз."));

        const QString saved = done(GitSync::saveExpressResult(work, repo, productSha, files, QStringLiteral("3")));
        QCOMPARE(g(bare, {QStringLiteral("rev-parse"), QStringLiteral("refs/heads/local")}), saved);
        QCOMPARE(g(work, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s|%cn <%ce>")}),
                 QStringLiteral("Сохранить результат сборки v3|Trelk Helper <dev@example.ru>"));
        QCOMPARE(g(work, {QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("show"), QStringLiteral("--name-only"), QStringLiteral("--format=")})
                     .split(QLatin1Char('\n')),
                 files);
        QVERIFY(g(work, {QStringLiteral("status"), QStringLiteral("--porcelain")}).contains(QStringLiteral("src/other.py")));

        // The remote branch moved on meanwhile: the commit stays here and the message says where to look.
        const QString other = root->filePath(QStringLiteral("другой"));
        gitrepo::clone(bare, other);
        g(other, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("local")});
        gitrepo::commit(other, {{QStringLiteral("y.txt"), QStringLiteral("y")}}, QStringLiteral("чужое"));
        g(other, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("local")});
        gitrepo::writeFile(work + QStringLiteral("/.trelk/express/REPORT.md"), QStringLiteral("отчёт 2"));
        const QString refused = failure(GitSync::saveExpressResult(work, repo, saved, {".trelk/express/REPORT.md"}, QStringLiteral("4")));
        const QString kept = g(work, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        QVERIFY(kept != saved);
        QCOMPARE(refused, QStringLiteral("Коммит ") + kept + QStringLiteral(" сохранён на этой машине. Удалённая ветка изменилась. Сверьте изменения в разделе «Файлы»."));
    }

private:
    static void doneVoid(QCoro::Task<void> task) { QVERIFY(testenv::awaitVoid(std::move(task), 30000)); }
};

TRELK_TEST_MAIN(TestExpressGit)
#include "test_express_git.moc"
