// Qt's headers before the coroutine header: moc cannot read <coroutine> on its own.
#include "hostile_files.h"
#include "test_env.h"

#include "core/app_error.h"
#include "core/files.h"
#include "core/files_at.h"
#include "core/ui_thread.h"
#include "core/worker.h"

#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>

#include <sys/stat.h>

namespace {

using Reason = FileError::Reason;

// What a call on a worker came to: its bytes, or the FileError it threw.
struct LayerOutcome {
    // Set both by a returned value and by a FileError, so it stays false when the wait ran out.
    // This tells a blocked read from a refused one.
    bool settled = false;
    // Empty when the work returned normally, so test it before reading the reason.
    std::optional<Reason> refused;
    QString text;
    QByteArray bytes;
    // Measured around the whole round trip: the hand-over to the worker and the wait count, not
    // the file work alone.
    qint64 ms = 0;
};

// Runs `work` through onWorker, as the program does, and waits at most 20 s for it.
LayerOutcome layerOutcome(std::function<QByteArray()> work)
{
    LayerOutcome outcome;
    QElapsedTimer timer;
    timer.start();
    try {
        // A FileError thrown on the worker comes out of the await on the test's own thread, which
        // is why a plain catch below is enough. An empty result means that 20 s passed, and it
        // leaves settled false.
        const std::optional<QByteArray> bytes = testenv::await(onWorker([work] { return work(); }), 20000);
        outcome.settled = bytes.has_value();
        outcome.bytes = bytes.value_or(QByteArray());
    } catch (const FileError &error) {
        outcome.settled = true;
        outcome.refused = error.reason();
        outcome.text = error.text();
    }
    outcome.ms = timer.elapsed();
    return outcome;
}

// For calls that are expected to come back. Unlike layerOutcome it keeps the work's own return
// type and catches nothing: a FileError goes on to the test, and a wait that ran out makes value()
// throw std::bad_optional_access.
template <typename Work>
auto layerValue(Work work)
{
    return testenv::await(onWorker(std::move(work)), 20000).value();
}

// Reads with a plain QFile and not through the layer, so a check does not lean on the code it
// checks and can run on the UI thread. It follows links, and a file that cannot be opened gives
// the same empty bytes as an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check in here returns from this helper alone: the test is marked as failed, but its
// caller goes on to its next line.
void putBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Hidden shows names that begin with a dot, and System is what makes Qt list dangling links, so a
// leftover of either kind is counted. A folder that does not exist gives an empty list too.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// A new reader needs a case in readerName and in readWith, and rows in
// readersRefuseHostileFiles_data; nothing picks it up by itself.
enum class Reader { read, readIfAny, readText, readTextOrEmpty, readIfChanged, sha256Of, unpackZip };

const char *readerName(Reader reader)
{
    switch (reader) {
    case Reader::read: return "read";
    case Reader::readIfAny: return "readIfAny";
    case Reader::readText: return "readText";
    case Reader::readTextOrEmpty: return "readTextOrEmpty";
    case Reader::readIfChanged: return "readIfChanged";
    case Reader::sha256Of: return "sha256Of";
    case Reader::unpackZip: return "unpackZip";
    }
    return "?";
}

// The layer's readers, each as what it gives back in bytes (a digest as its hex, an unpack as the
// names it unpacked).
QByteArray readWith(Reader reader, const QString &path)
{
    switch (reader) {
    case Reader::read:
        return files::read(path, files::Cap::status);
    case Reader::readIfAny:
        return files::readIfAny(path, files::Cap::status).value_or(QByteArray("<none>"));
    case Reader::readText:
        return files::readText(path, files::Cap::status).toUtf8();
    case Reader::readTextOrEmpty:
        return files::readTextOrEmpty(path, files::Cap::status).toUtf8();
    // The stamp is new on each call and has seen no file yet, so a file that is there counts as
    // changed and is really read.
    case Reader::readIfChanged: {
        files::Stamp seen;
        return files::readIfChanged(path, files::Cap::status, seen).value_or(QByteArray("<unchanged>"));
    }
    case Reader::sha256Of:
        return files::sha256Of(path, files::Cap::status).toLatin1();
    // Unpacks beside the archive, into its path with .unpacked added. The test looks for that same
    // name to see that a refused archive left no folder.
    case Reader::unpackZip:
        return files::unpackZip(path, path + QStringLiteral(".unpacked")).join(QLatin1Char('\n')).toUtf8();
    }
    return {};
}

// The writers report failure in two ways, a false result or a FileError; writeWith brings both to
// one bool so that a single table can drive them.
enum class Writer { replace, replaceOwnerOnly, append, writeAt, copy };

// The layer's writers; false when the write was refused or failed.
bool writeWith(Writer writer, const QString &path, const QByteArray &bytes, const QString &source)
{
    switch (writer) {
    case Writer::replace:
        return files::replace(path, bytes);
    case Writer::replaceOwnerOnly:
        // This writer has no result to return. The absence of a throw is its success, and other
        // exceptions than FileError are let through.
        try {
            files::replaceOwnerOnlyOrThrow(path, bytes);
            return true;
        } catch (const FileError &) {
            return false;
        }
    case Writer::append:
        return files::append(path, bytes);
    case Writer::writeAt:
        // Offset 0 puts the bytes over the start of the file, and the file has to exist already.
        return files::writeAt(path, 0, bytes);
    case Writer::copy:
        // Takes its content from source and ignores bytes, so a caller that compares the result
        // must put the same content in both.
        return files::copy(source, path, files::Cap::settings);
    }
    return false;
}

// The read the guard's child makes on the UI thread; `line` is the line of the call, for the parent
// to find in the child's report.
std::optional<QByteArray> readOnThisLine(const QString &path, int *line) { *line = __LINE__; return files::readIfAny(path, files::Cap::settings); }

} // namespace

