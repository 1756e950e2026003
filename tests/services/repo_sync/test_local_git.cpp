#include "services/repo_sync/local_git.h"

#include "git_repos.h"
#include "services/projects/project_work.h"
#include "services/repo_sync/git_sync_exception.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString ivan = QStringLiteral("Иван Петров <ivan@example.ru>");

QString git(const QString &dir, const QStringList &args) { return gitrepo::must(dir, args).trimmed(); }

void commitAs(const QString &dir, const QString &message, const QString &author = ivan)
{
    git(dir, {QStringLiteral("add"), QStringLiteral("-A")});
    git(dir, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("--author"), author,
              QStringLiteral("-m"), message});
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

Json page(const QString &dir, const QString &ref, int skip = 0) { return *testenv::await(LocalGit::commits(dir, ref, skip), 30000); }
Json commitOf(const QString &dir, const QString &sha) { return *testenv::await(LocalGit::commit(dir, sha), 30000); }

QString errorOf(QCoro::Task<Json> task)
{
    try {
        testenv::await(std::move(task), 30000);
    } catch (const GitSyncException &error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

const Json *changeAt(const Json &commit, const QString &path)
{
    for (const Json &change : commit["changes"])
        if (json::string(change, "path") == path)
            return &change;
    return nullptr;
}

} // namespace

// The history's answers from the folder itself, against real git repositories.
class TestLocalGit : public QObject
{
    Q_OBJECT
    QTemporaryDir root;
    QString repo;
    QString rootSha, renameSha, binarySha, mergeSha, bigSha, bodySha;

private Q_SLOTS:
    void initTestCase()
    {
        repo = root.filePath(QStringLiteral("проект"));
        QDir().mkpath(repo);
        git(repo, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        QString notes;
        for (int line = 1; line <= 20; ++line)
            notes += QStringLiteral("пункт %1\n").arg(line);
        gitrepo::writeFile(repo + QStringLiteral("/заметки.txt"), notes);
        writeBytes(repo + QStringLiteral("/logo.bin"), QByteArray("\x89PNG\0\0\x01\x02", 8));
        commitAs(repo, QStringLiteral("Первый коммит"));
        rootSha = git(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        git(repo, {QStringLiteral("tag"), QStringLiteral("v0.1")});
        git(repo, {QStringLiteral("tag"), QStringLiteral("-a"), QStringLiteral("v0.2"), QStringLiteral("-m"), QStringLiteral("Версия 0.2")});

        QDir(repo).mkdir(QStringLiteral("документы"));
        git(repo, {QStringLiteral("mv"), QStringLiteral("заметки.txt"), QStringLiteral("документы/заметки.md")});
        gitrepo::writeFile(repo + QStringLiteral("/документы/заметки.md"), notes + QStringLiteral("четыре\n"));
        commitAs(repo, QStringLiteral("Переименовал заметки"));
        renameSha = git(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});

        writeBytes(repo + QStringLiteral("/logo.bin"), QByteArray("\x89PNG\0\0\x03\x04\x05", 9));
        commitAs(repo, QStringLiteral("Новый логотип"));
        binarySha = git(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});

        git(repo, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("фича")});
        gitrepo::writeFile(repo + QStringLiteral("/фича.txt"), QStringLiteral("фича\n"));
        commitAs(repo, QStringLiteral("Фича"));
        git(repo, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("main")});
        gitrepo::writeFile(repo + QStringLiteral("/main.txt"), QStringLiteral("main\n"));
        commitAs(repo, QStringLiteral("Основная ветка"));
        git(repo, {QStringLiteral("merge"), QStringLiteral("-q"), QStringLiteral("--no-ff"), QStringLiteral("-m"),
                   QStringLiteral("Слияние фичи"), QStringLiteral("фича")});
        mergeSha = git(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});

        QString big;
        for (int line = 0; big.size() < 210000; ++line)
            big += QStringLiteral("строка номер %1 большого файла\n").arg(line);
        gitrepo::writeFile(repo + QStringLiteral("/большой.txt"), big);
        commitAs(repo, QStringLiteral("Большой файл"));
        bigSha = git(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});

        commitAs(repo, QStringLiteral("Тема\n\nТело с разделителем ") + QChar(0x1F) + QStringLiteral(" внутри\nи второй строкой"));
        bodySha = git(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});

        for (const auto &[branch, length] : {std::pair{QStringLiteral("ровно30"), 30}, std::pair{QStringLiteral("ровно31"), 31}}) {
            git(repo, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("--orphan"), branch});
            for (int n = 1; n <= length; ++n) {
                gitrepo::writeFile(repo + QStringLiteral("/счёт.txt"), QString::number(n));
                commitAs(repo, QStringLiteral("Шаг %1").arg(n), QStringLiteral("Мария Иванова <maria@example.ru>"));
            }
        }
        git(repo, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("main")});
    }

    void headAndBranches()
    {
        const LocalHead onMain = *testenv::await(LocalGit::head(repo));
        QCOMPARE(onMain.branch, QStringLiteral("main"));
        QCOMPARE(onMain.sha, bodySha);
        QCOMPARE(*testenv::await(LocalGit::branches(repo)),
                 (QStringList{QStringLiteral("main"), QStringLiteral("ровно30"), QStringLiteral("ровно31"), QStringLiteral("фича")}));

        QTemporaryDir other;
        git(other.path(), {QStringLiteral("clone"), QStringLiteral("-q"), repo, QStringLiteral("копия")});
        const QString copy = other.filePath(QStringLiteral("копия"));
        git(copy, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("--detach"), renameSha});
        const LocalHead detached = *testenv::await(LocalGit::head(copy));
        QCOMPARE(detached.branch, QString());
        QCOMPARE(detached.sha, renameSha);

        QCOMPARE(*testenv::await(LocalGit::head(other.path())), LocalHead{});
        QCOMPARE(*testenv::await(LocalGit::branches(other.path())), QStringList{});
        QVERIFY(!LocalGit::isRepo(QString()));
    }

    void pages_data()
    {
        QTest::addColumn<QString>("ref");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("more");
        QTest::addColumn<QString>("firstSubject");
        QTest::newRow("exactly 30") << "ровно30" << 0 << 30 << false << "Шаг 30";
        QTest::newRow("31: a second page") << "ровно31" << 0 << 30 << true << "Шаг 31";
        QTest::newRow("31, second page") << "ровно31" << 30 << 1 << false << "Шаг 1";
        QTest::newRow("lightweight tag") << "v0.1" << 0 << 1 << false << "Первый коммит";
        QTest::newRow("annotated tag") << "v0.2" << 0 << 1 << false << "Первый коммит";
    }

    void pages()
    {
        QFETCH(QString, ref);
        QFETCH(int, skip);
        const Json result = page(repo, ref, skip);
        QTEST(int(result["items"].size()), "items");
        QTEST(json::boolean(result, "more"), "more");
        QTEST(json::string(result["items"][0], "subject"), "firstSubject");
    }

    void summaries()
    {
        const Json items = page(repo, QStringLiteral("main"))["items"];
        QCOMPARE(int(items.size()), 8);
        const Json &merge = items[2];
        QCOMPARE(json::string(merge, "subject"), QStringLiteral("Слияние фичи"));
        QCOMPARE(json::integer(merge, "files"), 0);
        QCOMPARE(json::integer(merge, "additions"), 0);
        const Json &rename = items[6];
        QCOMPARE(json::string(rename, "sha"), renameSha);
        QCOMPARE(json::string(rename, "short"), git(repo, {QStringLiteral("rev-parse"), QStringLiteral("--short"), renameSha}));
        QCOMPARE(json::string(rename, "author"), QStringLiteral("Иван Петров"));
        QCOMPARE(json::integer(rename, "files"), 1);
        QCOMPARE(json::integer(rename, "additions"), 1);
        QCOMPARE(json::integer(rename, "deletions"), 0);
        QVERIFY(QDateTime::fromString(json::string(rename, "at"), Qt::ISODate).isValid());
        QCOMPARE(json::string(items[7], "subject"), QStringLiteral("Первый коммит"));
    }

    void refsFromOutsideStayRefs()
    {
        const QString planted = root.filePath(QStringLiteral("planted"));
        const QString error = errorOf(LocalGit::commits(repo, QStringLiteral("--output=") + planted));
        QVERIFY2(error.startsWith(QStringLiteral("git log --output=")), qPrintable(error));
        QVERIFY(!QFile::exists(planted));
        QVERIFY(errorOf(LocalGit::commits(repo, QStringLiteral("нет-такой"))).startsWith(QStringLiteral("git log нет-такой: ")));
        QVERIFY(errorOf(LocalGit::commit(repo, QStringLiteral("--output=") + planted)).startsWith(QStringLiteral("git show --output=")));
        QVERIFY(errorOf(LocalGit::diff(repo, QStringLiteral("--output=") + planted, bigSha, QStringLiteral("a"), {})).startsWith(QStringLiteral("git diff: ")));
        QVERIFY(!QFile::exists(planted));
    }

    void rootCommit()
    {
        const Json detail = commitOf(repo, rootSha);
        QCOMPARE(json::string(detail, "base"), QStringLiteral("4b825dc642cb6eb9a060e54bf8d69288fbee4904"));
        QCOMPARE(json::string(detail, "author"), QStringLiteral("Иван Петров"));
        QCOMPARE(json::string(detail, "email"), QStringLiteral("ivan@example.ru"));
        QCOMPARE(json::string(detail, "body"), QString());
        QCOMPARE(int(detail["changes"].size()), 2);
        for (const Json &change : detail["changes"])
            QCOMPARE(json::string(change, "status"), QStringLiteral("A"));
        QCOMPARE(json::integer(*changeAt(detail, QStringLiteral("заметки.txt")), "additions"), 20);
        QVERIFY(json::boolean(*changeAt(detail, QStringLiteral("logo.bin")), "binary"));
        QCOMPARE(json::dump(detail["branches"]), json::dump(Json({"main", "фича"})));
    }

    void renameAndBinary()
    {
        const Json renamed = commitOf(repo, renameSha);
        QCOMPARE(json::string(renamed, "base"), rootSha);
        QCOMPARE(int(renamed["changes"].size()), 1);
        const Json &change = renamed["changes"][0];
        QCOMPARE(json::string(change, "status"), QStringLiteral("R"));
        QCOMPARE(json::string(change, "path"), QStringLiteral("документы/заметки.md"));
        QCOMPARE(json::string(change, "old_path"), QStringLiteral("заметки.txt"));
        QCOMPARE(json::integer(change, "additions"), 1);
        QCOMPARE(json::integer(change, "deletions"), 0);
        QVERIFY(!json::boolean(change, "binary"));
        const Json patch = *testenv::await(LocalGit::diff(repo, rootSha, renameSha, QStringLiteral("документы/заметки.md"),
                                                          QStringLiteral("заметки.txt")));
        QVERIFY(json::string(patch, "patch").contains(QStringLiteral("rename from заметки.txt")));
        QVERIFY(json::string(patch, "patch").contains(QStringLiteral("+четыре")));

        const Json binary = commitOf(repo, binarySha);
        const Json &logo = binary["changes"][0];
        QCOMPARE(json::string(logo, "status"), QStringLiteral("M"));
        QVERIFY(json::boolean(logo, "binary"));
        const Json binaryDiff = *testenv::await(LocalGit::diff(repo, renameSha, binarySha, QStringLiteral("logo.bin"), {}));
        QVERIFY(json::boolean(binaryDiff, "binary"));
        QVERIFY(!json::boolean(binaryDiff, "truncated"));
    }

    void bodyMergeAndBigDiff()
    {
        const Json withBody = commitOf(repo, bodySha);
        QCOMPARE(json::string(withBody, "subject"), QStringLiteral("Тема"));
        QCOMPARE(json::string(withBody, "body"), QStringLiteral("Тело с разделителем ") + QChar(0x1F) + QStringLiteral(" внутри\nи второй строкой"));
        QCOMPARE(json::dump(withBody["changes"]), json::dump(Json::array()));

        const Json merge = commitOf(repo, mergeSha);
        QCOMPARE(json::string(merge, "base"), git(repo, {QStringLiteral("rev-parse"), mergeSha + QStringLiteral("^1")}));
        QCOMPARE(int(merge["changes"].size()), 1);
        QCOMPARE(json::string(merge["changes"][0], "path"), QStringLiteral("фича.txt"));
        QCOMPARE(json::dump(merge["branches"]), json::dump(Json({"main"})));

        const Json big = *testenv::await(LocalGit::diff(repo, mergeSha, bigSha, QStringLiteral("большой.txt"), {}));
        QCOMPARE(json::string(big, "patch").size(), 200000);
        QVERIFY(json::string(big, "patch").startsWith(QStringLiteral("diff --git a/большой.txt b/большой.txt")));
        QVERIFY(json::boolean(big, "truncated"));
        QVERIFY(!json::boolean(big, "binary"));
    }

    void blockersAndCheckout()
    {
        QTemporaryDir other;
        git(other.path(), {QStringLiteral("clone"), QStringLiteral("-q"), repo, QStringLiteral("копия")});
        const QString copy = other.filePath(QStringLiteral("копия"));
        Project project;
        project.id = QStringLiteral("p1");
        const auto blockers = [&] { return *testenv::await(LocalGit::blockers(project, copy)); };

        QCOMPARE(*testenv::await(LocalGit::blockers(project, other.path())), QStringLiteral("Папка проекта не выбрана или в ней нет git"));
        QCOMPARE(blockers(), QString());

        gitrepo::writeFile(copy + QStringLiteral("/новый файл.txt"), QStringLiteral("x"));
        ProjectWork::hooks().codingBusy.install([](const QString &id) { return id == QLatin1String("p1"); });
        QCOMPARE(blockers(), QStringLiteral("В папке не закоммичено файлов: 1 — сначала закоммитьте или отправьте их, иначе они "
                                            "перемешаются с другой версией кода"));
        const QString refused = *testenv::await(LocalGit::checkout(project, copy, QStringLiteral("фича"), false));
        QCOMPARE(refused, blockers());
        QFile::remove(copy + QStringLiteral("/новый файл.txt"));
        QCOMPARE(blockers(), QStringLiteral("В чате с ИИ работает агент — дождитесь конца хода или остановите его"));
        ProjectWork::hooks().codingBusy.remove();
        LocalGit::hooks().expressRunning.install([](const QString &) { return true; });
        QCOMPARE(blockers(), QStringLiteral("Идёт сборка экспресса — агент работает в папке; остановите сборку на шаге «Сборка»"));
        LocalGit::hooks().expressRunning.remove();

        QCOMPARE(*testenv::await(LocalGit::checkout(project, copy, renameSha, true)), QString());
        QCOMPARE(*testenv::await(LocalGit::head(copy)), (LocalHead{QString(), renameSha}));
        QCOMPARE(*testenv::await(LocalGit::checkout(project, copy, QStringLiteral("фича"), false)), QString());
        QCOMPARE(testenv::await(LocalGit::head(copy))->branch, QStringLiteral("фича"));
        QVERIFY(QFile::exists(copy + QStringLiteral("/фича.txt")));

        QCOMPARE(*testenv::await(LocalGit::checkout(project, copy, QStringLiteral("--orphan=x"), false)),
                 QStringLiteral("Не переключилось: недопустимое имя ветки «--orphan=x»"));
        const QString missing = *testenv::await(LocalGit::checkout(project, copy, QStringLiteral("нет-такой"), false));
        QVERIFY2(missing.startsWith(QStringLiteral("Не переключилось: ")) && missing.size() > 20, qPrintable(missing));
        QCOMPARE(testenv::await(LocalGit::head(copy))->branch, QStringLiteral("фича"));
    }
};

TRELK_TEST_MAIN(TestLocalGit)
#include "test_local_git.moc"
