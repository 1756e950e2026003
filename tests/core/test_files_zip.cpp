// Qt's headers before the coroutine header: moc cannot read <coroutine> on its own.
#include "hostile_files.h"
#include "test_env.h"

#include "core/app_error.h"
#include "core/files.h"
#include "core/worker.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QElapsedTimer>

namespace {

struct ZipItem {
    QString name;
    QByteArray content;
    // The Unix type and mode in the upper half of the attributes (0: a plain file).
    quint32 unixMode = 0;
    // Stored as it is, claiming this many bytes unpacked (0: compressed as usual).
    quint64 declaredSize = 0;
    // Stored without compression, so its bytes can be found in the archive.
    bool stored = false;
};

QByteArray zipBytes(const QList<ZipItem> &items)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    {
        QuaZip zip(&buffer);
        zip.setOsCode(3);
        zip.setZip64Enabled(false);
        zip.setUtf8Enabled(true);
        if (!zip.open(QuaZip::mdCreate))
            return {};
        for (const ZipItem &item : items) {
            QuaZipNewInfo info(item.name);
            info.externalAttr = (item.unixMode ? item.unixMode : quint32(0100644)) << 16;
            QuaZipFile file(&zip);
            if (item.declaredSize) {
                info.uncompressedSize = item.declaredSize;
                file.open(QIODevice::WriteOnly, info, nullptr, 0, 0, 0, true);
            } else if (item.stored) {
                file.open(QIODevice::WriteOnly, info, nullptr, 0, 0, 0, false);
            } else {
                file.open(QIODevice::WriteOnly, info);
            }
            file.write(item.content);
            file.close();
        }
        zip.close();
    }
    return buffer.data();
}

void zipTestPut32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// Where the n-th record with this signature starts.
qsizetype zipTestRecord(const QByteArray &bytes, const char *signature, int n)
{
    qsizetype at = -1;
    for (int i = 0; i <= n; ++i)
        at = bytes.indexOf(QByteArray(signature, 4), at + 1);
    return at;
}

const char *const localSignature = "PK\x03\x04";
const char *const centralSignature = "PK\x01\x02";

// The first entry's own header names another file than the directory does (same length).
QByteArray localNameDiffers()
{
    QByteArray bytes = zipBytes({{"good.txt", "hello"}, {"more.txt", "world"}});
    const qsizetype local = zipTestRecord(bytes, localSignature, 0);
    bytes.replace(local + 30, 8, "evil.txt");
    return bytes;
}

// The second directory entry points at the first entry's data under the first entry's name: one
// packed stream unpacked twice.
QByteArray overlapping()
{
    QByteArray bytes = zipBytes({{"a.txt", QByteArray(1000, 'a')}, {"b.txt", QByteArray(1000, 'b')}});
    const qsizetype second = zipTestRecord(bytes, centralSignature, 1);
    bytes.replace(second + 46, 5, "a.txt");
    zipTestPut32(bytes, second + 42, 0);
    return bytes;
}

// The second entry's data start inside the first's: a header placed inside another entry's bytes.
QByteArray nestedHeader()
{
    // A stored first entry whose content is itself a local header with its data.
    const QByteArray inner = zipBytes({{"inner.txt", "inside"}});
    QByteArray bytes = zipBytes({{"outer.bin", inner.left(zipTestRecord(inner, centralSignature, 0)), 0, 0, true},
                                 {"inner.txt", "inside"}});
    const qsizetype outerData = 30 + 9;
    const qsizetype innerHeader = bytes.indexOf(QByteArray(localSignature, 4), outerData);
    const qsizetype second = zipTestRecord(bytes, centralSignature, 1);
    if (innerHeader < 0 || second < 0)
        return {};
    zipTestPut32(bytes, second + 42, quint32(innerHeader));
    return bytes;
}

// An entry claiming fewer bytes, in both headers, than its data unpack to.
QByteArray declaredTooSmall()
{
    QByteArray bytes = zipBytes({{"small.txt", QByteArray(100000, 'z')}});
    const qsizetype local = zipTestRecord(bytes, localSignature, 0);
    const qsizetype central = zipTestRecord(bytes, centralSignature, 0);
    zipTestPut32(bytes, local + 22, 10);
    zipTestPut32(bytes, central + 24, 10);
    return bytes;
}

