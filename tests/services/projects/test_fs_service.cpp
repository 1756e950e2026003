/*
 * Builds small project trees on disk and checks what buildTreeSync and buildTree return for them,
 * then checks how isTextFile and isImageFile sort paths. The nested TreeNode result is flattened
 * into a list of relative paths, so one comparison covers filtering, nesting and sibling order
 * together. Direct listings go through testenv::offUi, while the asynchronous variant is awaited
 * from the test's own thread. Each tree case has its own temporary folder, so nothing carries over
 * between them.
 */
#include "services/projects/fs_service.h"

#include "core/worker.h"
#include "off_ui.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <stdexcept>
#include <type_traits>
#include <QTimer>

namespace {


// A failed QVERIFY returns from this helper alone; the calling test goes on, though it is already
// marked as failed.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// The tree as indented "path" lines, folders marked with "/".
void flatten(const TreeNode &node, QStringList &out)
{
    // A folder is written before its own children, depth first, so the list shows nesting as well
    // as the order of siblings.
    for (const TreeNode &child : node.children) {
        out << child.path + (child.isDir ? QStringLiteral("/") : QString());
        flatten(child, out);
    }
}

QStringList flat(const TreeNode &node)
{
    QStringList out;
    flatten(node, out);
    return out;
}

} // namespace

class TestFsService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void treeLeavesOutToolFoldersAndLinks()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath("shop");
        // "Build" is created before "build": on a disk that ignores case both files land in a
        // folder named "Build", and the expected list still holds.
        for (const char *path : {"c.txt", "B.txt", "a.txt", ".env", ".DS_Store", "Build/out.bin", "build/out.bin",
                                 ".github/ci.yml", ".trelk/index.json", "node_modules/x/index.js", "Pods/p",
                                 ".dart_tool/x", "__pycache__/m.pyc", "src/z.dart", "src/lib/y.dart", "Alpha/q"})
            touch(root + QLatin1Char('/') + QString::fromLatin1(path));
        // This link points at the parent of the root, so a walk that followed it would come back
        // to "shop" again and again.
        QVERIFY(QFile::link(tmp.path(), root + QStringLiteral("/up")));
        QVERIFY(QFile::link(root + QStringLiteral("/a.txt"), root + QStringLiteral("/a-link.txt")));

        const TreeNode tree = testenv::offUi([&] { return buildTreeSync(root); });
        QCOMPARE(tree.name, QStringLiteral("shop"));
        QCOMPARE(tree.path, QString());
        QVERIFY(tree.isDir);
        // Folders come before files on each level, and names compare without case: plain byte
        // order would put "B.txt" ahead of "a.txt". Neither link appears, not even the one to an
        // ordinary file.
        QCOMPARE(flat(tree), (QStringList{"Alpha/", "Alpha/q", "Build/", "Build/out.bin", "src/", "src/lib/",
                                          "src/lib/y.dart", "src/z.dart", ".env", "a.txt", "B.txt", "c.txt"}));
        QCOMPARE(tree.children.at(1).name, QStringLiteral("Build"));
    }

    void unreadableRootGivesEmptyNode()
    {
        QTemporaryDir tmp;
        // "gone" is not created, so the listing fails; the node still carries the folder's name
        // and isDir, with no children.
        const TreeNode tree = testenv::offUi([&] { return buildTreeSync(tmp.filePath("gone")); });
        QCOMPARE(tree.name, QStringLiteral("gone"));
        QVERIFY(tree.isDir);
        QVERIFY(tree.children.isEmpty());
    }

    void buildTreeRunsOffTheCallingThread()
    {
        QTemporaryDir tmp;
        touch(tmp.filePath("p/a.md"));
        touch(tmp.filePath("p/d/b.md"));
        // Called from the test's UI thread: a listing there would stop the program at its call site
        // (the UI-thread guard of every test run), so a tree that comes back was walked on a worker.
        const auto tree = testenv::await(buildTree(tmp.filePath("p")));
        QVERIFY(tree.has_value());
        QCOMPARE(flat(*tree), (QStringList{"d/", "d/b.md", "a.md"}));
    }

    void fileKinds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("image");
        QTest::newRow("Makefile") << "C:\\p\\Makefile" << true << false;
        QTest::newRow(".gitignore") << "C:\\p\\.gitignore" << true << false;
        QTest::newRow("README") << "README" << true << false;
        // A known bare name counts as text only when it is the whole file name, so an unknown
        // extension after it turns the answer to false.
        QTest::newRow("Makefile.am") << "C:\\p\\Makefile.am" << false << false;
        QTest::newRow("LICENSE.rtf") << "C:\\p\\LICENSE.rtf" << false << false;
        QTest::newRow("dart source") << "/p/lib/main.DART" << true << false;
        QTest::newRow("env") << "C:\\p\\.env" << true << false;
        QTest::newRow("png upper") << "shot.PNG" << false << true;
        // A picture format outside the accepted set is neither text nor image.
        QTest::newRow("heic") << "photo.heic" << false << false;
        QTest::newRow("svg is text") << "logo.svg" << true << false;
        QTest::newRow("no extension") << "C:\\p\\notes" << false << false;
    }

    void fileKinds()
    {
        QFETCH(QString, path);
        QFETCH(bool, text);
        QFETCH(bool, image);
        QCOMPARE(isTextFile(path), text);
        QCOMPARE(isImageFile(path), image);
    }
};

TRELK_TEST_MAIN(TestFsService)
#include "test_fs_service.moc"
