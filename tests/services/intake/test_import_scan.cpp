// The import scan over trees the test makes: what is transferred, what is left and why, the folder
// each file lands in, links that are never followed, the 300-file limit after the project's own
// files are set aside, and a tree of 100,000 entries walked while the UI thread stays free.
#include "services/intake/import_scan.h"

#include "off_ui.h"
#include "test_env.h"
#include "test_files.h"
#include "ui_stall.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file without a reason is written as its relative path, an arrow and its target folder; one
// with a reason as path, colon and reason. A file that landed in the wrong list therefore also
// shows in the wrong form.
QStringList scanShape(const QList<ImportFile> &list)
{
    QStringList shape;
    for (const ImportFile &file : list)
        shape << (file.reason.isEmpty() ? file.rel + QStringLiteral(" → ") + file.folder() : file.rel + QStringLiteral(": ") + file.reason);
    return shape;
}

// Leaving documents out passes nullopt, meaning no project list is known. The lambda copies both
// arguments, so the work holds no references to the caller's values.
ImportScan scanNow(const QStringList &paths, std::optional<QList<Json>> documents = {})
{
    return testenv::offUi([paths, documents] { return scanImportNow(paths, documents); });
}

// The parent folder is made first because opening a file for writing does not create it. resize
// then sets the length without writing the contents.
void sparseFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.resize(size);
}

} // namespace

class TestImportScan : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> _dir;
    QString at(const QString &relative) const { return _dir->filePath(relative); }
    // The default content is one byte and not nothing, because an empty file would be skipped for
    // that reason and hide the one under test.
    void make(const QString &relative, const QByteArray &bytes = "x")
    {
        const QString path = at(relative);
        testenv::offUi([path, bytes] { testfiles::writeFile(path, bytes); });
    }

