/*
 * Drives the self-update from download to restart against a local HTTPS server, with ZIP archives
 * built in memory so that a single property at a time can be wrong. The shared SelfUpdate instance
 * downloads, checks and stages an archive, hands over to a swap script, and on a later cleanup
 * reads the reason that script left behind. Its phase, error and staged folder carry over from one
 * test to the next, so tests that alter its program path or limits put them back, and the order of
 * the slots matters. Unpacking is also tested on its own, by calling update_archive directly on a
 * worker with hostile and ordinary entry names.
 */
#include "hostile_files.h"
#include "https_site.h"
#include "test_env.h"

#include "core/app_settings.h"
#include "core/worker.h"
#include "services/shell/self_update.h"
#include "services/shell/update_archive.h"
#include "services/shell/update_site.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One archive member as zipOf writes it. The attribute fields have a precedence: windowsAttributes
// wins over link, and link wins over unixMode. For a link, content holds the path it points to, as
// in {"data/link", "/etc", true}.
struct Entry {
    QString name;
    QByteArray content;
    bool link = false;
    // The Unix file type and mode in the upper half of the attributes (0: plain file with owner rights).
    quint32 unixMode = 0;
    // Made on MS-DOS/Windows with these attributes instead of on Unix.
    std::optional<quint32> windowsAttributes;
    // Stored as it is, claiming this many bytes unpacked (0: compressed as usual).
    quint64 declaredSize = 0;
};

// Writes the entries in the given order without checking names, so duplicates, absolute paths and
// parent segments reach the reader exactly as listed. The whole archive stays in memory.
QByteArray zipOf(const QList<Entry> &entries)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    {
        QuaZip zip(&buffer);
        zip.open(QuaZip::mdCreate);
        for (const Entry &entry : entries) {
            QuaZipNewInfo info(entry.name);
            // The host system decides how a reader interprets the external attributes: 3 means
            // Unix, with type and mode in the upper 16 bits, and 0 means MS-DOS, with the
            // attribute bits at the bottom. It has to be set before the entry is opened, because
            // it goes into that entry's header.
            zip.setOsCode(entry.windowsAttributes ? 0 : 3);
            if (entry.windowsAttributes)
                info.externalAttr = *entry.windowsAttributes;
            else if (entry.link || entry.unixMode)
                info.externalAttr = (entry.link ? quint32(0120777) : entry.unixMode) << 16;
            else
                info.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QuaZipFile file(&zip);
            // Raw mode takes the unpacked size from info instead of counting what is written. One
            // byte of content with declaredSize 1 << 30 therefore gives a tiny archive whose
            // header claims 1 GiB.
            if (entry.declaredSize) {
                info.uncompressedSize = entry.declaredSize;
                file.open(QIODevice::WriteOnly, info, nullptr, 0, 0, 0, true);
            } else {
                file.open(QIODevice::WriteOnly, info);
            }
            file.write(entry.content);
            file.close();
        }
        // Closing writes the central directory, without which the bytes are not a readable ZIP. It
        // must happen before buffer.data() is returned.
        zip.close();
    }
    return buffer.data();
}

// A module that does not compress, so the download really is about 300 KB.
QByteArray module()
{
    // Built once and kept, with a fixed seed, so repeated calls and repeated runs see the same
    // module. The length must stay a multiple of four: 300,000 bytes are filled as 75,000 32-bit
    // words, and a remainder would be left uninitialized.
    static const QByteArray bytes = [] {
        QByteArray random(300'000, Qt::Uninitialized);
        QRandomGenerator generator(7);
        generator.fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
        return random;
    }();
    return bytes;
}

// The smallest archive these tests treat as a complete program: the executable at the top level
// and data/libapp.so beside it. Tests append to this list, so an error they see comes from the
// added entry, and the limit tests count on there being exactly three entries here.
QList<Entry> goodProgram()
{
    return {{"trelk_helper", "#!/bin/sh\n"}, {"data/libapp.so", module()}, {"data/readme.txt", "x"}};
}

QString hex(const QByteArray &bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); }

} // namespace

