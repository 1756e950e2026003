/*
 * Reads a file through one descriptor: opened without following a link, checked with fstat, then
 * read to its end. The checks and the bytes thus belong to the same file even if the path is
 * replaced meanwhile. stampOf asks the path instead, but both build their stamps with stampFrom,
 * so these can be compared.
 */
#include "platform/file_access.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileaccess {

namespace {

Stamp stampFrom(const struct stat &info)
{
    // Inode numbers are unique only within one device, so the device number is mixed in.
    return Stamp{qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                 quint64(info.st_ino) ^ (quint64(info.st_dev) << 40)};
}

} // namespace

ReadResult readRegular(const QString &path, qint64 cap)
{
    ReadResult result;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: a pipe opens at once instead of waiting for a writer, and is refused below.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // ENOTDIR means a parent in the path is not a folder, so the file cannot exist. ELOOP is
        // how O_NOFOLLOW reports a link in the last part of the path.
        result.outcome = errno == ENOENT || errno == ENOTDIR ? Outcome::Missing
                         : errno == ELOOP                    ? Outcome::Link
                                                             : Outcome::Failed;
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        result.outcome = Outcome::NotRegular;
        return result;
    }
    result.stamp = stampFrom(info);
    if (info.st_size > cap) {
        ::close(fd);
        result.outcome = Outcome::TooBig;
        return result;
    }
    // One byte past the cap tells a file that grew while it was read.
    result.bytes.resize(qsizetype(info.st_size) + 1);
    qint64 have = 0;
    for (;;) {
        if (have == result.bytes.size()) {
            if (have > cap)
                break;
            // A file that reports size 0 but holds data starts with a 1-byte buffer, which grows
            // to 4098 bytes if the cap allows, and never beyond cap + 1.
            result.bytes.resize(qsizetype(std::min<qint64>(cap + 1, have * 2 + 4096)));
        }
        const ssize_t got = ::read(fd, result.bytes.data() + have, size_t(result.bytes.size() - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            result.bytes.clear();
            return result;
        }
        if (got == 0)
            break;
        have += got;
    }
    ::close(fd);
    if (have > cap) {
        result.bytes.clear();
        result.outcome = Outcome::TooBig;
        return result;
    }
    result.bytes.truncate(qsizetype(have));
    // The size becomes what was really read; the time stays the one from before the read.
    result.stamp.size = have;
    result.outcome = Outcome::Read;
    return result;
}

Stamp stampOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return stampFrom(info);
}

} // namespace fileaccess