QStringList zipTestEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QByteArray zipTestFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestFilesZip : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each hostile archive is refused with its Russian text, leaving nothing in the target and
    // nothing outside it.
    void hostileArchivesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("text");
        const QString tooBig = QStringLiteral("архив слишком большой");
        const QString broken = QStringLiteral("архив не распаковался");
        QTest::newRow("a 1000:1 bomb") << zipBytes({{"zeros.bin", QByteArray(50 << 20, '\0')}}) << tooBig;
        QList<ZipItem> many;
        for (int i = 0; i < 20'000; ++i)
            many << ZipItem{QStringLiteral("f%1").arg(i), QByteArray()};
        QTest::newRow("20,000 entries") << zipBytes(many) << tooBig;
        QTest::newRow("a huge declared size among them")
            << zipBytes({{"a.txt", "a"}, {"huge.bin", "x", 0, quint64(3) << 30}, {"b.txt", "b"}}) << tooBig;
        QTest::newRow("a local name differing from the central one")
            << localNameDiffers() << QStringLiteral("в архиве имя файла в записи не совпадает с оглавлением: good.txt");
        QTest::newRow("overlapping entries") << overlapping()
                                             << QStringLiteral("в архиве файлы накладываются друг на друга: a.txt");
        QTest::newRow("a header inside another entry's data")
            << nestedHeader() << QStringLiteral("в архиве файлы накладываются друг на друга: inner.txt");
        QTest::newRow("a declared size smaller than the data") << declaredTooSmall() << broken;
        QTest::newRow("../x") << zipBytes({{"ok.txt", "ok"}, {"../x", "evil"}})
                              << QStringLiteral("в архиве файл вне папки программы: ../x");
        QTest::newRow("an absolute name") << zipBytes({{"ok.txt", "ok"}, {"/tmp/trelk-zip-absolute.txt", "evil"}})
                                          << QStringLiteral("в архиве файл вне папки программы: /tmp/trelk-zip-absolute.txt");
        QTest::newRow("a link entry") << zipBytes({{"ok.txt", "ok"}, {"link", "/etc", 0120777}})
                                      << QStringLiteral("в архиве файл вне папки программы: link");
        QTest::newRow("two names folded alike") << zipBytes({{"Readme.txt", "a"}, {"README.txt", "b"}})
                                                << QStringLiteral("в архиве два файла с одним именем: README.txt");
        QTest::newRow("a Windows device name") << zipBytes({{"ok.txt", "ok"}, {"data/nul.txt", "x"}})
                                               << QStringLiteral("в архиве недопустимое имя файла: data/nul.txt");
        QTest::newRow("cut short") << zipBytes({{"ok.txt", "ok"}}).left(40) << broken;
        QTest::newRow("not a zip") << QByteArray("garbage") << broken;
    }
    void hostileArchivesAreRefused()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, text);
        QVERIFY(!archive.isEmpty());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("download.zip"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(archive);
        file.close();
        const QString target = dir.filePath(QStringLiteral("nested/target"));
        QElapsedTimer timer;
        timer.start();
        std::optional<FileError> refusal;
        try {
            (void)testenv::await(onWorker([path, target] { return files::unpackZip(path, target); }), 60000);
        } catch (const FileError &error) {
            refusal = error;
        }
        QVERIFY2(refusal, "the archive was unpacked");
        QCOMPARE(int(refusal->reason()), int(FileError::Reason::BadArchive));
        QCOMPARE(refusal->text(), text);
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(zipTestEntries(dir.path()), QStringList{QStringLiteral("download.zip")});
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/trelk-zip-absolute.txt")));
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));
    }

    // An ordinary archive unpacks whole: files in folders, the names it unpacked, a mode kept, into a
    // folder that exists already or is made.
    void ordinaryArchiveUnpacks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("program.zip"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(zipBytes({{"data/", "", 040755},
                             {"program", "#!/bin/sh\n", 0100755},
                             {"data/lib.so", QByteArray(300000, 'l')},
                             {QStringLiteral("data/Отчёт.txt"), "текст"}}));
        file.close();
        const QString target = dir.filePath(QStringLiteral("unpacked"));
        const QStringList names = testenv::await(onWorker([path, target] { return files::unpackZip(path, target); })).value();
        QCOMPARE(names, (QStringList{"program", "data/lib.so", QStringLiteral("data/Отчёт.txt")}));
        QCOMPARE(zipTestFile(target + QStringLiteral("/program")), QByteArray("#!/bin/sh\n"));
        QVERIFY(QFileInfo(target + QStringLiteral("/program")).permissions() & QFileDevice::ExeOwner);
        QCOMPARE(zipTestFile(target + QStringLiteral("/data/lib.so")), QByteArray(300000, 'l'));
        QCOMPARE(zipTestFile(target + QStringLiteral("/data/Отчёт.txt")), QByteArray("текст"));
        QCOMPARE(zipTestEntries(target + QStringLiteral("/data")), (QStringList{"lib.so", QStringLiteral("Отчёт.txt")}));
    }

    // A link in place of the target, or of a folder inside it, is never unpacked through: refused, the
    // outside folder left empty.
    void unpackNeverWritesThroughALink_data()
    {
        QTest::addColumn<QString>("linked"); // relative to the test's folder
        QTest::addColumn<int>("reason");
        QTest::newRow("the target") << "target" << int(FileError::Reason::Link);
        QTest::newRow("a folder inside it") << "target/data" << int(FileError::Reason::Link);
    }
    void unpackNeverWritesThroughALink()
    {
        QFETCH(QString, linked);
        QFETCH(int, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("program.zip"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(zipBytes({{"program", "p"}, {"data/lib.so", "l"}}));
        file.close();
        const QString target = dir.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        const QString outside = hostile::plantFolderLink(dir.filePath(linked));
        std::optional<FileError> refusal;
        try {
            (void)testenv::await(onWorker([path, target] { return files::unpackZip(path, target); }));
        } catch (const FileError &error) {
            refusal = error;
        }
        QVERIFY2(refusal, "unpacked through a link");
        QCOMPARE(int(refusal->reason()), reason);
        QCOMPARE(zipTestEntries(outside), QStringList());
        // What it wrote before it met the link is gone again.
        QVERIFY(!QFileInfo::exists(target + QStringLiteral("/program")));
    }
};

TRELK_TEST_MAIN(TestFilesZip)
#include "test_files_zip.moc"
