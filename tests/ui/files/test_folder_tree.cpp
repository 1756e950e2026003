// The folder tree: a fixture folder with tool and hidden folders and links, folders opened and closed in
// place, a file opened in the preview, the invitation without a folder, an empty and a missing folder,
// the refresh, a change of folder while a read runs, and the pane in both themes.
#include "core/detached.h"
#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "test_files.h"
#include "ui/common/app_style.h"
#include "ui/common/busy_button.h"
#include "ui/common/elided_label.h"
#include "ui/common/markdown_view.h"
#include "ui/common/navigator.h"
#include "ui/files/folder_tree.h"
#include "ui/files/folder_tree_state.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// "name" for a file, "name/" for a folder, indented two spaces per level.
QStringList treeRows(QListView *list)
{
    QStringList rows;
    const QAbstractItemModel *model = list->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex index = model->index(i, 0);
        rows << QString(index.data(folderTreeDepthRole).toInt() * 2, QLatin1Char(' ')) + index.data().toString()
                    + (index.data(folderTreeIsDirRole).toBool() ? QStringLiteral("/") : QString());
    }
    return rows;
}

int treeRowOf(QListView *list, const QString &path)
{
    const QAbstractItemModel *model = list->model();
    for (int i = 0; i < model->rowCount(); ++i)
        if (model->index(i, 0).data(folderTreePathRole).toString() == path)
            return i;
    return -1;
}

void tapTreeRow(QListView *list, const QString &path)
{
    const int row = treeRowOf(list, path);
    QVERIFY2(row >= 0, qPrintable(path));
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

QDialog *treePreview() { return testui::shownDialog(QStringLiteral("file-preview")); }

bool treeSettled(FolderTree &tree) { return QTest::qWaitFor([&] { return !tree.state()->loading() && tree.state()->tree(); }, 10000); }

} // namespace

class TestFolderTree : public QObject {
    Q_OBJECT
    QTemporaryDir _tmp;
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;

    // A project folder with what the tree shows and what it leaves out.
    QString project()
    {
        const QString root = _tmp.filePath("Проект");
        testfiles::writeFile(root + "/docs/brd.md", "# BRD");
        testfiles::writeFile(root + "/docs/Screens/home.png", "png");
        testfiles::writeFile(root + "/src/main.cpp", "int main() {}");
        testfiles::writeFile(root + "/README", "readme");
        testfiles::writeFile(root + "/photo.JPG", "jpg");
        testfiles::writeFile(root + "/call.wav", "wav");
        testfiles::writeFile(root + "/archive.zip", "zip");
        testfiles::writeFile(root + "/.DS_Store", "x");
        testfiles::writeFile(root + "/.git/config", "x");
        testfiles::writeFile(root + "/node_modules/left/index.js", "x");
        testfiles::writeFile(root + "/.hidden/secret.txt", "x");
        testfiles::writeFile(root + "/build/out.o", "x");
        testfiles::writeFile(_tmp.filePath("outside/private.txt"), "private");
        QFile::link(_tmp.filePath("outside"), root + "/linked");
        QFile::link(_tmp.filePath("outside/private.txt"), root + "/private.txt");
        return root;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _window = std::make_unique<QStackedWidget>();
        _window->resize(1280, 720);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
    }

