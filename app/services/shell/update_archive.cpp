#include "services/shell/update_archive.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace update_archive {
namespace {

constexpr quint32 kUnixTypeMask = 0170000;
constexpr quint32 kUnixLink = 0120000;

bool isSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    if (name.size() > 1 && name.at(1) == QLatin1Char(':'))
        return false;
    const QStringList segments = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return std::none_of(segments.begin(), segments.end(), [](const QString &segment) { return segment == QLatin1String(".."); });
}

bool isLink(const QuaZipFileInfo64 &info)
{
    // Made on a Unix system (high byte 3): the mode lives in the upper half of the external attributes.
    return (info.versionCreated >> 8) == 3 && ((info.externalAttr >> 16) & kUnixTypeMask) == kUnixLink;
}

} // namespace

QString unpack(const QString &archive, const QString &target)
{
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return QStringLiteral("архив не распаковался");

    // Every entry is checked before the first byte is written.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return QStringLiteral("архив не распаковался");
        if (!isSafeEntryName(info.name) || isLink(info))
            return QStringLiteral("в архиве файл вне папки программы: ") + info.name;
    }

    const QDir root(target);
    const QString rootPath = QDir::cleanPath(root.absolutePath()) + QLatin1Char('/');
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        zip.getCurrentFileInfo(&info);
        const QString name = QString(info.name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString path = QDir::cleanPath(root.absoluteFilePath(name));
        if (!QString(path + QLatin1Char('/')).startsWith(rootPath))
            return QStringLiteral("в архиве файл вне папки программы: ") + info.name;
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
        char buffer[1 << 16];
        for (qint64 read; (read = source.read(buffer, sizeof buffer)) > 0;) {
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
