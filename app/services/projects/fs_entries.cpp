/*
 * Tells what stands at a path without following it, and where a path leads once its links are
 * resolved. kindOf asks isLink first and the standard library after that; inside uses both kindOf
 * and canonical to decide whether a relative path stays in its folder. No state is kept, and
 * file-system errors come back as return values.
 */
#include "services/projects/fs_entries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <system_error>

namespace fs = std::filesystem;

namespace fsentries {

fs::path toFs(const QString &path)
{
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

QString fromFs(const fs::path &path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

bool isLink(const QString &path)
{
    // A junction is a reparse point that std::filesystem reports as neither link nor folder, and that
    // QFileInfo::isSymLink may miss; Windows shortcuts are plain files.
    const QFileInfo info(path);
    return info.isSymbolicLink() || info.isJunction();
}

Kind kindOf(const QString &path)
{
    if (isLink(path))
        return Kind::Link;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(toFs(path), error);
    // An entry that cannot be examined counts as Missing too, so Missing does not prove that the
    // name is free.
    if (error)
        return Kind::Missing;
    switch (status.type()) {
    case fs::file_type::not_found:
    case fs::file_type::none:
        return Kind::Missing;
    case fs::file_type::regular:
        return Kind::File;
    case fs::file_type::directory:
        return Kind::Dir;
    case fs::file_type::symlink:
        return Kind::Link;
    default:
        return Kind::Other;
    }
}

// `ok` must not be null. An empty folder gives an empty list with `ok` true; a failure midway
// gives the names read so far with `ok` false.
QStringList list(const QString &dir, bool *ok)
{
    QStringList names;
    std::error_code error;
    fs::directory_iterator it(toFs(dir), error);
    if (error) {
        *ok = false;
        return names;
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        names << fromFs(it->path().filename());
    }
    *ok = !error;
    return names;
}

QString canonical(const QString &path)
{
    QString absolute = QDir::cleanPath(QDir::fromNativeSeparators(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath()));
    // Resolve the longest existing part, keep the rest as written.
    QString head = absolute;
    QString tail;
    // Cuts one part at a time from the end until the rest exists. With /a/link leading to /b, the
    // path /a/link/new/x.txt moves "/x.txt" and then "/new" into the tail, resolves the head to /b
    // and gives /b/new/x.txt.
    while (!head.isEmpty()) {
        const QString resolved = QFileInfo(head).canonicalFilePath();
        if (!resolved.isEmpty()) {
            absolute = tail.isEmpty() ? resolved : QDir::cleanPath(resolved + tail);
            break;
        }
        const int cut = head.lastIndexOf(QLatin1Char('/'));
        // Just the root or a bare name is left: nothing on the way resolved, and the cleaned path
        // is returned as it is.
        if (cut <= 0)
            break;
        tail.prepend(head.mid(cut));
        head.truncate(cut);
    }
#ifdef Q_OS_WIN
    return absolute.toLower();
#else
    return absolute;
#endif
}

std::optional<QString> inside(const QString &folder, const QString &relative)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QString root = QDir::fromNativeSeparators(folder);
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    if (root.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative.startsWith(QLatin1Char('\\'))
        || relative.contains(QLatin1Char(':')))
        return std::nullopt;
    QStringList parts = relative.split(separators, Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return std::nullopt;
    QString place = root;
    for (const QString &part : std::as_const(parts)) {
        place += QLatin1Char('/') + part;
        const Kind kind = kindOf(place);
        // Nothing can exist below a missing part, so there are no further links to check.
        if (kind == Kind::Missing)
            break;
        // canonical would keep a broken link's name as written, and the prefix check below would
        // then accept it; it has to be refused here.
        if (kind == Kind::Link && QFileInfo(place).canonicalFilePath().isEmpty())
            return std::nullopt;
    }
    place = root + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    const QString base = canonical(root);
    // The closing slash keeps siblings out: without it /work/app2 would pass as being inside
    // /work/app.
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    const QString resolved = canonical(place);
    // The size check matters when the folder is the root: a link back to "/" resolves to exactly
    // the prefix.
    if (!resolved.startsWith(prefix) || resolved.size() == prefix.size())
        return std::nullopt;
    // The path is returned as joined, not resolved, so links and letter case stay as the caller
    // knows them.
    return place;
}

} // namespace fsentries