    void cleanup()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        QTRY_VERIFY(!treePreview());
    }

    void fileIcons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("icon");
        QTest::newRow("markdown, also text") << "notes.md" << int(TrelkIcon::Article);
        QTest::newRow("image in capitals") << "photo.JPG" << int(TrelkIcon::Image);
        QTest::newRow("icon file") << "app.ico" << int(TrelkIcon::Image);
        QTest::newRow("mp3") << "song.MP3" << int(TrelkIcon::AudioTrack);
        QTest::newRow("bare readme") << "README" << int(TrelkIcon::Document);
        QTest::newRow("source") << "main.cpp" << int(TrelkIcon::Document);
        QTest::newRow("other") << "archive.zip" << int(TrelkIcon::PlainFile);
        QTest::newRow("no extension") << "data" << int(TrelkIcon::PlainFile);
    }
    void fileIcons()
    {
        QFETCH(QString, name);
        QTEST(int(folderTreeFileIcon(name)), "icon");
    }

    // Folders first, then files, by name; tool and hidden folders and links left out; folders open and
    // close in place; a file opens in the preview.
    void showsAndOpens()
    {
        const QString root = project();
        FolderTree tree(root, [] {}, _navigator.get());
        tree.resize(512, 640);
        tree.show();
        QVERIFY(treeSettled(tree));
        QCOMPARE(tree.body()->currentWidget(), tree.list());
        QCOMPARE(tree.findChild<ElidedLabel *>("folderTreeTitle")->fullText(), QStringLiteral("Проект"));
        QCOMPARE(treeRows(tree.list()), (QStringList{"docs/", "src/", "archive.zip", "call.wav", "photo.JPG", "README"}));

        tapTreeRow(tree.list(), "docs");
        QCOMPARE(treeRows(tree.list()), (QStringList{"docs/", "  Screens/", "  brd.md", "src/", "archive.zip", "call.wav", "photo.JPG", "README"}));
        QCOMPARE(tree.list()->model()->index(0, 0).data(folderTreeIconRole).toInt(), int(TrelkIcon::FolderOpen));
        tapTreeRow(tree.list(), "docs/Screens");
        tapTreeRow(tree.list(), "src");
        QCOMPARE(treeRows(tree.list()),
                 (QStringList{"docs/", "  Screens/", "    home.png", "  brd.md", "src/", "  main.cpp", "archive.zip", "call.wav", "photo.JPG", "README"}));
        // Closing a folder hides its open subfolders too; opening it again shows them as they were.
        tapTreeRow(tree.list(), "docs");
        QCOMPARE(treeRows(tree.list()), (QStringList{"docs/", "src/", "  main.cpp", "archive.zip", "call.wav", "photo.JPG", "README"}));
        QCOMPARE(tree.list()->model()->index(0, 0).data(folderTreeIconRole).toInt(), int(TrelkIcon::Folder));
        tapTreeRow(tree.list(), "docs");
        QCOMPARE(treeRows(tree.list()).mid(0, 4), (QStringList{"docs/", "  Screens/", "    home.png", "  brd.md"}));
        QVERIFY(tree.state()->rows().size() == tree.list()->model()->rowCount());

        LAYOUT_CHECK(&tree, QSize(512, 640), "folder tree");
        testshots::shoot(&tree, "folder-tree");

        tapTreeRow(tree.list(), "docs/brd.md");
        QDialog *dialog = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (dialog = treePreview()) != nullptr; }, 5000));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("brd.md"));
        QVERIFY(dialog->findChild<MarkdownView *>());
    }

    // Without a folder the tree invites to synchronise; the button goes while the files screen is busy.
    void invitesToSync()
    {
        int synced = 0;
        FolderTree tree(QString(), [&] { ++synced; }, _navigator.get());
        tree.resize(512, 640);
        tree.show();
        QCOMPARE(tree.findChild<ElidedLabel *>("folderTreeTitle")->fullText(), QStringLiteral("Папка проекта"));
        QVERIFY(tree.findChild<QLabel *>("folderTreeInvite")->isVisible());
        auto *sync = tree.findChild<QPushButton *>("tree.sync");
        QVERIFY(sync->isVisible());
        sync->click();
        QCOMPARE(synced, 1);
        LAYOUT_CHECK(&tree, QSize(512, 640), "folder tree without a folder");
        testshots::shoot(&tree, "folder-tree-invite");
        tree.setOnSync({});
        QVERIFY(tree.findChild<QLabel *>("folderTreeInvite")->isVisible());
        QVERIFY(!sync->isVisible());
    }

    // An empty folder, a folder not there yet, and the refresh that reads a changed folder.
    void emptyMissingAndRefresh()
    {
        const QString empty = _tmp.filePath("empty");
        QDir().mkpath(empty);
        FolderTree tree(empty, {}, _navigator.get());
        tree.show();
        QVERIFY(treeSettled(tree));
        QVERIFY(tree.findChild<QLabel *>("folderTreeEmpty")->isVisible());

        testfiles::writeFile(empty + "/lib/a.txt", "a");
        auto *reload = tree.findChild<BusyButton *>("tree.reload");
        QCOMPARE(reload->toolTip(), QStringLiteral("Обновить содержимое папки"));
        // A small folder may be read before the click returns: look at the button whenever the state changes.
        bool busyWhileLoading = false;
        connect(tree.state(), &Notifier::changed, this, [&] {
            if (tree.state()->loading())
                busyWhileLoading = reload->busy() && !reload->isEnabled();
        });
        reload->click();
        QVERIFY(QTest::qWaitFor([&] { return !tree.state()->loading(); }, 10000));
        QVERIFY(busyWhileLoading);
        QVERIFY(!reload->busy());
        QCOMPARE(treeRows(tree.list()), QStringList{"lib/"});
        QCOMPARE(tree.body()->currentWidget(), tree.list());

        FolderTree missing(_tmp.filePath("not-yet"), {}, _navigator.get());
        QVERIFY(QTest::qWaitFor([&] { return !missing.state()->loading(); }, 10000));
        QVERIFY(!missing.state()->tree());
        QCOMPARE(missing.body()->currentWidget()->findChild<QWidget *>("folderTreeLoading") != nullptr, true);
        QVERIFY(missing.state()->error().isEmpty());
    }

    // A change of folder while the old one is read: the tree ends with the new folder, whichever read
    // finishes last.
    void newRootWins()
    {
        const QString big = _tmp.filePath("big");
        for (int i = 0; i < 40; ++i)
            for (int f = 0; f < 25; ++f)
                testfiles::writeFile(QStringLiteral("%1/m%2/f%3.txt").arg(big).arg(i).arg(f), "");
        const QString small = _tmp.filePath("small");
        testfiles::writeFile(small + "/only.txt", "");
        FolderTree tree(small, {}, _navigator.get());
        QVERIFY(treeSettled(tree));
        tree.setRoot(big);
        tree.setRoot(small);
        QVERIFY(QTest::qWaitFor([&] { return !tree.state()->loading(); }, 10000));
        QCOMPARE(treeRows(tree.list()), QStringList{"only.txt"});
        QCOMPARE(tree.findChild<ElidedLabel *>("folderTreeTitle")->fullText(), QStringLiteral("small"));
    }
};

TRELK_TEST_MAIN(TestFolderTree)
#include "test_folder_tree.moc"