// The enums travel through the test table as QVariant values, for which Qt needs their metatype.
// The macro has to stand at global scope, so it comes after the unnamed namespace closes and
// before the first column uses the type.
Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(Writer)

class TestFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every reader over every hostile shape: refused at once with the reason the shape calls for (or,
    // for the growing file, read whole within the cap), the pipe never blocking, the outside file's
    // text never read into the program's data.
    void readersRefuseHostileFiles_data()
    {
        QTest::addColumn<Reader>("reader");
        QTest::addColumn<hostile::Shape>("shape");
        QTest::addColumn<int>("reason"); // -1: the reader gives empty text instead of a failure
        const QList<Reader> capped{Reader::read,         Reader::readIfAny, Reader::readText, Reader::readTextOrEmpty,
                                   Reader::readIfChanged, Reader::sha256Of};
        for (const Reader reader : capped) {
            for (const hostile::Shape shape : hostile::allShapes()) {
                // Starts from the answer for a regular file past the cap; the links and the things
                // that are not files replace it below. For example, a pipe gives NotRegular, and a
                // growing file keeps TooBig.
                Reason reason = Reason::TooBig;
                if (shape == hostile::Shape::linkOutside || shape == hostile::Shape::linkDangling)
                    reason = Reason::Link;
                else if (shape == hostile::Shape::pipe || shape == hostile::Shape::folder)
                    reason = Reason::NotRegular;
                // The reason is stored as an int because the column also has to hold -1. For
                // readTextOrEmpty the reason worked out above is dropped whatever the shape, as
                // this reader hides a failure behind empty text.
                QTest::addRow("%s, %s", readerName(reader), hostile::nameOf(shape))
                    << reader << shape << (reader == Reader::readTextOrEmpty ? -1 : int(reason));
            }
        }
        // The unpack reads a download of up to 2 GB: the shapes past a smaller cap do not apply.
        QTest::addRow("unpackZip, a link to outside") << Reader::unpackZip << hostile::Shape::linkOutside << int(Reason::Link);
        QTest::addRow("unpackZip, a dangling link") << Reader::unpackZip << hostile::Shape::linkDangling << int(Reason::Link);
        QTest::addRow("unpackZip, a named pipe") << Reader::unpackZip << hostile::Shape::pipe << int(Reason::NotRegular);
        QTest::addRow("unpackZip, a folder") << Reader::unpackZip << hostile::Shape::folder << int(Reason::NotRegular);
        // The long line fits within the unpack's own limit, so it gets as far as being read as an
        // archive, and the refusal is BadArchive where the capped readers say TooBig.
        QTest::addRow("unpackZip, a 50 MB line") << Reader::unpackZip << hostile::Shape::hugeLine << int(Reason::BadArchive);
    }
    void readersRefuseHostileFiles()
    {
        QFETCH(Reader, reader);
        QFETCH(hostile::Shape, shape);
        QFETCH(int, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("work/status.json"));
        // The shape is planted with the cap of the same class that readWith asks for. With two
        // different caps, a file past one could still be within the other, and the expected reason
        // would be wrong.
        const qint64 cap = files::capOf(files::Cap::status);
        // Declared after dir, so it is destroyed before the folder is removed, and it lives on
        // through the read below.
        const hostile::Planted planted = hostile::plant(shape, path, cap);

        // The lambda holds copies, since it runs on another thread and could still be running
        // after the wait has given up and this function has returned.
        const LayerOutcome outcome = layerOutcome([reader, path] { return readWith(reader, path); });
        QVERIFY2(outcome.settled, "the read did not come back");
        // Stricter than the 20 s wait: a read that does come back, but after 12 s, settles and
        // still fails here.
        QVERIFY2(outcome.ms < 10000, qPrintable(QStringLiteral("the read took %1 ms").arg(outcome.ms)));
        QVERIFY(!outcome.bytes.contains("outside the folder"));
        // Two outcomes are right for a growing file, depending on how far it got before the read.
        // A refusal goes on to the checks below as TooBig; a read that was in time ends here. The
        // lower bound leaves out sha256Of, whose bytes are a 64-character digest and say nothing
        // of the file's size.
        if (shape == hostile::Shape::growing && !outcome.refused && reason != -1) {
            // Read before it grew past the cap: whole, and never more than the cap.
            QVERIFY(reader == Reader::sha256Of || outcome.bytes.size() >= cap - 1);
            QVERIFY(outcome.bytes.size() <= cap);
            return;
        }
        if (reason == -1) {
            QVERIFY(!outcome.refused);
            // Empty text stands for the refusal. The growing file is the exception, as it may have
            // been read while it was still within the cap.
            QVERIFY(outcome.bytes.isEmpty() || (shape == hostile::Shape::growing && outcome.bytes.size() <= cap));
            return;
        }
        // Must come before the next line: the macro returns from the test on failure, so the
        // optional is not dereferenced when it is empty. The message shows the first 80 bytes of
        // what was read instead.
        QVERIFY2(outcome.refused, outcome.bytes.left(80).constData());
        QCOMPARE(int(*outcome.refused), reason);
        QVERIFY(!outcome.text.isEmpty());
        if (reader == Reader::unpackZip)
            QVERIFY(!QFileInfo::exists(path + QStringLiteral(".unpacked")));
        else
            QVERIFY2(outcome.text.contains(QStringLiteral("status.json")), qPrintable(outcome.text));
    }

    // A missing file: read and readText say so, readIfAny and readIfChanged give nothing.
    void missingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("absent.json"));
        // Other stands for "nothing was thrown", so a read that wrongly succeeds fails the
        // comparison and does not dereference an empty optional.
        QCOMPARE(int(layerOutcome([path] { return files::read(path, files::Cap::status); }).refused.value_or(Reason::Other)),
                 int(Reason::Missing));
        QCOMPARE(int(layerOutcome([path] { return files::readText(path, files::Cap::status).toUtf8(); }).refused.value_or(Reason::Other)),
                 int(Reason::Missing));
        QVERIFY(!layerValue([path] { return files::readIfAny(path, files::Cap::status); }).has_value());
        // With a new stamp, a missing file is no change: nothing was seen before and nothing is
        // there now. The end of readIfChangedReadsOnlyOnAChange shows the other case, a file that
        // was seen and then went away.
        QVERIFY(!layerValue([path] {
                     files::Stamp seen;
                     return files::readIfChanged(path, files::Cap::status, seen);
                 }).has_value());
    }

    // A read again only when the size or the time changed; a file that went away reads as empty once.
    void readIfChangedReadsOnlyOnAChange()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("status.json"));
        putBytes(path, "one");
        // One stamp is carried from poll to poll, as it is the memory of what was read last. Each
        // poll waits for its worker before the next one starts, so two threads do not use it at
        // once.
        auto seen = std::make_shared<files::Stamp>();
        const auto poll = [path, seen] {
            return layerValue([path, seen] {
                return files::readIfChanged(path, files::Cap::status, *seen).value_or(QByteArray("<unchanged>"));
            });
        };
        QCOMPARE(poll(), QByteArray("one"));
        QCOMPARE(poll(), QByteArray("<unchanged>"));

        // The size goes from 3 to 5 bytes, so the change shows even if both writes fall within one
        // tick of the file's clock.
        putBytes(path, "three");
        QCOMPARE(poll(), QByteArray("three"));
        QCOMPARE(poll(), QByteArray("<unchanged>"));

        // The same size, another time.
        putBytes(path, "THREE");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Both texts have 5 bytes, so the time alone can tell them apart. It is set an hour back,
        // which makes the difference certain on a coarse clock and shows that an older time counts
        // as a change, not just a newer one.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(poll(), QByteArray("THREE"));
        QCOMPARE(poll(), QByteArray("<unchanged>"));

        QVERIFY(QFile::remove(path));
        // Empty bytes, not the mark: the loss of the file is reported as a change. The stamp then
        // remembers that the file is absent, so the next poll gives the mark.
        QCOMPARE(poll(), QByteArray());
        QCOMPARE(poll(), QByteArray("<unchanged>"));
    }

    // Each writer of the program's own files with a link in place of its file (the link's target
    // unchanged, a regular file of the new bytes in its place, or a refusal) and of its folder (refused,
    // the outside folder left empty).
    void writersNeverWriteThroughALink_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<bool>("folderLink");
        QTest::addColumn<bool>("replacesTheLink");
        const QList<std::pair<Writer, const char *>> writers{{Writer::replace, "replace"},
                                                             {Writer::replaceOwnerOnly, "replaceOwnerOnlyOrThrow"},
                                                             {Writer::append, "append"},
                                                             {Writer::writeAt, "writeAt"},
                                                             {Writer::copy, "copy"}};
        for (const auto &[writer, name] : writers) {
            // append and writeAt work on the file that is already there, so they refuse a link.
            // The other three put a new file under the name, and the link gives way to it.
            QTest::addRow("%s, a link in place of the file", name) << writer << false << (writer != Writer::append && writer != Writer::writeAt);
            // The false in the last column is not read for these rows: the test returns from its
            // folder branch before it gets there.
            QTest::addRow("%s, a link in place of the folder", name) << writer << true << false;
        }
    }
    void writersNeverWriteThroughALink()
    {
        QFETCH(Writer, writer);
        QFETCH(bool, folderLink);
        QFETCH(bool, replacesTheLink);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("work"));
        const QString path = folder + QStringLiteral("/own.json");
        const QString source = dir.filePath(QStringLiteral("source.json"));
        // The same text as the bytes passed to writeWith, so one comparison serves copy and the
        // other writers alike.
        putBytes(source, "mine");
        // A folder in one branch and a file in the other: the folder behind the planted link, or
        // the file the link points to. The checks after the write read it accordingly.
        QString outside;
        if (folderLink) {
            outside = hostile::plantFolderLink(folder);
        } else {
            hostile::plant(hostile::Shape::linkOutside, path, 0);
            outside = hostile::outsideTarget(folder);
            // Makes sure that the link is really in place; over an ordinary file the writers would
            // have nothing to refuse or replace.
            QVERIFY(QFileInfo(path).isSymLink());
        }

        const bool written = layerValue([=] { return writeWith(writer, path, "mine", source); });
        if (folderLink) {
            QVERIFY(!written);
            // An empty list covers more than own.json: a temporary file made in the outside folder
            // before the refusal would show here too.
            QCOMPARE(entriesOf(outside), QStringList());
            return;
        }
        // Checked before the result of the write, and for all five writers: whether they refused
        // or replaced the link, the target keeps its text.
        QCOMPARE(fileBytes(outside), QByteArray("outside the folder\n"));
        QCOMPARE(written, replacesTheLink);
        if (replacesTheLink) {
            QVERIFY(!QFileInfo(path).isSymLink());
            QVERIFY(QFileInfo(path).isFile());
            QCOMPARE(fileBytes(path), QByteArray("mine"));
        } else {
            // A refusal leaves the link itself where it was, so the writer may not remove it first
            // and then give up.
            QVERIFY(QFileInfo(path).isSymLink());
        }
        // No temporary file stays beside the target, neither after a replacement nor after a
        // refusal.
        QCOMPARE(entriesOf(folder), QStringList{QStringLiteral("own.json")});
    }

    // A write at an offset changes those bytes alone, and only in a file that is there.
    void writeAtChangesBytesInPlace()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("growing.wav"));
        putBytes(path, "abcdef");
        // Offset 2 is the third byte: "cd" becomes "XY", and the bytes on both sides stay.
        QVERIFY(layerValue([=] { return files::writeAt(path, 2, "XY"); }));
        QCOMPARE(fileBytes(path), QByteArray("abXYef"));
        // The write starts at the last of 6 bytes and is 2 long, so it replaces "f" with "1" and
        // adds "2": the file grows to 7 bytes.
        QVERIFY(layerValue([=] { return files::writeAt(path, 5, "12"); }));
        QCOMPARE(fileBytes(path), QByteArray("abXYe12"));
        const QString missing = dir.filePath(QStringLiteral("missing.wav"));
        QVERIFY(!layerValue([=] { return files::writeAt(missing, 0, "x"); }));
        QVERIFY(!QFileInfo::exists(missing));
    }

    // A secret is the user's alone whatever the process's umask; an ordinary write follows the umask.
    void ownerOnlyWriteIsTheUsersAlone()
    {
        QTemporaryDir dir;
        const QString secret = dir.filePath(QStringLiteral("secret.bin"));
        const QString plain = dir.filePath(QStringLiteral("plain.bin"));
        // With a umask of 0 no permission bit is taken away, so the 0600 found on the secret must
        // come from the writer itself. The mask belongs to the whole process, so it also holds on
        // the worker's thread, and it is put back after the wait, when both writes are done.
        const mode_t before = ::umask(0);
        layerValue([secret, plain] {
            files::replaceOwnerOnlyOrThrow(secret, "key");
            return files::replace(plain, "text");
        });
        ::umask(before);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(secret).constData(), &info), 0);
        // st_mode also carries the file type; the mask 0777 leaves just the nine permission bits
        // to compare.
        QCOMPARE(int(info.st_mode & 0777), 0600);
        QCOMPARE(::stat(QFile::encodeName(plain).constData(), &info), 0);
        // The full default mode 0666, which proves that the umask of 0 was in force during the
        // writes.
        QCOMPARE(int(info.st_mode & 0777), 0666);
        QCOMPARE(fileBytes(secret), QByteArray("key"));
    }

    // The copy reads its source as an outside file: a link or a pipe there is not copied.
    void copyRefusesAHostileSource_data()
    {
        QTest::addColumn<hostile::Shape>("shape");
        for (const hostile::Shape shape : {hostile::Shape::linkOutside, hostile::Shape::pipe, hostile::Shape::folder,
                                           hostile::Shape::overCap})
            QTest::newRow(hostile::nameOf(shape)) << shape;
    }
    void copyRefusesAHostileSource()
    {
        QFETCH(hostile::Shape, shape);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("work/source.json"));
        const QString target = dir.filePath(QStringLiteral("copy.json"));
        // Uses the cap of the settings class, the same that the copy is given, so that overCap is
        // over the limit that really applies.
        const hostile::Planted planted = hostile::plant(shape, source, files::capOf(files::Cap::settings));
        QVERIFY(!layerValue([source, target] { return files::copy(source, target, files::Cap::settings); }));
        // A refused source must not leave an empty or partial target behind.
        QVERIFY(!QFileInfo::exists(target));
    }

    // A tree is removed with links as links: a link in place of the root and links inside, to a file,
    // to a folder and to nothing, leave their targets intact.
    void removeTreeLeavesLinkTargets()
    {
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        putBytes(elsewhere + QStringLiteral("/kept.txt"), "kept");
        const QString rootLink = dir.filePath(QStringLiteral("rootlink"));
        QVERIFY(QFile::link(elsewhere, rootLink));
        QVERIFY(layerValue([rootLink] { return files::removeTree(rootLink); }));
        // Both checks are needed: exists() follows a link, so it is false for a link whose target
        // is gone, and isSymLink() is what shows that the link itself went.
        QVERIFY(!QFileInfo(rootLink).isSymLink() && !QFileInfo::exists(rootLink));
        QCOMPARE(fileBytes(elsewhere + QStringLiteral("/kept.txt")), QByteArray("kept"));

        const QString root = dir.filePath(QStringLiteral("tree"));
        putBytes(root + QStringLiteral("/a/b/own.txt"), "own");
        // Placed one level down, so that the removal meets a link while walking. If it followed
        // this one, it would delete kept.txt in the other folder.
        QVERIFY(QFile::link(elsewhere, root + QStringLiteral("/a/folderlink")));
        QVERIFY(QFile::link(elsewhere + QStringLiteral("/kept.txt"), root + QStringLiteral("/a/b/filelink")));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nothing")), root + QStringLiteral("/dangling")));
        QVERIFY(layerValue([root] { return files::removeTree(root); }));
        QVERIFY(!QFileInfo::exists(root));
        // The list shows that no entry was removed or added there, and the next line that the
        // content is unchanged.
        QCOMPARE(entriesOf(elsewhere), QStringList{QStringLiteral("kept.txt")});
        QCOMPARE(fileBytes(elsewhere + QStringLiteral("/kept.txt")), QByteArray("kept"));
    }

    // The one way to keep a path inside a folder.
    void insideKeepsAPathInside_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("expected"); // relative to the folder; empty: refused
        QTest::newRow("the folder itself, empty") << "" << "";
        QTest::newRow("the folder itself, a dot") << "." << "";
        QTest::newRow("the folder itself, a dot and a slash") << "./" << "";
        QTest::newRow("up") << ".." << "";
        // The sibling's name begins with the folder's own, so a bare comparison of path beginnings
        // would take root2 for a part of root.
        QTest::newRow("up and over") << "../root2/x" << "";
        QTest::newRow("down and up past the folder") << "sub/../../x" << "";
        // Refused although it would come out at root/x: a step up is not accepted even when the
        // path returns inside.
        QTest::newRow("down and up inside") << "sub/../x" << "";
        // Backslashes count as separators here, so this is the same path as sub/../../x.
        QTest::newRow("up with backslashes") << "sub\\..\\..\\x" << "";
        QTest::newRow("absolute") << "/etc/passwd" << "";
        QTest::newRow("rooted with a backslash") << "\\x" << "";
        // The colon rows are refused on each platform the test runs on, although a colon is an
        // ordinary character in a Unix file name.
        QTest::newRow("drive") << "C:/x" << "";
        QTest::newRow("drive-relative") << "C:x" << "";
        QTest::newRow("a stream") << "sub/x:hidden" << "";
        QTest::newRow("a link leading out") << "out/x" << "";
        QTest::newRow("the link leading out itself") << "out" << "";
        QTest::newRow("a dangling link") << "dangling" << "";
        // The part behind the link cannot be resolved, so there is no telling where the path would
        // lead, and it is refused.
        QTest::newRow("past a dangling link") << "dangling/x" << "";
        QTest::newRow("a file below") << "sub/x" << "sub/x";
        QTest::newRow("backslashes") << "sub\\x" << "sub/x";
        // Accepted paths come back tidied: single dots and doubled slashes are gone from the
        // result.
        QTest::newRow("dots and doubled separators") << "./sub//./x" << "sub/x";
        QTest::newRow("a link that stays inside") << "in/x" << "in/x";
        // Neither the folders nor the file have to exist, so a path can be checked before anything
        // is made.
        QTest::newRow("folders not made yet") << "new/deeper/x" << "new/deeper/x";
    }
    void insideKeepsAPathInside()
    {
        QFETCH(QString, relative);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("root"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
        // Made beside root, not in it: it is the target of the out link and the sibling with the
        // similar name.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("root2"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("root2")), root + QStringLiteral("/out")));
        QVERIFY(QFile::link(root + QStringLiteral("/sub"), root + QStringLiteral("/in")));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nothing")), root + QStringLiteral("/dangling")));
        const std::optional<QString> inside = layerValue([root, relative] { return files::inside(root, relative); });
        // The expected path is joined to root as it was passed in. So in/x comes back as
        // root/in/x, not as the root/sub/x that the link leads to: links are followed for the
        // decision, not in the result.
        QCOMPARE(inside.value_or(QStringLiteral("<refused>")),
                 expected.isEmpty() ? QStringLiteral("<refused>") : QString(root + QLatin1Char('/') + expected));
    }

    // Here a whole path is judged by where it leads, whereas files::inside builds one from a
    // relative part. The folder does not count as within itself, with or without a closing slash.
    void isWithinRefusesTheFolderAndWhatLeadsOut_data()
    {
        QTest::addColumn<QString>("path"); // relative to the test's folder
        QTest::addColumn<bool>("within");
        QTest::newRow("the folder itself") << "root" << false;
        QTest::newRow("the folder with a slash") << "root/" << false;
        QTest::newRow("a file below") << "root/sub/x" << true;
        QTest::newRow("a name that only begins like it") << "root2/x" << false;
        // Begins with root/sub but ends at the sibling, so the steps up have to be worked out
        // before the comparison.
        QTest::newRow("down and up out") << "root/sub/../../root2" << false;
        QTest::newRow("through a link leading out") << "root/out/x" << false;
        QTest::newRow("through a link that stays inside") << "root/in/x" << true;
        QTest::newRow("the parent") << "." << false;
    }
    void isWithinRefusesTheFolderAndWhatLeadsOut()
    {
        QFETCH(QString, path);
        QFETCH(bool, within);
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("root"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("root2"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("root2")), root + QStringLiteral("/out")));
        QVERIFY(QFile::link(root + QStringLiteral("/sub"), root + QStringLiteral("/in")));
        // Joined as plain text with no tidying, so that the dots and the closing slash reach
        // isWithin just as the row has them.
        const QString full = dir.path() + QLatin1Char('/') + path;
        QCOMPARE(layerValue([full, root] { return files::isWithin(full, root); }), within);
    }

    // A name of 300 Cyrillic letters (600 bytes): its temporary name stays within one name's 255
    // bytes, and the write of the name cut to 255 bytes goes through.
    void longCyrillicNames()
    {
        QTemporaryDir dir;
        const QString longName = QString(300, QChar(0x044F));
        const QString temporary = files::temporaryNameFor(dir.filePath(longName));
        QVERIFY(QFileInfo(temporary).fileName().toUtf8().size() <= 255);
        // The temporary file has its place in the target's own folder, not in a system-wide one;
        // shortening the name must not change that.
        QCOMPARE(QFileInfo(temporary).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        // One byte is left below 255, so a temporary name made by adding a longer suffix to the
        // whole name would not fit: the name has to be shortened for it, while the final name
        // stays whole.
        const QString cut = QString(127, QChar(0x044F)); // 254 bytes
        const QString path = dir.filePath(cut);
        QVERIFY(layerValue([path] { return files::replace(path, "ok"); }));
        QCOMPARE(fileBytes(path), QByteArray("ok"));
        // One entry, with its full name: the temporary file is gone, and its shortened name did
        // not become the final one.
        QCOMPARE(entriesOf(dir.path()), QStringList{cut});
    }

    void sameDigestIgnoresLetterCase_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("same case") << "ab12ef" << "ab12ef" << true;
        QTest::newRow("upper and lower") << "AB12EF" << "ab12ef" << true;
        QTest::newRow("mixed") << "aB12eF" << "Ab12Ef" << true;
        QTest::newRow("another digit") << "ab12ef" << "ab13ef" << false;
        QTest::newRow("one shorter") << "ab12ef" << "ab12e" << false;
        QTest::newRow("a blank more") << "ab12ef" << "ab12ef " << false;
        // Two missing digests do not match. Otherwise a file whose expected and computed digests
        // were both absent would pass as verified.
        QTest::newRow("both empty") << "" << "" << false;
        QTest::newRow("one empty") << "ab12ef" << "" << false;
    }
    void sameDigestIgnoresLetterCase()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(sameDigest(a, b), same);
        // The order of the arguments must not matter, so each row is checked both ways.
        QCOMPARE(sameDigest(b, a), same);
    }

    // The guard: a file read on the UI thread stops the program at its call site, naming it; inside an
    // allowance the same read goes through.
    void readOnTheUiThreadStopsTheProgram_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("plain") << "plain";
        QTest::newRow("allowed") << "allowed";
    }
    void readOnTheUiThreadStopsTheProgram()
    {
        QFETCH(QString, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        // The two braces are also what the allowed child must print back, which shows that it read
        // this very file.
        putBytes(path, "{}");
        // The line of the read, learnt from the same read made where it belongs.
        const int line = layerValue([path] {
            int at = 0;
            (void)readOnThisLine(path, &at);
            return at;
        });
        // The stop ends the whole process, so the read is made in a second run of this same
        // program and judged by its exit and its output.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TRELK_UI_THREAD_CHECKS"), QStringLiteral("1"));
        // This variable is what keeps childReadsOnTheUiThread from skipping itself, and its value
        // picks the branch taken there.
        environment.insert(QStringLiteral("TRELK_FILES_CHILD"), mode);
        environment.insert(QStringLiteral("TRELK_FILES_CHILD_PATH"), path);
        child.setProcessEnvironment(environment);
        // The slot's name as an argument makes Qt Test run that one slot; without it, the child
        // would run the whole suite.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childReadsOnTheUiThread")});
        QVERIFY(testenv::waitFor([&] { return child.state() == QProcess::NotRunning; }, 60000));
        const QString errors = QString::fromUtf8(child.readAllStandardError());
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        if (mode == QStringLiteral("plain")) {
            // Either way of stopping counts, an end by a signal or an exit code other than 0.
            QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
            // The place reported must be the caller's line in this file, not one inside the layer.
            // That is why readOnThisLine keeps its read and its __LINE__ on one line; split over
            // two, the numbers would differ.
            QVERIFY2(errors.contains(QStringLiteral("test_files.cpp:%1:").arg(line)), qPrintable(errors));
            QVERIFY2(errors.contains(QStringLiteral("on the UI thread")), qPrintable(errors));
            // The child prints this after its read returned, so its absence shows that the stop
            // came before any bytes were handed over.
            QVERIFY(!output.contains(QStringLiteral("read went through")));
        } else {
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
            QVERIFY2(output.contains(QStringLiteral("read went through: {}")), qPrintable(output + errors));
            QVERIFY(!errors.contains(QStringLiteral("on the UI thread")));
        }
    }

    // The child side of readOnTheUiThreadStopsTheProgram; skipped in an ordinary run.
    void childReadsOnTheUiThread()
    {
        const QString mode = qEnvironmentVariable("TRELK_FILES_CHILD");
        // The variable is set for the child process alone, so in an ordinary run the mode is
        // empty.
        if (mode.isEmpty())
            QSKIP("runs only as a child of readOnTheUiThreadStopsTheProgram");
        const QString path = qEnvironmentVariable("TRELK_FILES_CHILD_PATH");
        int line = 0;
        std::optional<QByteArray> bytes;
        if (mode == QStringLiteral("allowed")) {
            // The allowance is an object with a scope, so the read has to be made inside these
            // braces.
            UiThreadAllowance allow("the guard's own test");
            bytes = readOnThisLine(path, &line);
        } else {
            bytes = readOnThisLine(path, &line);
        }
        // The parent looks for this text, so the two wordings must be changed together.
        std::printf("read went through: %s\n", bytes.value_or("<none>").constData());
        // Output to a pipe is held in a buffer; flushing hands the line to the parent now,
        // whatever happens later in the run.
        std::fflush(stdout);
    }
};

TRELK_TEST_MAIN(TestFiles)
#include "test_files.moc"
