#include "services/coding_chats/work_folder_paths.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files_under.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/endpoint_forms.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

[[noreturn]] void refuse(const QString &relative)
{
    throw ApiError(0, QStringLiteral("Платформа указала путь вне рабочей папки: %1").arg(relative));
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
    // Level by level from the folder: a link on the way, even one to elsewhere in the folder, is refused.
    const qsizetype cut = std::max(relative.lastIndexOf(QLatin1Char('/')), relative.lastIndexOf(QLatin1Char('\\')));
    if (cut > 0 && files::kindUnder(folder, relative.left(cut)) == files::Kind::Link)
        refuse(relative);
    const files::Kind kind = files::kindUnder(folder, relative);
    if (kind == files::Kind::File || kind == files::Kind::Link) {
        if (!files::removeUnder(folder, relative))
            throw FileError(QStringLiteral("Не удалось удалить прежний файл: %1").arg(file));
    }
    if (cut > 0 && !files::makeFolderUnder(folder, relative.left(cut)))
        throw FileError::notWritten(file);
    return file;
}

std::optional<QByteArray> read(const QString &folder, const QString &file, qint64 limit)
{
    const QString path = QDir::fromNativeSeparators(file);
    if (folder.isEmpty())
        return std::nullopt;
    try {
        // The agent wrote it: a path out of the folder, a link, a pipe or a file past the cap is refused,
        // and the refusal logged.
        if (!files::isWithin(path, folder))
            throw FileError::outside(path);
        std::optional<QByteArray> bytes = files::readIfAny(path, files::Cap::evidence);
        if (bytes && bytes->size() > limit)
            throw FileError::tooBig(path, limit);
        return bytes;
    } catch (const FileError &) {
        logSwallowed("work folder file");
    }
    return std::nullopt;
}

} // namespace WorkFolderPaths
