// Qt's headers before the coroutine header: moc cannot read <coroutine> on its own.
#include "hostile_files.h"
#include "test_env.h"

#include "core/file_name.h"
#include "core/files_under.h"
#include "core/worker.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <functional>

namespace {

template <typename Work>
auto onLayer(Work work)
{
    return testenv::await(onWorker(std::move(work)), 20000).value();
}

bool exists(const QString &path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

// Every entry below `folder`, as relative paths.
QStringList treeOf(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

} // namespace

class TestFilesUnder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each operation below a root with a link at one level on the way (the target's folder, a folder
    // above it, a dangling link): it is refused and nothing outside the root changes.
    void linkAtAnyLevelIsRefused_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("dangling");
        QTest::addColumn<QString>("operation");
        const QList<std::pair<const char *, QString>> levels{
            {".trelk", QStringLiteral(".trelk")},
            {".trelk/promo", QStringLiteral(".trelk/promo")},
            {".trelk/conf", QStringLiteral(".trelk/conf")},
            {"tmp", QStringLiteral("tmp")}};
        for (const auto &[name, level] : levels)
            for (const bool dangling : {false, true})
                for (const char *operation : {"make", "write", "remove", "removeTree", "renameFrom", "renameTo", "list", "kind"})
                    QTest::addRow("%s %s: %s", dangling ? "dangling" : "linked", name, operation)
                        << level << dangling << QString::fromLatin1(operation);
    }
    void linkAtAnyLevelIsRefused()
    {
        QFETCH(QString, level);
        QFETCH(bool, dangling);
        QFETCH(QString, operation);
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("project"));
        QDir().mkpath(root);
        // The target below the linked level: for ".trelk" the promo folder of a label, for the others a file.
        const QString target = level + QStringLiteral("/v1/file.txt");
        const QString outside = hostile::plantLevelLink(root, level, QStringLiteral("v1"), dangling);
        QFile held(root + QStringLiteral("/held.txt"));
        QVERIFY(held.open(QIODevice::WriteOnly));
        held.write("x");
        held.close();
        const QStringList before = treeOf(outside);

        bool refused = false;
        if (operation == QLatin1String("make"))
            refused = !onLayer([root, level] { return files::makeFolderUnder(root, level + QStringLiteral("/v1/new")); });
        else if (operation == QLatin1String("write"))
            refused = !onLayer([root, target] { return files::replaceUnder(root, target, "bytes"); });
        else if (operation == QLatin1String("remove"))
            refused = !onLayer([root, level] { return files::removeUnder(root, level + QStringLiteral("/v1/keep.txt")); });
        else if (operation == QLatin1String("removeTree"))
            refused = !onLayer([root, level] { return files::removeTreeUnder(root, level + QStringLiteral("/v1")); });
        else if (operation == QLatin1String("renameFrom"))
            refused = !onLayer([root, level] { return files::renameUnder(root, level + QStringLiteral("/v1/keep.txt"), QStringLiteral("taken.txt")); });
        else if (operation == QLatin1String("renameTo"))
            refused = !onLayer([root, level] { return files::renameUnder(root, QStringLiteral("held.txt"), level + QStringLiteral("/v1/held.txt")); });
        else if (operation == QLatin1String("list")) {
            const auto [entries, ok] = onLayer([root, level] {
                bool listed = false;
                QList<files::Entry> found = files::entriesUnder(root, level + QStringLiteral("/v1"), &listed);
                return std::pair(found, listed);
            });
            refused = !ok && entries.isEmpty();
        } else {
            refused = onLayer([root, level] { return files::kindUnder(root, level + QStringLiteral("/v1")); }) == files::Kind::Link
                      && !onLayer([root, level] { return files::under(root, level + QStringLiteral("/v1")); });
        }
        QVERIFY2(refused, qPrintable(operation));
        QCOMPARE(treeOf(outside), before);
        QVERIFY(exists(root + QStringLiteral("/held.txt")));
        QVERIFY(QFileInfo(root + QLatin1Char('/') + level).isSymLink());
    }

