#include "core/app_error.h"
#include "core/files.h"
#include "core/files_detail.h"
#include "core/files_zip.h"
#include "core/ui_thread.h"
#include "core/zip_codec.h"
#include "platform/lazy_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <numeric>

// The unpack reads the archive's own directory before QuaZip (core/zip_codec.h) does: QuaZip gives the
// central names only, and trusts the declared sizes and offsets that a crafted archive uses to hide
// entries, to overlap them (one packed stream unpacked many times) or to show another name to another
// reader.
namespace files {

namespace {

constexpr quint32 zipUnixTypeMask = 0170000;
constexpr quint32 zipUnixFile = 0100000;
constexpr quint32 zipUnixFolder = 0040000;
constexpr quint32 zipWindowsReparsePoint = 0x400;
constexpr quint32 zipEndSignature = 0x06054b50;
constexpr quint32 zipEnd64Signature = 0x06064b50;
constexpr quint32 zipEnd64LocatorSignature = 0x07064b50;
constexpr quint32 zipCentralSignature = 0x02014b50;
constexpr quint32 zipLocalSignature = 0x04034b50;
constexpr qint64 zipEndSize = 22;
constexpr qint64 zipLocalSize = 30;
constexpr qint64 zipCentralSize = 46;
// Beyond this a directory is no program's: refused before it is read.
constexpr qint64 zipDirectoryCap = qint64(64) << 20;
// A small archive may unpack to this much whatever its ratio (a file of zeros packs very well).
constexpr qint64 zipRatioFloor = qint64(1) << 20;

FileError zipRefusal(const QString &text) { return FileError(text, FileError::Reason::BadArchive); }
FileError zipBroken() { return zipRefusal(QStringLiteral("архив не распаковался")); }
FileError zipTooBig() { return zipRefusal(QStringLiteral("архив слишком большой")); }
FileError zipOutside(const QString &name) { return zipRefusal(QStringLiteral("в архиве файл вне папки программы: ") + name); }

// One entry as the archive's central directory and its local header give it.
struct ZipRecord {
    QByteArray rawName;
    quint16 madeBy = 0;
    quint32 crc = 0;
    quint32 externalAttr = 0;
    quint64 packed = 0;
    quint64 unpacked = 0;
    quint64 localOffset = 0;
    quint64 dataEnd = 0;
};

quint64 zipLe(const QByteArray &bytes, qsizetype at, int size)
{
    if (at < 0 || at + size > bytes.size())
        throw zipBroken();
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

QByteArray zipReadAt(QFile &file, quint64 offset, qint64 length)
{
    if (offset > quint64(file.size()) || length > file.size() - qint64(offset) || !file.seek(qint64(offset)))
        throw zipBroken();
    QByteArray bytes = file.read(length);
    if (bytes.size() != length)
        throw zipBroken();
    return bytes;
}

// The end record's count, size and offset of the central directory, and where the record starts.
struct ZipEnd {
    quint64 entries = 0;
    quint64 directorySize = 0;
    quint64 directoryOffset = 0;
    quint64 recordOffset = 0;
};

ZipEnd zipFindEnd(QFile &file)
{
    const qint64 size = file.size();
    if (size < zipEndSize)
        throw zipBroken();
    const qint64 tailStart = std::max<qint64>(0, size - zipEndSize - 0xFFFF);
    const QByteArray tail = zipReadAt(file, quint64(tailStart), size - tailStart);
    // The record whose comment runs exactly to the end of the file: a signature inside a comment is not it.
    for (qsizetype at = tail.size() - zipEndSize; at >= 0; --at) {
        if (zipLe(tail, at, 4) != zipEndSignature || at + zipEndSize + qsizetype(zipLe(tail, at + 20, 2)) != tail.size())
            continue;
        if (zipLe(tail, at + 4, 2) != 0 || zipLe(tail, at + 6, 2) != 0)
            throw zipBroken(); // an archive in several parts
        ZipEnd end{zipLe(tail, at + 10, 2), zipLe(tail, at + 12, 4), zipLe(tail, at + 16, 4), quint64(tailStart + at)};
        if (end.entries != 0xFFFF && end.directorySize != 0xFFFFFFFF && end.directoryOffset != 0xFFFFFFFF)
            return end;
        if (end.recordOffset < 20)
            throw zipBroken();
        const QByteArray locator = zipReadAt(file, end.recordOffset - 20, 20);
        if (zipLe(locator, 0, 4) != zipEnd64LocatorSignature)
            throw zipBroken();
        const quint64 record64 = zipLe(locator, 8, 8);
        const QByteArray end64 = zipReadAt(file, record64, 56);
        if (zipLe(end64, 0, 4) != zipEnd64Signature)
            throw zipBroken();
        return ZipEnd{zipLe(end64, 32, 8), zipLe(end64, 40, 8), zipLe(end64, 48, 8), record64};
    }
    throw zipBroken();
}

// The central directory's entries, each checked against its local header: the same name, and data
// that neither overlap another entry's nor reach into the directory.
QList<ZipRecord> zipRecords(QFile &file, const UnpackLimits &limits)
{
    const ZipEnd end = zipFindEnd(file);
    if (end.entries > quint64(limits.entries))
        throw zipTooBig();
    // Bytes before the first entry or between the directory and its end record hide what another
    // reader would see.
    if (end.directoryOffset > end.recordOffset || end.recordOffset - end.directoryOffset != end.directorySize)
        throw zipBroken();
    if (end.directorySize > quint64(zipDirectoryCap))
        throw zipTooBig();
    const QByteArray directory = zipReadAt(file, end.directoryOffset, qint64(end.directorySize));

    QList<ZipRecord> records;
    records.reserve(qsizetype(end.entries));
    qsizetype at = 0;
    for (quint64 i = 0; i < end.entries; ++i) {
        if (zipLe(directory, at, 4) != zipCentralSignature)
            throw zipBroken();
        ZipRecord record;
        record.madeBy = quint16(zipLe(directory, at + 4, 2));
        record.crc = quint32(zipLe(directory, at + 16, 4));
        record.packed = zipLe(directory, at + 20, 4);
        record.unpacked = zipLe(directory, at + 24, 4);
        const qsizetype nameLength = qsizetype(zipLe(directory, at + 28, 2));
        const qsizetype extraLength = qsizetype(zipLe(directory, at + 30, 2));
        const qsizetype commentLength = qsizetype(zipLe(directory, at + 32, 2));
        record.externalAttr = quint32(zipLe(directory, at + 38, 4));
        record.localOffset = zipLe(directory, at + 42, 4);
        if (at + zipCentralSize + nameLength + extraLength > directory.size())
            throw zipBroken();
        record.rawName = directory.mid(at + zipCentralSize, nameLength);
        // The 64-bit sizes and offset, for those the record marks as not fitting in 32 bits.
        for (qsizetype extra = at + zipCentralSize + nameLength, extraEnd = extra + extraLength; extra + 4 <= extraEnd;) {
            const quint64 id = zipLe(directory, extra, 2);
            const qsizetype size = qsizetype(zipLe(directory, extra + 2, 2));
            if (extra + 4 + size > extraEnd)
                throw zipBroken();
            if (id == 1) {
                qsizetype field = extra + 4;
                for (quint64 *value : {&record.unpacked, &record.packed, &record.localOffset}) {
                    if (*value != 0xFFFFFFFF)
                        continue;
                    if (field + 8 > extra + 4 + size)
                        throw zipBroken();
                    *value = zipLe(directory, field, 8);
                    field += 8;
                }
            }
            extra += 4 + size;
        }
        at += zipCentralSize + nameLength + extraLength + commentLength;
        records << record;
    }
    if (at != directory.size())
        throw zipBroken();

    for (ZipRecord &record : records) {
        const QByteArray local = zipReadAt(file, record.localOffset, zipLocalSize);
        if (zipLe(local, 0, 4) != zipLocalSignature)
            throw zipBroken();
        const qint64 nameLength = qint64(zipLe(local, 26, 2));
        const qint64 extraLength = qint64(zipLe(local, 28, 2));
        if (zipReadAt(file, record.localOffset + zipLocalSize, nameLength) != record.rawName)
            throw zipRefusal(QStringLiteral("в архиве имя файла в записи не совпадает с оглавлением: ")
                             + QString::fromUtf8(record.rawName));
        record.dataEnd = record.localOffset + quint64(zipLocalSize + nameLength + extraLength) + record.packed;
        if (record.dataEnd < record.localOffset || record.dataEnd > end.directoryOffset)
            throw zipBroken();
    }
    QList<qsizetype> order(records.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return records[a].localOffset < records[b].localOffset; });
    for (qsizetype i = 1; i < order.size(); ++i) {
        if (records[order[i - 1]].dataEnd > records[order[i]].localOffset)
            throw zipRefusal(QStringLiteral("в архиве файлы накладываются друг на друга: ")
                             + QString::fromUtf8(records[order[i]].rawName));
    }
    return records;
}

// Absolute names, drive forms and ".." lead out of the target folder.
bool zipLeavesTheFolder(const QString &name, const QStringList &segments)
{
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return true;
    if (name.size() > 1 && name.at(1) == QLatin1Char(':'))
        return true;
    return segments.contains(QStringLiteral(".."));
}

bool zipIsDeviceName(QString segment)
{
    static const QStringList devices = [] {
        QStringList names{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL"),
                          QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
        for (const QString &port : {QStringLiteral("COM"), QStringLiteral("LPT")}) {
            for (char digit = '0'; digit <= '9'; ++digit)
                names << port + QLatin1Char(digit);
            for (const char16_t superscript : {u'\u00B9', u'\u00B2', u'\u00B3'})
                names << port + QChar(superscript);
        }
        return names;
    }();
    // Windows takes "nul.txt" and "nul .txt" for the device as well.
    const qsizetype dot = segment.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        segment.truncate(dot);
    while (segment.endsWith(QLatin1Char(' ')))
        segment.chop(1);
    return devices.contains(segment, Qt::CaseInsensitive);
}

// A segment that Windows would refuse, or would store under another name: the program is a Windows
// program, so an archive holds only names that survive there, whatever unpacks it.
bool zipIsWindowsName(const QString &segment)
{
    if (segment.isEmpty() || segment.endsWith(QLatin1Char('.')) || segment.endsWith(QLatin1Char(' ')))
        return false;
    for (const QChar c : segment) {
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"|?*").contains(c))
            return false;
    }
    return !zipIsDeviceName(segment);
}

// Links and special files could point or write anywhere; only files and folders are unpacked.
bool zipIsPlainEntry(const ZipRecord &record)
{
    const quint32 unixType = (record.externalAttr >> 16) & zipUnixTypeMask;
    if (unixType != 0 && unixType != zipUnixFile && unixType != zipUnixFolder)
        return false;
    const int host = record.madeBy >> 8;
    const bool madeOnWindows = host == 0 || host == 10;
    return !(madeOnWindows && (record.externalAttr & zipWindowsReparsePoint));
}

// What one entry becomes: a folder or a file at a path relative to the target.
struct ZipPlan {
    QString path;
    bool folder = false;
    bool skipped = false;
    QFileDevice::Permissions permissions;
};

// The entries' names, checked all before the first byte is written.
QList<ZipPlan> zipPlan(ZipReader &zip, const QList<ZipRecord> &records, bool skipUnsafe)
{
    if (zip.count() != records.size())
        throw zipBroken();
    QList<ZipPlan> plan;
    // Case-folded path -> the spelling first seen and whether it is a folder.
    QHash<QString, std::pair<QString, bool>> seen;
    qsizetype index = 0;
    for (bool more = zip.first(); more; more = zip.next(), ++index) {
        ZipEntryInfo info;
        if (index >= records.size() || !zip.current(info))
            throw zipBroken();
        const ZipRecord &record = records[index];
        if (info.packed != record.packed || info.unpacked != record.unpacked || info.crc != record.crc)
            throw zipBroken();

        const QString name = info.name;
        QString path = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const bool folder = path.endsWith(QLatin1Char('/'));
        if (folder)
            path.chop(1);
        const QStringList segments = path.split(QLatin1Char('/'));
        const bool outside = zipLeavesTheFolder(name, segments) || !zipIsPlainEntry(record);
        const bool badName = !std::all_of(segments.begin(), segments.end(), zipIsWindowsName);
        if (skipUnsafe && (outside || badName)) {
            plan << ZipPlan{path, folder, true, {}};
            continue;
        }
        if (outside)
            throw zipOutside(name);
        if (badName)
            throw zipRefusal(QStringLiteral("в архиве недопустимое имя файла: ") + name);

        // Every folder on the way and the entry itself: one spelling and one kind per folded name,
        // since Windows stores names that differ only in case as one.
        QString prefix;
        bool again = false;
        for (qsizetype i = 0; i < segments.size() && !again; ++i) {
            prefix += (i ? QStringLiteral("/") : QString()) + segments[i];
            const bool isFolder = i < segments.size() - 1 || folder;
            const QString key = prefix.toCaseFolded();
            const auto it = seen.constFind(key);
            if (it == seen.constEnd()) {
                seen.insert(key, {prefix, isFolder});
                continue;
            }
            // A folder may be named again in the same spelling; a file only once.
            if (it->first == prefix && it->second && isFolder)
                continue;
            if (!skipUnsafe)
                throw zipRefusal(QStringLiteral("в архиве два файла с одним именем: ") + name);
            again = true;
        }
        plan << ZipPlan{path, folder, again, info.permissions};
    }
    if (index != records.size())
        throw zipBroken();
    return plan;
}

// What the unpack made, removed again when it fails.
class ZipMade {
public:
    ~ZipMade()
    {
        if (_kept)
            return;
        for (auto it = _files.crbegin(); it != _files.crend(); ++it)
            (void)files::remove(*it);
        for (auto it = _folders.crbegin(); it != _folders.crend(); ++it)
            (void)QDir().rmdir(*it);
    }
    void file(const QString &path) { _files << path; }
    void folder(const QString &path) { _folders << path; }
    void keep() { _kept = true; }

