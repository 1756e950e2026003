#include "services/repo_sync/docs_fold.h"
#include "services/repo_sync/git_sync.h"

#include "core/app_settings.h"
#include "git_repos.h"
#include "sync_fixture.h"
#include "test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace {

TreeEntry entry(const QString &path, const QString &sha) { return TreeEntry{QStringLiteral("100644"), sha, 1, path}; }

QString tree(const QString &repo, const QString &rev)
{
    return g(repo, {QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("ls-tree"), QStringLiteral("-r"),
                    QStringLiteral("--name-only"), rev});
}

QString show(const QString &repo, const QString &object) { return gitrepo::must(repo, {QStringLiteral("show"), object}); }

} // namespace

// Folders that differ from "docs" only in letter case, folded into it on the server and in the folder.
class TestDocsFold : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> root;
    QString bare, mine, git;

    void cloneOf(const QList<std::pair<QString, QString>> &files)
    {
        root = std::make_unique<QTemporaryDir>();
        bare = gitrepo::makeBare(root->path(), QStringLiteral("origin.git"), files);
        mine = root->filePath(QStringLiteral("папка"));
        gitrepo::clone(bare, mine);
    }

    void fold(SyncOutcome &outcome, ChooseDocs choose = {})
    {
        QVERIFY(testenv::awaitVoid(GitDocsFold::_foldDocs(git, mine, QStringLiteral("main"), outcome, std::move(choose)), 30000));
    }

    void expectFailure(const QString &begins, ChooseDocs choose)
    {
        SyncOutcome outcome;
        try {
            testenv::awaitVoid(GitDocsFold::_foldDocs(git, mine, QStringLiteral("main"), outcome, std::move(choose)), 30000);
            QFAIL("the fold was expected to stop");
        } catch (const GitSyncException &error) {
            QVERIFY2(error.message().startsWith(begins), qPrintable(error.message()));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(testenv::await(AppSettings::init()).value_or(nullptr));
        gitrepo::forbidGuessedIdentity();
        signIn(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("dev@example.ru"));
        git = realGit();
    }

    void planning()
    {
        const DocsFold onlyDocs = planDocsFold({entry(QStringLiteral("docs/a.md"), QStringLiteral("1")), entry(QStringLiteral("README.md"), QStringLiteral("2"))});
        QVERIFY(!onlyDocs.needed());

        const DocsFold fold = planDocsFold({entry(QStringLiteral("Docs/new.md"), QStringLiteral("n1")), entry(QStringLiteral("DOCS/new.md"), QStringLiteral("n2")),
                                            entry(QStringLiteral("Docs/same.md"), QStringLiteral("s")), entry(QStringLiteral("docs/same.md"), QStringLiteral("s")),
                                            entry(QStringLiteral("Docs/План.md"), QStringLiteral("p2")), entry(QStringLiteral("docs/план.md"), QStringLiteral("p1")),
                                            entry(QStringLiteral("docsite/x.md"), QStringLiteral("x")), entry(QStringLiteral("Docs"), QStringLiteral("f"))});
        QCOMPARE(fold.folders, (QStringList{QStringLiteral("Docs"), QStringLiteral("DOCS")}));
        QCOMPARE(fold.moves.size(), 1);
        QCOMPARE(fold.moves.first().first.path, QStringLiteral("Docs/new.md"));
        QCOMPARE(fold.moves.first().second, QStringLiteral("docs/new.md"));
        QStringList drops;
        for (const TreeEntry &drop : fold.drops)
            drops << drop.path;
        // Only a copy identical to the one taking its place goes without asking.
        QCOMPARE(drops, (QStringList{QStringLiteral("Docs/same.md")}));
        QCOMPARE(fold.duplicates.size(), 2);
        QCOMPARE(fold.duplicates.first().name, QStringLiteral("docs/new.md"));
        QCOMPARE(fold.duplicates.first().docsEntry.path, QStringLiteral("Docs/new.md"));
        QCOMPARE(fold.duplicates.first().otherEntry.path, QStringLiteral("DOCS/new.md"));
        QCOMPARE(fold.duplicates.last().name, QStringLiteral("docs/план.md"));
        QCOMPARE(fold.duplicates.last().otherEntry.path, QStringLiteral("Docs/План.md"));
    }

    // Every copy that differs from the one taking its place is asked about, under a name of its own for "both".
    void differingCopies_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("duplicates");
        QTest::newRow("two variants, one file") << QStringList{"Docs/plan.md", "DOCS/plan.md"}
                                                << QStringList{"docs/plan.md: Docs/plan.md ↔ DOCS/plan.md, both docs/plan (DOCS).md"};
        QTest::newRow("one variant, two spellings") << QStringList{"Docs/Plan.md", "Docs/plan.md"}
                                                    << QStringList{"docs/Plan.md: Docs/Plan.md ↔ Docs/plan.md, both docs/Plan (Docs).md"};
        QTest::newRow("docs and two variants") << QStringList{"docs/plan.md", "Docs/plan.md", "DOCS/plan.md"}
                                               << QStringList{"docs/plan.md: docs/plan.md ↔ Docs/plan.md, both docs/plan (Docs).md",
                                                              "docs/plan.md: docs/plan.md ↔ DOCS/plan.md, both docs/plan (DOCS 2).md"};
        QTest::newRow("a name for both already there") << QStringList{"docs/plan.md", "Docs/plan.md", "docs/PLAN (docs).md"}
                                                       << QStringList{"docs/plan.md: docs/plan.md ↔ Docs/plan.md, both docs/plan (Docs 2).md"};
    }
    void differingCopies()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, duplicates);
        QList<TreeEntry> entries;
        for (const QString &path : paths)
            entries << entry(path, QStringLiteral("sha of ") + path);
        const DocsFold fold = planDocsFold(entries);
        QVERIFY(fold.drops.isEmpty());
        QStringList found;
        for (const DocsDuplicate &duplicate : fold.duplicates)
            found << duplicate.name + QStringLiteral(": ") + duplicate.docsEntry.path + QStringLiteral(" ↔ ") + duplicate.key()
                         + QStringLiteral(", both ") + duplicate.bothName;
        QCOMPARE(found, duplicates);
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kept");
        QTest::newRow("extension") << "docs/plan.md" << "docs/plan (Docs).md";
        QTest::newRow("dotted folder") << "docs/v1.2/README" << "docs/v1.2/README (Docs)";
        QTest::newRow("dot file") << "docs/.env" << "docs/.env (Docs)";
        QTest::newRow("two dots") << "docs/архив.tar.gz" << "docs/архив.tar (Docs).gz";
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, kept);
        QCOMPARE(keepBothName(name, QStringLiteral("Docs")), kept);
    }

    void listingAndSharedDocs()
    {
        const QList<TreeEntry> lines = TreeEntry::parse(QStringLiteral("100644 blob abc 12\tDocs/a b.md\n040000 tree def -\tx\nno tab here\n"));
        QCOMPARE(lines, (QList<TreeEntry>{{QStringLiteral("100644"), QStringLiteral("abc"), 12, QStringLiteral("Docs/a b.md")},
                                          {QStringLiteral("040000"), QStringLiteral("def"), 0, QStringLiteral("x")}}));
        QString nul = QStringLiteral("100644 blob abc      7\tdocs/line\nbreak.md");
        nul += QChar(0);
        QCOMPARE(TreeEntry::parse(nul).value(0).path, QStringLiteral("docs/line\nbreak.md"));
        const QString dir = QDir::toNativeSeparators(QStringLiteral("/p/проект"));
        const QString sep = QDir::separator();
        QVERIFY(GitSync::isSharedDoc(dir, dir + sep + QStringLiteral("docs") + sep + QStringLiteral("a.md")));
        QVERIFY(!GitSync::isSharedDoc(dir, dir + sep + QStringLiteral("docsite") + sep + QStringLiteral("a.md")));
        QVERIFY(!GitSync::isSharedDoc(QString(), sep + QStringLiteral("docs") + sep + QStringLiteral("a.md")));
    }

    void aTreeWithOnlyDocsIsLeftAlone()
    {
        cloneOf({{QStringLiteral("docs/a.md"), QStringLiteral("a")}});
        const QString before = g(bare, {QStringLiteral("rev-parse"), QStringLiteral("main")});
        const int scratch = QDir::temp().entryList({QStringLiteral("trelk-docs-fold-*")}).size();
        SyncOutcome outcome;
        fold(outcome);
        QCOMPARE(g(bare, {QStringLiteral("rev-parse"), QStringLiteral("main")}), before);
        QCOMPARE(outcome.docsFoldedFrom, QString());
        QCOMPARE(QDir::temp().entryList({QStringLiteral("trelk-docs-fold-*")}).size(), scratch);
    }

    void aVariantFolderIsFoldedOnTheServerAndInTheFolder()
    {
        cloneOf({{QStringLiteral("Docs/план.md"), QStringLiteral("план")}, {QStringLiteral("README.md"), QStringLiteral("r")}});
        gitrepo::writeFile(mine + QStringLiteral("/staged.txt"), QStringLiteral("s"));
        g(mine, {QStringLiteral("add"), QStringLiteral("staged.txt")});
        SyncOutcome outcome;
        fold(outcome);
        QCOMPARE(outcome.docsFolded, 1);
        QCOMPARE(outcome.docsFoldedFrom, QStringLiteral("Docs"));
        QCOMPARE(tree(bare, QStringLiteral("main")), QStringLiteral("README.md\ndocs/план.md"));
        QCOMPARE(g(bare, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s|%an <%ae>"), QStringLiteral("main")}),
                 QStringLiteral("Папка Docs приведена к docs — служебная папка документов|Trelk Helper <dev@example.ru>"));
        // The folder follows: same commit, Docs became docs, and what the user had staged stays staged.
        QCOMPARE(g(mine, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), g(bare, {QStringLiteral("rev-parse"), QStringLiteral("main")}));
        QCOMPARE(gitrepo::readFile(mine + QStringLiteral("/docs/план.md")), QStringLiteral("план"));
        QVERIFY(!QFileInfo::exists(mine + QStringLiteral("/Docs")));
        QCOMPARE(g(mine, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QStringLiteral("A  staged.txt"));
    }

    void duplicatesNeedTheUsersChoice()
    {
        cloneOf({{QStringLiteral("docs/a.md"), QStringLiteral("из docs")}, {QStringLiteral("Docs/a.md"), QStringLiteral("из Docs")},
                 {QStringLiteral("docs/same.md"), QStringLiteral("s")}, {QStringLiteral("Docs/same.md"), QStringLiteral("s")}});
        const QString before = g(bare, {QStringLiteral("rev-parse"), QStringLiteral("main")});
        expectFailure(QStringLiteral("В репозитории две папки документов — Docs и docs — и в них есть файлы с одинаковыми именами, но разным "
                                     "содержимым (1). Откройте «Файлы» → «Синхронизировать»: Helper спросит, какую версию оставить."),
                      {});
        expectFailure(QStringLiteral("Синхронизация остановлена: не выбрано, какие версии документов оставить. Папка Docs осталась как была."),
                      [](QList<DocsDuplicate>) -> QCoro::Task<std::optional<QMap<QString, DocsKeep>>> { co_return std::nullopt; });
        QCOMPARE(g(bare, {QStringLiteral("rev-parse"), QStringLiteral("main")}), before);
        QCOMPARE(g(mine, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());

        QList<DocsDuplicate> asked;
        SyncOutcome outcome;
        fold(outcome, [&asked](QList<DocsDuplicate> duplicates) -> QCoro::Task<std::optional<QMap<QString, DocsKeep>>> {
            asked = duplicates;
            co_return QMap<QString, DocsKeep>{{QStringLiteral("Docs/a.md"), DocsKeep::both}};
        });
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.first().docsChanged && asked.first().otherChanged);
        QCOMPARE(outcome.docsFolded, 1);
        QCOMPARE(tree(bare, QStringLiteral("main")), QStringLiteral("docs/a (Docs).md\ndocs/a.md\ndocs/same.md"));
        QCOMPARE(show(bare, QStringLiteral("main:docs/a.md")), QStringLiteral("из docs"));
        QCOMPARE(show(bare, QStringLiteral("main:docs/a (Docs).md")), QStringLiteral("из Docs"));
        QCOMPARE(gitrepo::readFile(mine + QStringLiteral("/docs/a (Docs).md")), QStringLiteral("из Docs"));
        QCOMPARE(gitrepo::readFile(mine + QStringLiteral("/docs/a.md")), QStringLiteral("из docs"));
        QCOMPARE(g(mine, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
    }

    // Three differing copies of one file: each kept under a name of its own; two variants' copies of
    // another: the second chosen, and nothing of either lost from the branch.
    void everyCopyKeptAsChosen()
    {
        cloneOf({{QStringLiteral("docs/plan.md"), QStringLiteral("из docs")}, {QStringLiteral("Docs/plan.md"), QStringLiteral("из Docs")},
                 {QStringLiteral("DOCS/plan.md"), QStringLiteral("из DOCS")}, {QStringLiteral("Docs/new.md"), QStringLiteral("новое Docs")},
                 {QStringLiteral("DOCS/new.md"), QStringLiteral("новое DOCS")}});
        QList<DocsDuplicate> asked;
        SyncOutcome outcome;
        fold(outcome, [&asked](QList<DocsDuplicate> duplicates) -> QCoro::Task<std::optional<QMap<QString, DocsKeep>>> {
            asked = duplicates;
            co_return QMap<QString, DocsKeep>{{QStringLiteral("Docs/plan.md"), DocsKeep::both},
                                              {QStringLiteral("DOCS/plan.md"), DocsKeep::both},
                                              {QStringLiteral("Docs/new.md"), DocsKeep::other}};
        });
        QCOMPARE(asked.size(), 3);
        // Git lists DOCS before Docs: its copies take the places first, so Docs' are the ones chosen.
        QCOMPARE(tree(bare, QStringLiteral("main")), QStringLiteral("docs/new.md\ndocs/plan (DOCS).md\ndocs/plan (Docs 2).md\ndocs/plan.md"));
        QCOMPARE(show(bare, QStringLiteral("main:docs/plan.md")), QStringLiteral("из docs"));
        QCOMPARE(show(bare, QStringLiteral("main:docs/plan (Docs 2).md")), QStringLiteral("из Docs"));
        QCOMPARE(show(bare, QStringLiteral("main:docs/plan (DOCS).md")), QStringLiteral("из DOCS"));
        QCOMPARE(show(bare, QStringLiteral("main:docs/new.md")), QStringLiteral("новое Docs"));
    }

    // Uncommitted work under a variant folder is never overwritten: the folder is left for the sync to commit.
    void uncommittedDocsWorkIsKept()
    {
        cloneOf({{QStringLiteral("Docs/план.md"), QStringLiteral("план")}, {QStringLiteral("docs/a.md"), QStringLiteral("a")}});
        gitrepo::writeFile(mine + QStringLiteral("/Docs/план.md"), QStringLiteral("моя правка"));
        const QString head = g(mine, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        SyncOutcome outcome;
        fold(outcome);
        QCOMPARE(tree(bare, QStringLiteral("main")), QStringLiteral("docs/a.md\ndocs/план.md"));
        QCOMPARE(g(mine, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), head);
        QCOMPARE(gitrepo::readFile(mine + QStringLiteral("/Docs/план.md")), QStringLiteral("моя правка"));
    }
};

TRELK_TEST_MAIN(TestDocsFold)
#include "test_docs_fold.moc"
