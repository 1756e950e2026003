#include "services/coding_chats/work_folder_paths.h"

#include "core/app_error.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/endpoint_forms.h"
#include "core/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

[[noreturn]] void refuse(const QString &relative)
{
    throw ApiError(0, QStringLiteral("Платформа указала путь вне рабочей папки: %1").arg(relative));
}

bool strictlyWithin(const QString &canonicalPath, const QString &canonicalRoot)
{
    const QString prefix = canonicalRoot.endsWith(QLatin1Char('/')) ? canonicalRoot : canonicalRoot + QLatin1Char('/');
    return canonicalPath.startsWith(prefix) && canonicalPath.size() > prefix.size();
}

} // namespace

namespace WorkFolderPaths {

QString inside(const QString &folder, const QString &relative)
{
    // By its letters first (no "..", no root, no drive or stream), then against the links on the way.
    EndpointForms::_insideFolder(relative);
    const std::optional<QString> place = files::inside(folder, relative);
    if (!place)
        refuse(relative);
    return QDir::toNativeSeparators(*place);
}

QString prepareOutput(const QString &folder, const QString &relative)
{
    const QString file = inside(folder, relative);
    const files::Kind kind = files::kindOf(file);
    if (kind == files::Kind::File || kind == files::Kind::Link) {
        if (!QFile::remove(file))
            throw FileError(QStringLiteral("Не удалось удалить прежний файл: %1").arg(file));
    }
    const QString parent = QFileInfo(QDir::fromNativeSeparators(file)).absolutePath();
    if (!QDir().mkpath(parent))
        throw FileError::notWritten(file);
    return file;
}

std::optional<QByteArray> read(const QString &folder, const QString &file, qint64 limit)
{
    const QString path = QDir::fromNativeSeparators(file);
    if (folder.isEmpty() || !QFileInfo(path).isFile() || !strictlyWithin(files::canonical(path), files::canonical(folder)))
        return std::nullopt;
    QFile reading(path);
    if (reading.size() > limit || !reading.open(QIODevice::ReadOnly))
        return std::nullopt;
    return reading.read(limit);
}

} // namespace WorkFolderPaths
