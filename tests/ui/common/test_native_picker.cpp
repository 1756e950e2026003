/*
 * Checks NativePicker against a canned backend that answers at once and against the real Qt dialog
 * opened over a navigator's window. The canned cases show how blank and missing paths turn into
 * empty results. In the dialog cases the pick stays suspended while the test finds the
 * QFileDialog, operates it and waits for the coroutine to store its answer. The backend is global,
 * so cleanup() removes it after each case, and the dialog cases rely on none being set.
 */
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"

#include "test_env.h"
#include "navigator_host.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A default instance answers like a user who cancelled: no files and null paths. Its coroutines
// finish without suspending, so no window appears.
struct Canned final : NativePicker::Backend {
    QStringList files;
    QString directory;
    QString saved;
    QStringList *seenExtensions = nullptr;

    QCoro::Task<QStringList> openFiles(bool) override { co_return files; }
    QCoro::Task<QString> chooseDirectory() override { co_return directory; }
    QCoro::Task<QString> saveFile(QString, QString, QString, QStringList extensions) override
    {
        if (seenExtensions)
            *seenExtensions = extensions;
        co_return saved;
    }
};

// Polls for up to five seconds, since the dialog is created in the course of the pick. Returns the
// last dialog found, or null if none appeared.
QFileDialog *openDialog(QWidget *window)
{
    QFileDialog *found = nullptr;
    (void)QTest::qWaitFor([&] {
        found = window->findChild<QFileDialog *>();
        return found && found->isVisible();
    }, 5000);
    return found;
}

} // namespace

class TestNativePicker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { NativePicker::setBackend(nullptr); }

    void cancelledAndEmptyAnswers()
    {
        auto canned = std::make_unique<Canned>();
        canned->files = {"", "C:\\a.txt", ""};
        NativePicker::setBackend(std::move(canned));
        // The outer * unwraps the optional that await returns; what is left is the picker's own
        // answer. Blank entries are dropped, leaving one path of three.
        QCOMPARE(*testenv::await(NativePicker::pickFiles()), QStringList{"C:\\a.txt"});
        // The same answer gives no file in the single form, even though a usable path stands
        // second.
        QCOMPARE(*testenv::await(NativePicker::pickFile()), std::optional<QString>());

        NativePicker::setBackend(std::make_unique<Canned>());
        QCOMPARE(*testenv::await(NativePicker::pickFiles()), QStringList{});
        QCOMPARE(*testenv::await(NativePicker::pickDirectory()), std::optional<QString>());
        QCOMPARE(*testenv::await(NativePicker::saveFile("a.pdf", "Сохранить")), std::optional<QString>());
    }

    void saveFilters()
    {
        QCOMPARE(NativePicker::saveFilter({}), QStringLiteral("Все файлы (*)"));
        // A leading dot is optional: "pdf" and ".png" both end up as a "*.ext" pattern, joined by
        // a space.
        QCOMPARE(NativePicker::saveFilter({"pdf", ".png"}), QStringLiteral("*.pdf *.png"));
    }

    void realDialogGivesChosenPath()
    {
        QTemporaryDir tmp;
        const QString file = tmp.filePath("chosen.txt");
        // The file has to exist, because the dialog runs in ExistingFile mode and would not accept
        // a missing name.
        QFile(file).open(QIODevice::WriteOnly);
        testui::NavigatorHost host;
        QStackedWidget &window = host.stack;
        window.show();

        // Two levels with different meanings: the outer one says that the pick has ended, the
        // inner one holds the path or nothing when it was cancelled.
        std::optional<std::optional<QString>> result;
        // The lambda captures nothing and takes its target as a parameter, so the suspended
        // coroutine does not depend on the lambda object. It does write through the reference, so
        // result has to outlive it.
        auto pick = [](std::optional<std::optional<QString>> &out) -> QCoro::Task<void> {
            out = co_await NativePicker::pickFile();
        };
        // A QCoro task starts running when called, so the returned task can be dropped; the
        // coroutine continues when the dialog closes.
        pick(result);
        QFileDialog *dialog = openDialog(&window);
        QVERIFY(dialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        dialog->selectFile(file);
        // QFileDialog::accept is protected, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        QCOMPARE(*result, std::optional<QString>(file));

        // Without the reset, the wait below would succeed at once on the first pick's answer.
        result.reset();
        pick(result);
        dialog = openDialog(&window);
        QVERIFY(dialog);
        dialog->reject();
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        QCOMPARE(*result, std::optional<QString>());
    }

    // Qt's dialog opens in the folder the caller names, and its columns read Russian: the type, the
    // size and the date, not "Folder", "bytes" and "29 Dec".
    void qtDialogOpensInTheFolderInRussian()
    {
        QTemporaryDir tmp;
        QVERIFY(QDir(tmp.path()).mkdir("docs"));
        QFile notes(tmp.filePath("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("12345") == 5);
        notes.close();
        testui::NavigatorHost host;
        host.stack.show();

        std::optional<std::optional<QString>> result;
        auto pick = [](std::optional<std::optional<QString>> &out, QString folder) -> QCoro::Task<void> {
            out = co_await NativePicker::pickFile(std::move(folder));
        };
        pick(result, tmp.path());
        QFileDialog *dialog = openDialog(&host.stack);
        QVERIFY(dialog);
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link.
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(tmp.path()).canonicalPath());
        QAbstractProxyModel *shown = dialog->proxyModel();
        QVERIFY(shown);
        auto *files = qobject_cast<QFileSystemModel *>(shown->sourceModel());
        QVERIFY(files);
        const QModelIndex folder = files->index(tmp.path());
        // QFileSystemModel reads folders in the background, so the two entries are awaited before
        // any cell is read.
        QTRY_COMPARE(files->rowCount(folder), 2);
        // Goes from the file model to the proxy, because the texts under test are those the proxy
        // shows. The columns used are 1 for size, 2 for type and 3 for date.
        const auto cell = [&](const QString &name, int column) {
            return shown->mapFromSource(files->index(tmp.filePath(name)).siblingAtColumn(column)).data().toString();
        };
        QCOMPARE(cell("docs", 2), QStringLiteral("Папка"));
        QCOMPARE(cell("notes.txt", 2), QStringLiteral("Файл TXT"));
        QVERIFY2(!cell("notes.txt", 1).isEmpty() && !cell("notes.txt", 1).contains(QRegularExpression("[A-Za-z]")), qPrintable(cell("notes.txt", 1)));
        QVERIFY2(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$").match(cell("notes.txt", 3)).hasMatch(), qPrintable(cell("notes.txt", 3)));
        QCOMPARE(shown->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Тип"));
        // The pick is ended and awaited before the function returns, since the coroutine still
        // holds a reference to result.
        dialog->reject();
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    }
};

TRELK_TEST_MAIN(TestNativePicker)
#include "test_native_picker.moc"