    // Without links each operation does its work, making the levels it needs.
    void plainTreeWorks()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        QVERIFY(onLayer([root] { return files::makeFolderUnder(root, QStringLiteral(".trelk/promo/v1")); }));
        QVERIFY(onLayer([root] { return files::replaceUnder(root, QStringLiteral(".trelk\\promo\\v1\\a.txt"), "one"); }));
        QVERIFY(onLayer([root] { return files::replaceUnder(root, QStringLiteral(".trelk/promo/v1/a.txt"), "two"); }));
        QFile file(root + QStringLiteral("/.trelk/promo/v1/a.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("two"));
        file.close();
        QCOMPARE(onLayer([root] { return files::kindUnder(root, QStringLiteral(".trelk/promo/v1")); }), files::Kind::Dir);
        QCOMPARE(onLayer([root] { return files::kindUnder(root, QStringLiteral(".trelk/promo/v2")); }), files::Kind::Missing);
        QVERIFY(onLayer([root] { return files::renameUnder(root, QStringLiteral(".trelk/promo/v1/a.txt"), QStringLiteral(".trelk/b.txt")); }));
        QVERIFY(exists(root + QStringLiteral("/.trelk/b.txt")));
        // A link inside the removed tree goes as a link; what it points at stays.
        const QString outside = hostile::outsideTarget(root);
        QVERIFY(QFile::link(outside, root + QStringLiteral("/.trelk/promo/v1/link")));
        QVERIFY(onLayer([root] { return files::removeTreeUnder(root, QStringLiteral(".trelk/promo")); }));
        QVERIFY(!exists(root + QStringLiteral("/.trelk/promo")));
        QVERIFY(QFileInfo::exists(outside));
        QVERIFY(onLayer([root] { return files::removeUnder(root, QStringLiteral(".trelk/b.txt")); }));
        QVERIFY(onLayer([root] { return files::removeTreeUnder(root, QStringLiteral(".trelk/gone")); }));
        QCOMPARE(treeOf(root), QStringList{QStringLiteral(".trelk")});
    }

    // A relative path that leaves the root, or names it, is refused by every operation.
    void pathsThatLeaveAreRefused_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("up") << QStringLiteral("..");
        QTest::newRow("up inside") << QStringLiteral("a/../../b");
        QTest::newRow("absolute") << QStringLiteral("/tmp/x");
        QTest::newRow("backslash absolute") << QStringLiteral("\\tmp\\x");
        QTest::newRow("drive") << QStringLiteral("C:x");
    }
    void pathsThatLeaveAreRefused()
    {
        QFETCH(QString, relative);
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("root"));
        QDir().mkpath(root);
        QVERIFY(!onLayer([root, relative] { return files::makeFolderUnder(root, relative); }));
        QVERIFY(!onLayer([root, relative] { return files::replaceUnder(root, relative, "x"); }));
        QVERIFY(!onLayer([root, relative] { return files::removeTreeUnder(root, relative); }));
        QVERIFY(!onLayer([root, relative] { return files::under(root, relative); }));
        QVERIFY(QFileInfo(root).isDir());
        QCOMPARE(treeOf(dir.path()), QStringList{QStringLiteral("root")});
    }

    // The one rule for a name from outside: each hostile name becomes one that Windows holds, with the
    // temporary name beside it, and the file is written under that name.
    void hostileNamesBecomeWindowsNames()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        for (const auto &[row, name] : hostile::windowsNames()) {
            const QString local = safeFileName(name, folder);
            QVERIFY2(hostile::isWindowsName(local), row);
            QVERIFY2(folder.size() + 1 + local.size() + 22 <= 259, row);
            QVERIFY2(onLayer([folder, local] { return files::replaceUnder(folder, local, "x"); }), row);
        }
        // The extension stays, so the file opens with its program.
        QVERIFY(safeFileName(QString(120, QChar(0x0436)) + QStringLiteral(".pdf")).endsWith(QStringLiteral(".pdf")));
        // A deep folder leaves less room for the name, never none.
        const QString deep = QString(230, QLatin1Char('d'));
        const QString cut = safeFileName(QString(100, QLatin1Char('a')) + QStringLiteral(".csv"), deep);
        QVERIFY(cut.endsWith(QStringLiteral(".csv")));
        QVERIFY(cut.size() >= 12 && cut.size() < 20);
    }
};

TRELK_TEST_MAIN(TestFilesUnder)
#include "test_files_under.moc"
