#include "services/code_docs/docs_paths.h"

#include "core/files.h"

#include <QStringList>

#include <algorithm>

namespace DocsPaths {

bool unsafe(const QString &path)
{
    return std::any_of(path.cbegin(), path.cend(), [](QChar c) {
        return c.unicode() < 0x20 || QStringLiteral("\\:*?\"<>|").contains(c);
    });
}

bool namedSafely(const QString &path)
{
    if (!path.startsWith(QLatin1String("docs/")) || unsafe(path))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::none_of(parts.cbegin(), parts.cend(), [](const QString &part) {
        return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
    });
}

std::optional<QString> target(const QString &folder, const QString &path)
{
    if (folder.isEmpty() || !namedSafely(path))
        return std::nullopt;
    // Inside the folder, and inside docs as its links resolve: a docs that leads out of the folder
    // fails the first, a link below docs that leads elsewhere in the folder the second.
    const std::optional<QString> inFolder = files::inside(folder, path);
    const std::optional<QString> inDocs = files::inside(folder + QStringLiteral("/docs"), path.mid(5));
    if (!inFolder || !inDocs)
        return std::nullopt;
    return inFolder;
}

} // namespace DocsPaths
