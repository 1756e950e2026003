#include "services/shell/update_archive.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace update_archive {
namespace {

constexpr quint32 kUnixTypeMask = 0170000;
constexpr quint32 kUnixFile = 0100000;
constexpr quint32 kUnixFolder = 0040000;
constexpr quint32 kWindowsReparsePoint = 0x400;

QString outside(const QString &name) { return QStringLiteral("в архиве файл вне папки программы: ") + name; }

// Absolute names, drive forms and ".." lead out of the target folder.
bool leavesTheFolder(const QString &name, const QStringList &segments)
{
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return true;
    if (name.size() > 1 && name.at(1) == QLatin1Char(':'))
        return true;
    return segments.contains(QStringLiteral(".."));
}

bool isDeviceName(QString segment)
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

// A segment that Windows would refuse, or would store under another name: the program is a
// Windows program, so its archive holds only names that survive there, whatever unpacks it.
bool isWindowsName(const QString &segment)
{
    if (segment.isEmpty() || segment.endsWith(QLatin1Char('.')) || segment.endsWith(QLatin1Char(' ')))
        return false;
    for (const QChar c : segment) {
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"|?*").contains(c))
            return false;
    }
    return !isDeviceName(segment);
}

// Links and special files could point or write anywhere; only files and folders are unpacked.
bool isPlainEntry(const QuaZipFileInfo64 &info)
{
    const quint32 unixType = (info.externalAttr >> 16) & kUnixTypeMask;
    if (unixType != 0 && unixType != kUnixFile && unixType != kUnixFolder)
        return false;
    const bool madeOnWindows = (info.versionCreated >> 8) == 0 || (info.versionCreated >> 8) == 10;
    return !(madeOnWindows && (info.externalAttr & kWindowsReparsePoint));
}

// Checks every entry before the first byte is written. Returns the error text, empty when the
// archive may be unpacked.
QString checkEntries(QuaZip &zip)
{
    // Case-folded path -> the spelling first seen and whether it is a folder.
    QHash<QString, std::pair<QString, bool>> seen;
    int entries = 0;
    quint64 total = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return QStringLiteral("архив не распаковался");
        if (++entries > kMaxEntries || info.uncompressedSize > kMaxUnpackedBytes - total)
            return QStringLiteral("архив слишком большой");
        total += info.uncompressedSize;

        const QString name = info.name;
        QString path = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const bool folder = path.endsWith(QLatin1Char('/'));
        if (folder)
            path.chop(1);
        const QStringList segments = path.split(QLatin1Char('/'));
        if (leavesTheFolder(name, segments) || !isPlainEntry(info))
            return outside(name);
        if (!std::all_of(segments.begin(), segments.end(), isWindowsName))
            return QStringLiteral("в архиве недопустимое имя файла: ") + name;

        // Every folder on the way and the entry itself: one spelling and one kind per folded name,
        // since Windows stores names that differ only in case as one.
        QString prefix;
        for (qsizetype i = 0; i < segments.size(); ++i) {
            prefix += (i ? QStringLiteral("/") : QString()) + segments[i];
            const bool last = i == segments.size() - 1;
            const bool isFolder = !last || folder;
            const QString key = prefix.toCaseFolded();
            const auto it = seen.constFind(key);
            if (it == seen.constEnd()) {
                seen.insert(key, {prefix, isFolder});
                continue;
            }
            // A folder may be named again in the same spelling; a file only once.
            const bool sameFolder = it->first == prefix && it->second && isFolder;
            if (!sameFolder)
                return QStringLiteral("в архиве два файла с одним именем: ") + name;
        }
    }
    return {};
}

} // namespace

QString unpack(const QString &archive, const QString &target)
{
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return QStringLiteral("архив не распаковался");
    if (const QString refused = checkEntries(zip); !refused.isEmpty())
        return refused;

    const QDir root(target);
    const QString rootPath = QDir::cleanPath(root.absolutePath()) + QLatin1Char('/');
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        zip.getCurrentFileInfo(&info);
        const QString name = QString(info.name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString path = QDir::cleanPath(root.absoluteFilePath(name));
        if (!QString(path + QLatin1Char('/')).startsWith(rootPath))
            return outside(info.name);
        if (name.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(path))
                return QStringLiteral("не удалось создать папку ") + QDir::toNativeSeparators(path);
            continue;
        }
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return QStringLiteral("не удалось создать папку ") + QDir::toNativeSeparators(QFileInfo(path).absolutePath());
        QuaZipFile source(&zip);
        QFile out(path);
        if (!source.open(QIODevice::ReadOnly))
            return QStringLiteral("архив не распаковался");
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("не удалось записать ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + out.errorString();
        // An entry never writes more than its header declared.
        quint64 written = 0;
        char buffer[1 << 16];
        for (qint64 read; (read = source.read(buffer, sizeof buffer)) > 0;) {
            written += quint64(read);
            if (written > info.uncompressedSize)
                return QStringLiteral("архив не распаковался");
            if (out.write(buffer, read) != read)
                return QStringLiteral("не удалось записать ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + out.errorString();
        }
        source.close();
        if (source.getZipError() != UNZ_OK)
            return QStringLiteral("архив не распаковался");
        const QFileDevice::Permissions permissions = info.getPermissions();
        if (permissions)
            out.setPermissions(permissions | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    }
    return {};
}

QString sha256(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&in))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace update_archive