// Lets QList<Entry> be a test data column. It stands outside the unnamed namespace because the
// macro specializes a Qt template, which has to be done at global scope.
Q_DECLARE_METATYPE(Entry)


class TestSelfUpdate : public QObject {
    Q_OBJECT

    HttpsSite site_;
    // Holds the fake installation, the redirected temporary folder and the build folder, and
    // removes them with the test object.
    QTemporaryDir temp_;
    QString install_;
    // Name and properties of the events sent through the reporter, in order of arrival. Emptied
    // before each test function and each data row, so index 0 belongs to the current case.
    QList<std::pair<QString, QVariantMap>> reports_;

    // The tests share this one instance and its state. They ask for different version numbers,
    // since a version that is already staged is not fetched again.
    SelfUpdate &update() { return SelfUpdate::instance(); }

private Q_SLOTS:
    // Order matters here: the user folders are redirected before AppSettings is loaded, so the
    // real settings stay untouched, and the temporary folder is moved before any update work
    // creates files in it.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        qputenv("TMPDIR", temp_.filePath("tmp").toUtf8());
        QDir().mkpath(temp_.filePath("tmp"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
        QVERIFY(testenv::await(AppSettings::init()).value());
        // Downloads are accepted only from the update site's own address, so the local server has
        // to be declared as that site before the first download.
        update_site::setBaseUrlForTesting(site_.base());

        install_ = temp_.filePath("Programs/Trelk Helper");
        QDir().mkpath(install_ + "/data");
        // Opening for writing is enough to create the file; the temporary QFile closes it at the
        // end of the statement. Empty files suffice because only their presence is needed for the
        // copy to count as installed.
        QFile(install_ + "/data/libapp.so").open(QIODevice::WriteOnly);
        QFile(install_ + "/trelk_helper").open(QIODevice::WriteOnly);
        update().setProgramPathForTesting(install_ + "/trelk_helper");
        update().setReporter([this](const QString &name, const QVariantMap &properties) { reports_ << std::pair{name, properties}; });
    }

    void init() { reports_.clear(); }

    // Tries three layouts: the installed folder, a build output folder that is refused although it
    // also has data/libapp.so, and a folder without any data. The second shows that the module's
    // presence alone does not make a copy updatable. The last line restores the path that later
    // tests rely on.
    void supportedOnlyForAnInstalledBundle()
    {
        QVERIFY(update().supported());
        QCOMPARE(update().exeName(), QString("trelk_helper"));
        update().setProgramPathForTesting(temp_.filePath("build/bin/trelk_helper"));
        QDir().mkpath(temp_.filePath("build/bin/data"));
        QFile(temp_.filePath("build/bin/data/libapp.so")).open(QIODevice::WriteOnly);
        QVERIFY(!update().supported());
        update().setProgramPathForTesting(temp_.filePath("bare/trelk_helper"));
        QVERIFY(!update().supported());
        update().setProgramPathForTesting(install_ + "/trelk_helper");
    }

    void downloadsVerifiesAndStages()
    {
        const QByteArray archive = zipOf(goodProgram());
        site_.put("/files/good.zip", {200, archive});
        QList<double> progress;
        // Records progress only while downloading, so notifications from checking and unpacking do
        // not distort the count. The lambda refers to a local list, which is why the connection is
        // removed as soon as the download settles and before any check can leave the function.
        connect(&update(), &Notifier::changed, this, [&] {
            if (update().phase() == UpdatePhase::Downloading)
                progress << update().progress();
        });
        const bool ok = testenv::await(update().download(site_.url("/files/good.zip"), "2.0.0", {archive.size(), hex(archive)})).value();
        disconnect(&update(), &Notifier::changed, this, nullptr);
        QVERIFY2(ok, qPrintable(update().error()));
        QCOMPARE(update().phase(), UpdatePhase::Ready);
        QCOMPARE(update().progress(), 1.0);
        QVERIFY(update().isReadyFor("2.0.0"));
        QVERIFY(!update().isReadyFor("2.0.1"));
        QVERIFY(QFileInfo(update().stagedDir() + "/trelk_helper").isFile());
        QCOMPARE(QFileInfo(update().stagedDir() + "/data/libapp.so").size(), 300'000);
        // A known length: at most one notification per 100 KiB besides the start and the end.
        QVERIFY(progress.size() >= 2);
        // With a step of 100 KiB, an archive slightly over 300,000 bytes holds 2 whole steps, so
        // at most 2 + 2 + 1 = 5 notifications are accepted.
        QVERIFY(progress.size() <= 2 + archive.size() / SelfUpdate::progressStep + 1);
        QCOMPARE(progress.last(), 1.0);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QVERIFY(reports_.isEmpty());

        // Asking again for the ready version does nothing.
        const int hits = site_.hits("/files/good.zip");
        // The hit counter on the server is what proves that no second request was made; the phase
        // alone would look the same after a repeated download.
        update().startDownload(site_.url("/files/good.zip"), "2.0.0");
        QCOMPARE(site_.hits("/files/good.zip"), hits);
        QVERIFY(update().isReadyFor("2.0.0"));
    }

    // The last flag of the reply withholds the length, and the call declares no size either, so
    // there is nothing to compute a fraction from and progress is reported as -1.
    void unknownLengthShowsUnknownProgress()
    {
        site_.put("/files/stream.zip", {200, zipOf(goodProgram()), false, false});
        QList<double> progress;
        connect(&update(), &Notifier::changed, this, [&] {
            if (update().phase() == UpdatePhase::Downloading)
                progress << update().progress();
        });
        QVERIFY(testenv::await(update().download(site_.url("/files/stream.zip"), "2.0.2")).value());
        disconnect(&update(), &Notifier::changed, this, nullptr);
        QVERIFY(progress.size() >= 2);
        // The first notification is left out because it may come before the missing length is
        // known. The size check above guarantees that at least one value is really examined here.
        QVERIFY(std::all_of(progress.begin() + 1, progress.end(), [](double p) { return p == -1; }));
    }

    // A size of -1 and an empty hash mean that nothing was declared, so the archive gets past
    // those checks and fails on its content. The reason column pins down the stage: "verify" for a
    // wrong hash, size or set of files, "unpack" for an archive that cannot be or must not be
    // extracted.
    void refusesBadArchives_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("sha");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("text");
        const QByteArray good = zipOf(goodProgram());
        QTest::newRow("wrong hash") << good << qint64(-1) << hex("other") << "verify" << QString::fromUtf8("контрольная сумма архива не совпала");
        // Declares one byte more than is sent, so the download itself finishes and the mismatch
        // appears only when the sizes are compared. The opposite case, more bytes than declared,
        // already stops the download and is tested separately.
        QTest::newRow("wrong size") << good << qint64(good.size() + 1) << QString() << "verify"
                                    << QString::fromUtf8("размер архива не совпал с объявленным");
        QTest::newRow("entry escapes") << zipOf(goodProgram() << Entry{"../evil.txt", "x"}) << qint64(-1) << QString() << "unpack"
                                       << QString::fromUtf8("в архиве файл вне папки программы: ../evil.txt");
        QTest::newRow("absolute entry") << zipOf(goodProgram() << Entry{"/tmp/evil.txt", "x"}) << qint64(-1) << QString() << "unpack"
                                        << QString::fromUtf8("в архиве файл вне папки программы: /tmp/evil.txt");
        QTest::newRow("link entry") << zipOf(goodProgram() << Entry{"data/link", "/etc", true}) << qint64(-1) << QString() << "unpack"
                                    << QString::fromUtf8("в архиве файл вне папки программы: data/link");
        QTest::newRow("no program") << zipOf({{"data/libapp.so", "m"}}) << qint64(-1) << QString() << "verify"
                                    << QString::fromUtf8("в архиве нет исполняемого файла");
        // The files are complete but one level too deep. The program is looked for at the top of
        // the archive only, so an archive that wraps everything in a folder is refused.
        QTest::newRow("inside a subfolder") << zipOf({{"Trelk/trelk_helper", "p"}, {"Trelk/data/libapp.so", "m"}}) << qint64(-1)
                                            << QString() << "verify" << QString::fromUtf8("в архиве нет исполняемого файла");
        QTest::newRow("not the whole program") << zipOf({{"trelk_helper", "p"}}) << qint64(-1) << QString() << "verify"
                                               << QString::fromUtf8("в архиве не приложение целиком");
        QTest::newRow("not a zip") << QByteArray("garbage") << qint64(-1) << QString() << "unpack"
                                   << QString::fromUtf8("архив не распаковался");
    }
    void refusesBadArchives()
    {
        QFETCH(QByteArray, archive);
        QFETCH(qint64, size);
        QFETCH(QString, sha);
        QFETCH(QString, reason);
        QFETCH(QString, text);
        site_.put("/files/bad.zip", {200, archive});
        QVERIFY(!testenv::await(update().download(site_.url("/files/bad.zip"), "3.0.0", {size, sha})).value());
        QCOMPARE(update().phase(), UpdatePhase::Failed);
        QCOMPARE(update().error(), text);
        // Exactly one report per failure: the same error must not be reported again on its way up
        // from a lower step.
        QCOMPARE(reports_.size(), 1);
        QCOMPARE(reports_[0].first, QString("app.update.failed"));
        QCOMPARE(reports_[0].second.value("reason").toString(), reason);
        QCOMPARE(reports_[0].second.value("to").toString(), QString("3.0.0"));
        QVERIFY(!QFileInfo::exists(temp_.filePath("tmp/evil.txt")));
        QVERIFY(!QFileInfo::exists(temp_.filePath("tmp/trelk-helper-update/evil.txt")));
    }

    // Entries that would land outside the folder, that Windows would refuse or store under another
    // name, links, names equal but for case, and archives past the limits: refused before anything
    // is written, on every system, since the archive is a Windows program folder.
    void hostileEntriesAreRefused_data()
    {
        QTest::addColumn<QList<Entry>>("extra");
        QTest::addColumn<QString>("text");
        // The expected text ends with the name of the last extra entry exactly as it was stored,
        // backslashes and case included. The offending entry therefore has to come last in a row's
        // list.
        const auto row = [](const char *tag, QList<Entry> extra, const QString &prefix) {
            QTest::newRow(tag) << extra << prefix + extra.last().name;
        };
        const QString outside = QString::fromUtf8("в архиве файл вне папки программы: ");
        const QString invalid = QString::fromUtf8("в архиве недопустимое имя файла: ");
        const QString twice = QString::fromUtf8("в архиве два файла с одним именем: ");
        row("parent segment", {{"../evil.txt", "x"}}, outside);
        row("parent inside a path", {{"data/../../evil.txt", "x"}}, outside);
        row("parent with backslashes", {{"data\\..\\..\\evil.txt", "x"}}, outside);
        row("absolute", {{"/tmp/evil.txt", "x"}}, outside);
        row("rooted with a backslash", {{"\\evil.txt", "x"}}, outside);
        row("network share", {{"//server/share/evil.txt", "x"}}, outside);
        row("device path", {{"\\\\?\\C:\\evil.txt", "x"}}, outside);
        row("drive", {{"C:/Windows/evil.dll", "x"}}, outside);
        row("drive-relative", {{"C:evil.txt", "x"}}, outside);
        row("symbolic link", {{"data/link", "/etc", true}}, outside);
        // The modes are octal: 0010000 marks a named pipe and 0060000 a block device, with 0644 as
        // the permissions. In the reparse point row, 0x400 is the Windows attribute for such a
        // file, so that entry is written as made on Windows.
        row("named pipe", {{"data/fifo", "", false, 0010644}}, outside);
        row("device file", {{"data/disk", "", false, 0060644}}, outside);
        row("Windows reparse point", {{"data/junction", "", false, 0, 0x400}}, outside);
        row("alternate stream", {{"trelk_helper:hidden", "x"}}, invalid);
        row("stream of a module", {{"data/libapp.so::$DATA", "x"}}, invalid);
        row("folder ending in a dot", {{"data./x.txt", "x"}}, invalid);
        row("folder ending in a blank", {{"data /x.txt", "x"}}, invalid);
        row("file ending in a dot", {{"readme.txt.", "x"}}, invalid);
        row("file ending in a blank", {{"readme.txt ", "x"}}, invalid);
        row("current folder", {{"./trelk_helper", "x"}}, invalid);
        row("empty segment", {{"data//x.txt", "x"}}, invalid);
        row("console", {{"CON", "x"}}, invalid);
        row("null device with extension", {{"nul.txt", "x"}}, invalid);
        // A device name is recognized by the part before the first dot, with trailing blanks
        // dropped and case ignored: "nul .txt" becomes nul and "lpt9.tar.gz" becomes lpt9. Names
        // such as nul_of.txt and com10 must still pass, as the test of ordinary entries checks.
        row("null device, blank before extension", {{"nul .txt", "x"}}, invalid);
        row("port in a folder", {{"data/COM1", "x"}}, invalid);
        row("printer port, two extensions", {{"data/lpt9.tar.gz", "x"}}, invalid);
        row("aux in mixed case", {{"Aux", "x"}}, invalid);
        row("port with superscript", {{QString::fromUtf8("COM\u00B9"), "x"}}, invalid);
        row("console input", {{"conin$", "x"}}, invalid);
        row("reserved character", {{"a<b.txt", "x"}}, invalid);
        row("pipe character", {{"a|b.txt", "x"}}, invalid);
        row("wildcard", {{"data/*.dll", "x"}}, invalid);
        row("control character", {{"a\tb.txt", "x"}}, invalid);
        // From here on the clash is with the entries of goodProgram. Folders count even though
        // they are only implied by a path: data/libapp.so makes "data" a folder, so
        // "DATA/other.txt" and a file called "Data" both collide with it.
        row("program again in other case", {{"Trelk_Helper", "x"}}, twice);
        row("folder in other case", {{"DATA/other.txt", "x"}}, twice);
        row("same file twice", {{"data/readme.txt", "y"}}, twice);
        row("file named like a folder", {{"Data", "x"}}, twice);
        // With the program's three files, 2,000 entries: the cap itself.
        QList<Entry> many;
        for (int i = 0; i < 1'997; ++i)
            many << Entry{QStringLiteral("data/f%1").arg(i), ""};
        QTest::newRow("entries at the cap") << many << QString::fromUtf8("архив слишком большой");
        // Five entries claim 1 GiB each, 5 GiB together, while holding one byte each. A refusal
        // can only come from the sizes in the headers, not from counting bytes during extraction.
        QList<Entry> huge;
        for (int i = 0; i < 5; ++i)
            huge << Entry{QStringLiteral("data/big%1").arg(i), "x", false, 0, std::nullopt, quint64(1) << 30};
        QTest::newRow("more bytes than allowed") << huge << QString::fromUtf8("архив слишком большой");
        // 100 MB of zeros beside the 300 KB module: past 200 bytes unpacked per byte of the archive.
        QTest::newRow("a 1000:1 bomb") << QList<Entry>{{"data/zeros.bin", QByteArray(100 << 20, '\0')}}
                                       << QString::fromUtf8("архив слишком большой");
    }
    void hostileEntriesAreRefused()
    {
        QFETCH(QList<Entry>, extra);
        QFETCH(QString, text);
        QTemporaryDir folder;
        const QString archive = folder.filePath("update.zip");
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(zipOf(goodProgram() + extra));
        file.close();
        const QString target = folder.filePath("staged");
        QVERIFY(QDir().mkpath(target));
        // unpack returns the error text, and an empty string means success. The long timeout is
        // for the rows with thousands of entries or 100 MB of content.
        QCOMPARE(testenv::await(onWorker([archive, target] { return update_archive::unpack(archive, target); }), 60000).value(), text);
        // Hidden and system entries are listed too, so a dot file or a dangling link left behind
        // would also fail the test. An empty folder shows that the names were checked before the
        // first file was written, although the good entries come first in the archive.
        QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), QStringList());
        // From the target folder, both "../evil.txt" and "data/../../evil.txt" resolve to this
        // path.
        QVERIFY(!QFileInfo::exists(folder.filePath("evil.txt")));
    }