    // The folder and those above it up to `root`, made where missing; a link on the way is refused.
    void folders(const QString &root, const QString &relative)
    {
        QString place = root;
        for (const QString &segment : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            place += QLatin1Char('/') + segment;
            switch (files::kindOf(place)) {
            case Kind::Dir:
                continue;
            case Kind::Missing:
                if (!QDir().mkdir(place))
                    throw FileError::notWritten(QDir::toNativeSeparators(place));
                folder(place);
                continue;
            case Kind::Link:
                throw FileError::link(place);
            default:
                throw FileError::notWritten(QDir::toNativeSeparators(place));
            }
        }
    }

private:
    QStringList _files;
    QStringList _folders;
    bool _kept = false;
};

// Streams the current entry into `path` through a temporary name beside it, counting what it writes.
void zipWriteEntry(ZipReader &source, const ZipRecord &record, const ZipPlan &entry, const QString &path, qint64 &total,
                   qint64 totalBound, ZipMade &made)
{
    if (!source.open())
        throw zipBroken();
    const QString temporary = temporaryNameFor(path);
    QFile out(temporary);
    // NewOnly: a name that exists already, a link planted there among them, is never opened.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw FileError::notWritten(QDir::toNativeSeparators(path));
    made.file(temporary);
    if (entry.permissions)
        (void)out.setPermissions(entry.permissions | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    quint64 written = 0;
    for (qint64 got; (got = source.read(buffer.data(), buffer.size())) != 0;) {
        if (got < 0)
            throw zipBroken();
        // The declared size may lie: what is written counts, an entry never past its own size.
        written += quint64(got);
        total += got;
        if (written > record.unpacked)
            throw zipBroken();
        if (total > totalBound)
            throw zipTooBig();
        if (out.write(buffer.constData(), got) != got)
            throw FileError::notWritten(QDir::toNativeSeparators(path));
    }
    if (!source.close() || written != record.unpacked)
        throw zipBroken();
    if (!out.flush())
        throw FileError::notWritten(QDir::toNativeSeparators(path));
    out.close();
    if (!files::rename(temporary, path))
        throw FileError::notWritten(QDir::toNativeSeparators(path));
    made.file(path);
}

} // namespace

// QuaZip loads with the first archive, not with the module.
const ZipCodec &zipCodec()
{
    requireOffUiThread("the archive library's load");
    static LazyLibrary library(QStringLiteral("app_zip"), QStringLiteral("библиотеку архивов"));
    const LazyLibrary::Entry entry = library.resolve(zipCodecEntryName);
    if (!entry.function)
        throw FileError(entry.failure);
    return *reinterpret_cast<ZipCodecEntry>(entry.function)();
}

namespace {

QStringList unpackZipWith(const QString &archive, const QString &target, const UnpackLimits &limits, bool skipUnsafe, Here here)
{
    requireOffUiThread("an archive's unpacking", here);
    QFile file;
    detail::openForReading(file, archive, capOf(Cap::archive));
    const QList<ZipRecord> records = zipRecords(file, limits);

    // The bounds on what the archive says it holds, before anything is written; the same bounds hold
    // the bytes actually written.
    const qint64 ratioBound = std::max(zipRatioFloor, file.size() * qint64(std::max(1, limits.ratio)));
    const qint64 totalBound = std::min(limits.totalBytes, ratioBound);
    quint64 declared = 0;
    for (const ZipRecord &record : records) {
        declared += record.unpacked;
        if (record.unpacked > quint64(totalBound) || declared > quint64(totalBound))
            throw zipTooBig();
    }

    const std::unique_ptr<ZipReader> reader = zipCodec().reader(&file);
    if (!reader)
        throw zipBroken();
    ZipReader &zip = *reader;
    const QList<ZipPlan> plan = zipPlan(zip, records, skipUnsafe);

    const QString root = QDir::cleanPath(QDir::fromNativeSeparators(QFileInfo(target).absoluteFilePath()));
    ZipMade made;
    switch (files::kindOf(root)) {
    case Kind::Missing: {
        // Each folder made on the way is the unpack's own, and goes again with the rest.
        QString existing = root;
        while (files::kindOf(existing) == Kind::Missing && QFileInfo(existing).absolutePath() != existing)
            existing = QFileInfo(existing).absolutePath();
        made.folders(existing, root.mid(existing.size()));
        break;
    }
    case Kind::Dir:
        break;
    case Kind::Link:
        throw FileError::link(root);
    default:
        throw FileError::notWritten(QDir::toNativeSeparators(root));
    }

    QStringList unpacked;
    qint64 total = 0;
    qsizetype index = 0;
    for (bool more = zip.first(); more; more = zip.next(), ++index) {
        const ZipPlan &entry = plan[index];
        if (entry.skipped)
            continue;
        if (entry.folder) {
            made.folders(root, entry.path);
            continue;
        }
        const qsizetype cut = entry.path.lastIndexOf(QLatin1Char('/'));
        if (cut > 0)
            made.folders(root, entry.path.left(cut));
        // Every folder on the way was checked or made here, never a link: the path stays inside.
        const std::optional<QString> path = files::inside(root, entry.path);
        if (!path)
            throw zipOutside(entry.path);
        zipWriteEntry(zip, records[index], entry, *path, total, totalBound, made);
        unpacked << entry.path;
    }
    if (!zip.ok())
        throw zipBroken();
    made.keep();
    return unpacked;
}

} // namespace

QStringList unpackZip(const QString &archive, const QString &target, UnpackLimits limits, Here here)
{
    return unpackZipWith(archive, target, limits, false, here);
}

QStringList unpackZipSkippingUnsafe(const QString &archive, const QString &target, UnpackLimits limits, Here here)
{
    return unpackZipWith(archive, target, limits, true, here);
}

} // namespace files