private Q_SLOTS:
    // QtTest calls init before each test function and each data row. Replacing the pointer
    // destroys the previous QTemporaryDir, which removes its tree, so no files carry over between
    // tests.
    void init() { _dir = std::make_unique<QTemporaryDir>(); }

    // An empty reason means the file is transferred. The check takes a name and a size, so these
    // rows need no files on disk.
    void reasons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("reason");
        QTest::newRow("capital extension") << QStringLiteral("ТЗ.DOCX") << qint64(10) << QString();
        QTest::newRow("old Word") << QStringLiteral("a.doc") << qint64(10) << QStringLiteral("старый Word (.doc) — сохраните как .docx");
        // Two reasons apply to an empty .doc, and the format wins over the emptiness. The tree
        // test below expects the same of старое.doc.
        QTest::newRow("old Word, empty") << QStringLiteral("a.doc") << qint64(0) << QStringLiteral("старый Word (.doc) — сохраните как .docx");
        QTest::newRow("no extension") << QStringLiteral("README") << qint64(10) << QStringLiteral("без расширения — формат неизвестен");
        // The dot that starts a hidden name does not begin an extension, so .gitignore is treated
        // like README.
        QTest::newRow("a leading dot only") << QStringLiteral(".gitignore") << qint64(10) << QStringLiteral("без расширения — формат неизвестен");
        QTest::newRow("an archive") << QStringLiteral("a.zip") << qint64(10) << QStringLiteral("формат .zip не читается");
        QTest::newRow("empty") << QStringLiteral("a.md") << qint64(0) << QStringLiteral("пустой файл");
        // 100 * 1024 * 1024 = 104857600 is still accepted; the limit is inclusive and the next
        // byte breaks it.
        QTest::newRow("100 MiB") << QStringLiteral("a.pdf") << qint64(104857600) << QString();
        QTest::newRow("a byte more") << QStringLiteral("a.pdf") << qint64(104857601) << QStringLiteral("больше 100 МБ");
    }
    void reasons()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, reason);
        QCOMPARE(importSkipReason(name, size), reason);
    }

    // The file name itself is not part of the folder, so a file picked alone gets an empty one.
    void folders_data()
    {
        QTest::addColumn<QString>("rel");
        QTest::addColumn<QString>("folder");
        const QString seventy(70, QChar(u'д'));
        QTest::newRow("picked alone") << QStringLiteral("a.md") << QString();
        // The first two levels are kept and the deeper ones dropped, so files from C and D land
        // together in A/B.
        QTest::newRow("four deep") << QStringLiteral("A/B/C/D/a.md") << QStringLiteral("A/B");
        // A folder name is cut to 60 characters, counted as characters and not as UTF-8 bytes:
        // each of these letters takes two bytes.
        QTest::newRow("70 characters") << seventy + QStringLiteral("/a.md") << QString(60, QChar(u'д'));
        // Names are trimmed and blank ones dropped before the two levels are counted. Otherwise
        // the blank middle level would take the second place and B would be lost.
        QTest::newRow("blank and padded") << QStringLiteral(" A /  /B/a.md") << QStringLiteral("A/B");
    }
    void folders()
    {
        QFETCH(QString, rel);
        QFETCH(QString, folder);
        QCOMPARE(importFolderOf(rel), folder);
    }

    // A picked folder with a trailing separator, the names left out silently, the reasons shown, and
    // a picked file beside it.
    void tree()
    {
        make(QStringLiteral("Заказчик/ТЗ.DOCX"));
        make(QStringLiteral("Заказчик/~$ТЗ.docx"));
        make(QStringLiteral("Заказчик/.hidden.md"));
        make(QStringLiteral("Заказчик/node_modules/x.md"));
        make(QStringLiteral("Заказчик/.git/HEAD.md"));
        make(QStringLiteral("Заказчик/build/out.md"));
        // The left-out folder name is matched in its exact case: build/out.md above is left out,
        // while Build/план.md is transferred.
        make(QStringLiteral("Заказчик/Build/план.md"));
        make(QStringLiteral("Заказчик/старое.doc"), QByteArray());
        make(QStringLiteral("Заказчик/README"));
        make(QStringLiteral("Заказчик/архив.zip"));
        make(QStringLiteral("Заказчик/пусто.txt"), QByteArray());
        make(QStringLiteral("Заказчик/A/B/C/D/глубоко.md"));
        make(QStringLiteral("письмо.html"));
        // A lock file picked directly is left out as silently as one met inside a folder, so it
        // appears in neither expected list.
        make(QStringLiteral("~$письмо.docx"));
        // The doubled separator must not cost the folder its name, since each relative path starts
        // with it. The last path does not exist and adds nothing to either list.
        const ImportScan scan = scanNow({at(QStringLiteral("Заказчик")) + QStringLiteral("//"), at(QStringLiteral("письмо.html")),
                                         at(QStringLiteral("~$письмо.docx")), at(QStringLiteral("нет-такого"))});
        // The names come out in ascending order, not in the order they were made. The picked
        // folder's name counts as the first of the two levels, so A/B/C/D under Заказчик gives
        // Заказчик/A.
        QCOMPARE(scanShape(scan.files), (QStringList{"Заказчик/A/B/C/D/глубоко.md → Заказчик/A", "Заказчик/Build/план.md → Заказчик/Build",
                                                     "Заказчик/ТЗ.DOCX → Заказчик", "письмо.html → "}));
        QCOMPARE(scanShape(scan.skipped), (QStringList{"Заказчик/README: без расширения — формат неизвестен", "Заказчик/архив.zip: формат .zip не читается",
                                                       "Заказчик/пусто.txt: пустой файл", "Заказчик/старое.doc: старый Word (.doc) — сохраните как .docx"}));
        // path stays the full location on disk, while rel starts at what the user picked.
        QCOMPARE(scan.files.last().path, at(QStringLiteral("письмо.html")));
        QCOMPARE(scan.files.first().path, at(QStringLiteral("Заказчик/A/B/C/D/глубоко.md")));
    }

    // Files at the limit of 100 MiB, made sparse so the test writes nothing of their size.
    void sizes()
    {
        // The two files differ by one byte and sit on either side of the limit, so the scan must
        // use the real file size with the same inclusive bound as the name check.
        const QString exact = at(QStringLiteral("big/exact.pdf"));
        const QString over = at(QStringLiteral("big/over.pdf"));
        testenv::offUi([exact, over] {
            sparseFile(exact, 104857600);
            sparseFile(over, 104857601);
        });
        const ImportScan scan = scanNow({at(QStringLiteral("big"))});
        QCOMPARE(scanShape(scan.files), QStringList{"big/exact.pdf → big"});
        QCOMPARE(scanShape(scan.skipped), QStringList{"big/over.pdf: больше 100 МБ"});
    }

    // A link is refused, never walked, whether picked or met inside; a loop ends.
    void links()
    {
        // The link target lives in a second temporary folder, outside what is picked. If a link
        // were followed, тайна.md would turn up in the lists.
        QTemporaryDir outside;
        const QString secret = outside.filePath(QStringLiteral("тайна.md"));
        const QString root = at(QStringLiteral("папка"));
        testenv::offUi([&] {
            testfiles::writeFile(secret, "x");
            testfiles::writeFile(root + QStringLiteral("/свой.md"), "x");
            QFile::link(outside.path(), root + QStringLiteral("/наружу"));
            // This link points back at the folder that holds it, so a walk that followed it would
            // keep entering the same folder.
            QFile::link(root, root + QStringLiteral("/петля"));
            // The target is a readable .md file, so nothing but its being a link can get this one
            // refused.
            QFile::link(secret, at(QStringLiteral("ярлык.md")));
        });
        const ImportScan scan = scanNow({root, at(QStringLiteral("ярлык.md"))});
        QCOMPARE(scanShape(scan.files), QStringList{"папка/свой.md → папка"});
        QCOMPARE(scanShape(scan.skipped), (QStringList{"папка/наружу: ссылка — не переносится", "папка/петля: ссылка — не переносится",
                                                       "ярлык.md: ссылка — не переносится"}));
    }

    // 301 readable files, 5 of them already in the project: those 5 take no place, so 296 go and
    // nothing is refused for the limit; without the project's list the 301st in walking order is.
    void limit()
    {
        // The names are padded to three digits, f000 to f300, so the order by name is also the
        // order by number. That makes the refused file predictable.
        const QString root = at(QStringLiteral("пачка"));
        testenv::offUi([root] {
            for (int i = 0; i < 301; ++i)
                testfiles::writeFile(root + QStringLiteral("/f%1.md").arg(i, 3, 10, QLatin1Char('0')), "x");
        });
        const ImportScan plain = scanNow({root});
        QCOMPARE(plain.files.size(), 300);
        // Within a folder the files are taken from the last name to the first.
        QCOMPARE(scanShape(plain.skipped), QStringList{"пачка/f000.md: больше 300 файлов за раз — перенесите остальное следующим заходом"});
        // These are f296 to f300 written in capitals, folder included, so they match only when
        // letter case is ignored.
        QList<Json> documents;
        for (int i = 296; i < 301; ++i)
            documents << Json{{"folder", "ПАЧКА"}, {"file_name", json::str(QStringLiteral("F%1.MD").arg(i))}};
        // A document with neither folder nor file name must match nothing and must not stop the
        // marking.
        documents << Json{{"title", "без полей"}};
        const ImportScan marked = scanNow({root}, documents);
        // 301 - 5 = 296, which is under 300. If the limit were applied before the marking, one
        // file would be refused for it and the counts would differ.
        QCOMPARE(marked.files.size(), 296);
        QCOMPARE(marked.skipped.size(), 5);
        for (const ImportFile &file : marked.skipped)
            QCOMPARE(file.reason, QStringLiteral("уже есть в проекте"));
        // With more than 300 new files the limit still holds.
        testenv::offUi([root] {
            for (int i = 301; i < 310; ++i)
                testfiles::writeFile(root + QStringLiteral("/f%1.md").arg(i), "x");
        });
        // Nine more files make 310. Less the 5 known ones that is 305 new, so 300 go and 5 are
        // refused for the limit, beside the 5 already in the project.
        const ImportScan more = scanNow({root}, documents);
        QCOMPARE(more.files.size(), 300);
        QCOMPARE(more.skipped.size(), 5 + 5);
        // The files already in the project are listed after the ones refused for the limit.
        QCOMPARE(more.skipped.last().reason, QStringLiteral("уже есть в проекте"));
    }

    // The marking of a finished scan: folder and name compared in any letter case.
    void alreadyThere()
    {
        // The scan is put together by hand, so this checks the marking alone, with no walk and no
        // files on disk.
        ImportScan scan;
        scan.files = {ImportFile{QStringLiteral("/x/Папка/ТЗ.docx"), QStringLiteral("Папка/ТЗ.docx"), 5, {}},
                      ImportFile{QStringLiteral("/x/Папка/план.md"), QStringLiteral("Папка/план.md"), 5, {}}};
        scan.skipped = {ImportFile{QStringLiteral("/x/Папка/a.zip"), QStringLiteral("Папка/a.zip"), 5, QStringLiteral("формат .zip не читается")}};
        // The scan is changed in place: a matching file moves from files to the end of skipped and
        // gains its reason, while entries already skipped keep theirs.
        markAlreadyThere(scan, {Json{{"folder", "папка"}, {"file_name", "тз.DOCX"}}});
        QCOMPARE(scanShape(scan.files), QStringList{"Папка/план.md → Папка"});
        QCOMPARE(scanShape(scan.skipped), (QStringList{"Папка/a.zip: формат .zip не читается", "Папка/ТЗ.docx: уже есть в проекте"}));
    }

    // A tree of 100,000 entries: the walk ends in bounded time and the UI thread keeps turning.
    void hugeTree()
    {
        // 500 folders with 199 files each, plus the folders themselves, make 500 * 200 = 100,000
        // entries.
        const QString root = at(QStringLiteral("огромная"));
        testenv::offUi([root] {
            for (int folder = 0; folder < 500; ++folder) {
                const QString dir = root + QStringLiteral("/d%1").arg(folder);
                QDir().mkpath(dir);
                for (int file = 0; file < 199; ++file) {
                    // Opening for writing is enough to create the file, and it stays empty. Each
                    // one is then skipped as empty, so the 300-file limit plays no part in the
                    // counts.
                    QFile made(dir + QStringLiteral("/f%1.txt").arg(file));
                    (void)made.open(QIODevice::WriteOnly);
                }
            }
        });
        UiStallMeter meter;
        QElapsedTimer clock;
        clock.start();
        // The meter restarts after the tree is built, so the building does not count as a stall of
        // the scan.
        meter.restart();
        // scanImport is the asynchronous form, and await gives it at most 120,000 ms. The result
        // is optional and has to be checked before it is read.
        const std::optional<ImportScan> scan = testenv::await(scanImport({root}), 120000);
        QVERIFY(scan);
        QVERIFY2(meter.longest() < stallBound(200), qPrintable(QString::number(meter.longest())));
        QVERIFY2(clock.elapsed() < stallBound(20000), qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(scan->files.size(), 0);
        // All 99,500 files are listed with a reason, which shows that the walk reached the end and
        // that the skipped list is not capped.
        QCOMPARE(scan->skipped.size(), 500 * 199);
        QCOMPARE(scan->skipped.first().reason, QStringLiteral("пустой файл"));
    }

    // A closed wizard's walk stops early.
    void cancelled()
    {
        make(QStringLiteral("п/a.md"));
        // The flag is already set before the walk starts, so the outcome does not depend on
        // timing. It is atomic and shared because the walk may read it on another thread, and the
        // copy in the lambda keeps it alive.
        auto stop = std::make_shared<std::atomic_bool>(true);
        const QString root = at(QStringLiteral("п"));
        const ImportScan scan = testenv::offUi([root, stop] { return scanImportNow({root}, std::nullopt, stop); });
        // a.md would be transferred by a normal scan, so an empty list can come only from the stop
        // flag.
        QVERIFY(scan.files.isEmpty());
    }
};

TRELK_TEST_MAIN(TestImportScan)
#include "test_import_scan.moc"