    // One entry below the cap still unpacks: a release may grow to four times today's files.
    void entriesBelowTheCapAreUnpacked()
    {
        QTemporaryDir folder;
        QList<Entry> entries = goodProgram();
        // 1,996 files plus the program's three make 1,999 entries, one fewer than the refused
        // 2,000. The data folder then holds 1,998 of them, because the executable lies above it.
        for (int i = 0; i < 1'996; ++i)
            entries << Entry{QStringLiteral("data/f%1").arg(i), ""};
        const QString archive = folder.filePath("update.zip");
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(zipOf(entries));
        file.close();
        const QString target = folder.filePath("staged");
        QVERIFY(QDir().mkpath(target));
        QCOMPARE(testenv::await(onWorker([archive, target] { return update_archive::unpack(archive, target); }), 60000).value(), QString());
        QCOMPARE(QDir(target + "/data").entryList(QDir::Files).size(), 1'998);
    }

    // What an ordinary program folder holds passes: folders named before and after their files, dots
    // inside names, names that only begin like a device.
    void ordinaryEntriesAreUnpacked()
    {
        QTemporaryDir folder;
        const QString archive = folder.filePath("update.zip");
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // "data/" is listed twice on purpose: a repeated folder entry is harmless and must not be
        // taken for two files with one name.
        file.write(zipOf({{"data/", ""}, {"trelk_helper", "p"}, {"data/libapp.so", "m"}, {"data/", ""},
                          {"data/console.dll", "c"}, {"data/.hidden", "h"}, {"data/nul_of.txt", "n"}, {"data/com10", "x"}}));
        file.close();
        const QString target = folder.filePath("staged");
        QVERIFY(QDir().mkpath(target));
        QCOMPARE(testenv::await(onWorker([archive, target] { return update_archive::unpack(archive, target); })).value(), QString());
        QVERIFY(QFileInfo(target + "/data/console.dll").isFile());
        QVERIFY(QFileInfo(target + "/data/.hidden").isFile());
        QVERIFY(QFileInfo(target + "/data/com10").isFile());
    }

    // Nothing has to listen on port 1, because both addresses are turned down by their text. The
    // second one uses https, but its host is localhost while the site is addressed as 127.0.0.1.
    void refusesOtherAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain http") << QString("http://127.0.0.1:1/app.zip")
                                    << QString::fromUtf8("архив обновления должен лежать на сайте загрузок по https");
        QTest::newRow("other host") << QString("https://localhost:1/app.zip")
                                    << QString::fromUtf8("архив обновления должен лежать на сайте загрузок по https");
    }
    void refusesOtherAddresses()
    {
        QFETCH(QString, url);
        QFETCH(QString, text);
        QVERIFY(!testenv::await(update().download(url, "3.1.0")).value());
        QCOMPARE(update().error(), text);
        // value(0) yields an empty pair when nothing was reported, so a missing report fails the
        // comparison instead of reading past the end of the list.
        QCOMPARE(reports_.value(0).second.value("reason").toString(), QString("download"));
    }

    // A download that stands still after its headers, or grows past what the version file declared,
    // ends with an error instead of waiting or filling the disk.
    void stalledOrOversizedDownloadFails_data()
    {
        QTest::addColumn<qsizetype>("stallAfter");
        QTest::addColumn<bool>("announceLength");
        QTest::addColumn<qint64>("declared");
        QTest::addColumn<QString>("text");
        QTest::newRow("stalls after the headers") << qsizetype(0) << true << qint64(-1)
                                                  << QString::fromUtf8("сайт обновлений перестал присылать архив");
        QTest::newRow("stalls in the body") << qsizetype(150'000) << true << qint64(-1)
                                            << QString::fromUtf8("сайт обновлений перестал присылать архив");
        // No length is announced, so the excess over 1,000 bytes can only be noticed while the
        // body arrives. That is why the reason is "download" and not "verify".
        QTest::newRow("longer than declared") << qsizetype(-1) << false << qint64(1000)
                                              << QString::fromUtf8("архив больше объявленного размера");
    }
    void stalledOrOversizedDownloadFails()
    {
        QFETCH(qsizetype, stallAfter);
        QFETCH(bool, announceLength);
        QFETCH(qint64, declared);
        QFETCH(QString, text);
        HttpsSite::Reply reply{200, zipOf(goodProgram()), false, announceLength};
        reply.stallAfter = stallAfter;
        site_.put("/files/stuck.zip", reply);
        // Half a second replaces the normal stall limit to keep the rows short. The defaults are
        // restored right after the wait, before any check can return early and leave the short
        // limit to later tests.
        update().limits().stall = std::chrono::milliseconds(500);
        const auto ok = testenv::await(update().download(site_.url("/files/stuck.zip"), "3.4.0", {declared, {}}), 10000);
        update().limits() = {};
        // An empty result means the download was still pending after 10 seconds, which is the hang
        // this test guards against. It is checked apart from *ok, which says that the download
        // ended in failure.
        QVERIFY(ok.has_value());
        QVERIFY(!*ok);
        QCOMPARE(update().phase(), UpdatePhase::Failed);
        QCOMPARE(update().error(), text);
        QCOMPARE(reports_.value(0).second.value("reason").toString(), QString("download"));
    }

    void siteErrorStatus()
    {
        site_.put("/files/gone.zip", {404, "{}"});
        QVERIFY(!testenv::await(update().download(site_.url("/files/gone.zip"), "3.2.0")).value());
        QCOMPARE(update().error(), QString::fromUtf8("сайт ответил 404"));
        QCOMPARE(reports_.value(0).second.value("reason").toString(), QString("download"));
    }

    // The archive address is a valid one, so the refusal can only come from where the program
    // lies. The installed path is put back before the checks, so a failed check does not make the
    // following tests run as an unsupported copy.
    void unsupportedCopyRefuses()
    {
        update().setProgramPathForTesting(temp_.filePath("build/bin/trelk_helper"));
        QVERIFY(!testenv::await(update().download(site_.url("/files/good.zip"), "3.3.0")).value());
        update().setProgramPathForTesting(install_ + "/trelk_helper");
        QCOMPARE(update().error(), QString::fromUtf8("сюда обновление сами не ставим"));
        QCOMPARE(reports_.value(0).second.value("reason").toString(), QString("unsupported"));
    }

    // Follows an update whose swap fails: stage, start the script, exit, then clean up as the next
    // start would. The failure is known only to the script, so it travels through swap-failed.txt
    // in the work folder to the error shown to the user.
    void applyStartsTheSwapAndLeftoversReportItsFailure()
    {
        site_.put("/files/good.zip", {200, zipOf(goodProgram())});
        QVERIFY(testenv::await(update().download(site_.url("/files/good.zip"), "4.0.0")).value());
        // This test process never ends, so the script gives up after two polls.
        qputenv("TRK_SWAP_TRIES", "2");
        int exits = 0;
        // Stands in for quitting the application, which would end the test run. The count shows
        // that the exit is requested once.
        update().setExit([&] { ++exits; });
        const QString failure = testenv::await(update().applyAndRestart(), 30000).value();
        qunsetenv("TRK_SWAP_TRIES");
        QCOMPARE(failure, QString());
        QCOMPARE(exits, 1);
        // The version is remembered in the settings before the exit, so that it outlives the
        // process that started the swap.
        QCOMPARE(AppSettings::instance()->updatePending(), QString("4.0.0"));
        QVERIFY(!QFileInfo::exists(QFileInfo(install_).absolutePath() + "/.trelk-write-test"));

        const QString work = SelfUpdate::workFolderPath();
        // The script creates the file before it writes the reason into it.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(work + "/swap-failed.txt").size() > 0; }, 15000));
        // Cleaning reads the reason and then deletes the work folder, so it must not run before
        // the wait above has seen the text.
        testenv::awaitVoid(update().cleanLeftovers());
        QCOMPARE(update().phase(), UpdatePhase::Failed);
        QVERIFY2(update().error().startsWith(QString::fromUtf8("прошлая попытка сорвалась — приложение не закрылось за минуту. Закройте все окна Trelk Helper")),
                 qPrintable(update().error()));
        QVERIFY(update().error().endsWith(QString::fromUtf8("установщиком с 127.0.0.1:") + QString::number(QUrl(site_.base()).port())
                                          + QStringLiteral("/download.")));
        QVERIFY(!QFileInfo::exists(work));
    }

    void applyWithNothingStaged()
    {
        // After the leftovers were cleaned, nothing is staged any more in a fresh state; a missing
        // staged folder is reported as nothing to install only when none was ever staged.
        SelfUpdate fresh;
        fresh.setProgramPathForTesting(install_ + "/trelk_helper");
        QCOMPARE(testenv::await(fresh.applyAndRestart()).value(), QString::fromUtf8("нечего устанавливать"));
    }

    void leftoversWithoutReason()
    {
        const QString work = SelfUpdate::workFolderPath();
        QDir().mkpath(work);
        QFile file(work + "/swap-failed.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A byte order mark, two blanks and a newline: the file is not empty, but it holds no
        // reason once these are stripped.
        file.write("\xEF\xBB\xBF  \n");
        file.close();
        // Called before the cleanup, which deletes the file. The fallback text keeps a call that
        // never settled from passing as an empty reason.
        QCOMPARE(testenv::await(onWorker([work] { return SelfUpdate::swapFailure(work); })).value_or(QStringLiteral("(unsettled)")), QString());
        const UpdatePhase before = update().phase();
        testenv::awaitVoid(update().cleanLeftovers());
        // Without a reason there is no failure to show, so the phase stays as it was, while the
        // folder is still removed.
        QCOMPARE(update().phase(), before);
        QVERIFY(!QFileInfo::exists(work));
    }

    // What the swap left is read without following a link or blocking on a pipe, and the work folder goes
    // with its links removed as links: what they point at stays.
    void hostileLeftovers_data()
    {
        QTest::addColumn<hostile::Shape>("shape");
        for (const hostile::Shape shape : hostile::allShapes())
            QTest::newRow(hostile::nameOf(shape)) << shape;
    }

    void hostileLeftovers()
    {
        QFETCH(hostile::Shape, shape);
        const QString work = SelfUpdate::workFolderPath();
        // Starts from an empty place, so what an earlier row planted cannot mix with the current
        // shape. The size passed to plant is 16 MiB.
        QDir(work).removeRecursively();
        const hostile::Planted planted = hostile::plant(shape, work + "/swap-failed.txt", 16 << 20);
        const QString outside = hostile::outsideTarget(work);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(testenv::awaitVoid(update().cleanLeftovers(), 20000));
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        // The error shown to the user must not carry text from beyond the work folder, as it would
        // if a planted link had been followed.
        QVERIFY2(!update().error().contains(QLatin1String("outside")), qPrintable(update().error()));
        // The outside file must keep its 19 bytes; it would be 0 if the cleanup had deleted or
        // emptied it through a link.
        QCOMPARE(QFile(outside).size(), qint64(19));
    }

    // Compares the script built into the program's resources byte for byte with the reference
    // copy, line endings included. A deliberate change to the script therefore has to be made in
    // both files. TRELK_TEST_DATA must point to the test data folder.
    void swapScriptIsTheGoldenText()
    {
        QFile shipped(":/update/swap.ps1");
        QFile golden(qEnvironmentVariable("TRELK_TEST_DATA") + "/services/shell/golden/swap.ps1");
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        QCOMPARE(shipped.readAll(), golden.readAll());
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header; without it the class's meta-object code would be missing at link time.
TRELK_TEST_MAIN(TestSelfUpdate)
#include "test_self_update.moc"
