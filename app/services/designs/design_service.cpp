#include "services/designs/design_service.h"

#include "core/app_error.h"
#include "core/files.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QDir>
#include <QUuid>

#include <algorithm>

namespace {

constexpr quint32 zipRegularFile0644 = 0100644;

// The files below the folder as paths relative to it, links and dotted parts left out.
void collectLayoutFiles(const QString &folder, const QString &relative, QStringList &files)
{
    bool listed = false;
    QStringList names = files::list(relative.isEmpty() ? folder : folder + QLatin1Char('/') + relative, &listed);
    std::sort(names.begin(), names.end());
    for (const QString &name : std::as_const(names)) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        switch (files::kindOf(folder + QLatin1Char('/') + path)) {
        case files::Kind::Dir:
            collectLayoutFiles(folder, path, files);
            break;
        case files::Kind::File:
            files.append(path);
            break;
        default:
            break;
        }
    }
}

} // namespace

QByteArray DesignService::zipFolder(const QString &folder)
{
    const QString root = QDir::fromNativeSeparators(folder);
    QStringList files;
    collectLayoutFiles(root, QString(), files);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    zip.setOsCode(3); // Unix, so the mode in the upper attribute bits is read as such
    if (!zip.open(QuaZip::mdCreate))
        throw AppError(QStringLiteral("Не удалось собрать архив макета"));
    for (const QString &path : std::as_const(files)) {
        // An agent wrote the layout: each file is read without following a link and up to its cap.
        const QByteArray content = files::read(root + QLatin1Char('/') + path, files::Cap::document);
        QuaZipNewInfo info(path);
        info.externalAttr = zipRegularFile0644 << 16;
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::WriteOnly, info))
            throw AppError(QStringLiteral("Не удалось собрать архив макета"));
        if (entry.write(content) != content.size())
            throw AppError(QStringLiteral("Не удалось собрать архив макета"));
        entry.close();
    }
    zip.close();
    if (zip.getZipError() != 0)
        throw AppError(QStringLiteral("Не удалось собрать архив макета"));
    return bytes;
}

QString DesignService::uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }
