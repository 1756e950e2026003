/*
 * Lists a folder, removes an empty one, copies a link and reads part of a file, each refusing to
 * start on the UI thread. The listing goes through a held descriptor on POSIX and by path on
 * Windows. Reads share one routine that throws FileError with the reason, while the other
 * operations report failure through a flag or a false result.
 */
#include "core/files.h"
#include "core/files_part.h"
#include "core/files_under.h"

#include "core/app_error.h"
#include "core/ui_thread.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <system_error>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace files {

QList<Entry> entries(const QString &dir, bool *ok, Here here)
{
    requireOffUiThread("a folder listing", here);
#ifdef Q_OS_WIN
    QList<Entry> found;
    bool listed = kindOf(dir, here) == Kind::Dir;
    if (listed) {
        std::error_code error;
        std::filesystem::directory_iterator it(toFs(dir), error);
        // A failed step sets the error and ends the loop, so the entries found before it are still
        // returned, with `ok` false.
        for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error))
            found.append(Entry{fromFs(it->path().filename()), kindOf(fromFs(it->path()), here)});
        listed = !error;
    }
    if (ok)
        *ok = listed;
    return found;
#else
    // Opened without following a link and listed through its descriptor: one call for the folder's type.
    return OpenFolder(dir).entries(ok);
#endif
}

bool removeEmptyFolder(const QString &path, Here here)
{
    requireOffUiThread("a folder removal", here);
    // rmdir refuses a folder that holds anything, whatever was put there since it was looked at.
    return kindOf(path, here) == Kind::Dir && QDir().rmdir(path);
}

bool copyLink(const QString &from, const QString &to, Here here)
{
    requireOffUiThread("a link copy", here);
    // The destination must be free: even a dangling link there is a link, not a missing name.
    if (kindOf(from, here) != Kind::Link || kindOf(to, here) != Kind::Missing)
        return false;
    std::error_code error;
    // The link's stored target is copied as it stands, so a relative one resolves from the new
    // folder.
    std::filesystem::copy_symlink(toFs(from), toFs(to), error);
    return !error;
}

Start readStart(const QString &path, qint64 limit, Here here) { return readPart(path, 0, limit, here); }

Start readPart(const QString &path, qint64 offset, qint64 limit, Here here)
{
    requireOffUiThread("a file read", here);
    Start start;
#ifdef Q_OS_WIN
    const Kind kind = kindOf(path, here);
    if (kind == Kind::Missing)
        throw FileError::missing(path);
    if (kind == Kind::Link)
        throw FileError::link(path);
    if (kind != Kind::File)
        throw FileError::notRegular(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError::notRead(path);
    start.size = file.size();
    if (offset > 0 && !file.seek(offset))
        throw FileError::notRead(path);
    start.bytes = file.read(limit + 1);
#else
    // O_NONBLOCK: a pipe opens at once and is refused below; O_NOFOLLOW: a link is never read through.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // ENOTDIR means that a level above is no folder, so nothing can exist at this path.
        if (errno == ENOENT || errno == ENOTDIR)
            throw FileError::missing(path);
        if (errno == ELOOP)
            throw FileError::link(path);
        throw FileError::notRead(path);
    }
    struct stat info {};
    // The type comes from the open descriptor, so the file checked is the one read, even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw FileError::notRegular(path);
    }
    start.size = info.st_size;
    // Seeking past the end succeeds; the read then gives no bytes, and `size` still holds the
    // whole file's length.
    if (offset > 0 && ::lseek(fd, off_t(offset), SEEK_SET) != off_t(offset)) {
        ::close(fd);
        throw FileError::notRead(path);
    }
    start.bytes.resize(qsizetype(limit + 1));
    qint64 have = 0;
    // One read may return less than asked, so it repeats until the buffer is full or the file
    // ends.
    while (have < start.bytes.size()) {
        const ssize_t got = ::read(fd, start.bytes.data() + have, size_t(start.bytes.size() - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            throw FileError::notRead(path);
        }
        if (got == 0)
            break;
        have += got;
    }
    ::close(fd);
    start.bytes.truncate(qsizetype(have));
#endif
    // The extra byte tells a full part from a cut one: with limit 4, ten bytes left give 5 read,
    // cut to 4; exactly four left give 4, not cut.
    start.cut = start.bytes.size() > limit;
    if (start.cut)
        start.bytes.truncate(qsizetype(limit));
    return start;
}

} // namespace files
