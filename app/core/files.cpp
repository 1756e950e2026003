/*
 * Does the program's blocking disk work: capped reads, replacing writes, removal, listing and
 * tests of where a path leads. A public function that takes a Here passes through check before it
 * touches the disk, then relies on private helpers that skip the check and so can call one
 * another. Whole-file writes meet in writeReplacing, which fills a temporary file and moves it
 * into place, while append and writeAt change the existing file directly. Reads either throw a
 * FileError that names the reason or fold failures into an empty result, depending on the
 * function.
 */
#include "core/files.h"
#include "core/files_at.h"

#include "core/app_error.h"
#include "core/files_detail.h"
#include "core/ui_thread.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace files {

namespace {

// 64-bit on purpose: the archive cap of 2048 * mb is 2147483648, one more than a 32-bit int can
// hold.
constexpr qint64 kb = 1024;
constexpr qint64 mb = 1024 * kb;

void check(const char *what, const Here &here) { requireOffUiThread(what, here); }

Kind kindNoCheck(const QString &path)
{
    // A junction is a reparse point that std::filesystem reports as neither link nor folder, and that
    // QFileInfo::isSymLink may miss; Windows shortcuts are plain files.
    const QFileInfo info(path);
    if (info.isSymbolicLink() || info.isJunction())
        return Kind::Link;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(toFs(path), error);
    // A failed query, for instance in a folder that denies access, also counts as Missing. Missing
    // therefore means that no entry could be seen, not that the name is surely free.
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
        // Pipes, sockets and devices end up here, and callers refuse them as not regular.
        return Kind::Other;
    }
}

// Turns each refusal into its own FileError but hands Missing back as a result, because callers
// differ on it: read throws, readIfAny returns nothing.
fileaccess::ReadResult readChecked(const QString &path, Cap cap)
{
    fileaccess::ReadResult result = fileaccess::readRegular(path, capOf(cap));
    switch (result.outcome) {
    case fileaccess::Outcome::Read:
    case fileaccess::Outcome::Missing:
        return result;
    case fileaccess::Outcome::Link:
        throw FileError::link(path);
    case fileaccess::Outcome::NotRegular:
        throw FileError::notRegular(path);
    case fileaccess::Outcome::TooBig:
        throw FileError::tooBig(path, capOf(cap));
    case fileaccess::Outcome::Failed:
        break;
    }
    throw FileError::notRead(path);
}

QString folderOf(const QString &path) { return QFileInfo(path).absolutePath(); }

// Writes `bytes` beside `path` and renames it into place. The folder itself must not be a link.
bool writeReplacing(const QString &path, const QByteArray &bytes, bool ownerOnly, const std::function<bool()> &stillDue,
                    NewFile *fresh = nullptr)
{
    // Only the immediate parent is looked at here; the rename at the end would otherwise land
    // wherever that link points.
    if (kindNoCheck(folderOf(path)) == Kind::Link)
        return false;
    // The temporary stands in the target's own folder because a rename replaces a file in one step
    // only within one file system.
    const QString temporary = temporaryNameFor(path);
    QFile file(temporary);
#ifdef Q_OS_UNIX
    // O_EXCL: a name that exists already, a link planted there among them, is never opened; a secret
    // is the user's alone from the moment its file exists.
    const int fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          ownerOnly ? 0600 : 0666);
    if (fd < 0)
        return false;
    // Until QFile takes the descriptor, both it and the new temporary belong to this function, so
    // a refusal must close the one and delete the other.
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        (void)::unlink(QFile::encodeName(temporary).constData());
        return false;
    }
#else
    // NewOnly: a name that exists already, a link planted there among them, is never opened.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
#endif
    // The permissions go on the temporary file before anything is written to it.
    const bool written = (!ownerOnly || file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                         && file.write(bytes) == bytes.size() && file.flush();
    // The flush above has already brought write errors into `written`. The file is closed before
    // it gets its final name because Windows does not rename a file held open this way.
    file.close();
    std::error_code error;
    // Create-only mode, used by writeNew. It returns from inside this block, so stillDue is not
    // consulted here.
    if (written && fresh) {
        // A second name for the written file: the link fails when anything holds the name already.
        fs::create_hard_link(toFs(temporary), toFs(path), error);
        // file_exists is excluded because a rename would overwrite the holder of the name. Other
        // errors may just mean that links are unsupported, so the name is looked at once more
        // before the rename.
        if (error && error != std::errc::file_exists && kindNoCheck(path) == Kind::Missing) {
            // No hard links on that file system: the look just above leaves only a short race.
            error.clear();
            fs::rename(toFs(temporary), toFs(path), error);
            *fresh = error ? NewFile::failed : NewFile::written;
            return !error;
        }
        *fresh = !error ? NewFile::written : error == std::errc::file_exists ? NewFile::taken : NewFile::failed;
        // After a successful link the bytes have two names, and removing this one leaves only the
        // target. After a failure it clears the unused temporary.
        QFile::remove(temporary);
        return !error;
    }
    // stillDue is asked as late as possible, with the bytes written, to keep the gap between its
    // answer and the rename short. An empty function means no condition.
    if (written && (!stillDue || stillDue())) {
        fs::rename(toFs(temporary), toFs(path), error);
        if (!error)
            return true;
    }
    // Reached after a short write, a refusal by stillDue or a failed rename; the old file still
    // stands in each case.
    QFile::remove(temporary);
    return false;
}

// An entry that is already gone counts as removed. rmdir takes only empty folders, so the contents
// must go first.
bool removeEntry(const QString &path, Kind kind)
{
    if (kind == Kind::Missing)
        return true;
    if (kind == Kind::Dir)
        return QDir().rmdir(path);
    if (QFile::remove(path))
        return true;
    // A junction on Windows is removed as an empty folder, leaving its target alone.
    return kind == Kind::Link && QDir().rmdir(path);
}

// Works depth first: children, then the folder itself. A link is removed as an entry and not
// entered, so whatever it points to stays.
bool removeTreeNoCheck(const QString &path)
{
    const Kind kind = kindNoCheck(path);
    if (kind != Kind::Dir)
        return removeEntry(path, kind);
    std::error_code error;
    bool ok = true;
    // The names are collected before anything is deleted, since changing a folder during its
    // iteration may skip or repeat entries.
    QStringList names;
    for (fs::directory_iterator it(toFs(path), error), end; !error && it != end; it.increment(error))
        names << fromFs(it->path().filename());
    if (error)
        ok = false;
    // The recursive call stands left of && so that one failure does not stop the removal of the
    // remaining entries; the failure is still remembered in ok.
    for (const QString &name : std::as_const(names))
        ok = removeTreeNoCheck(path + QLatin1Char('/') + name) && ok;
    return removeEntry(path, Kind::Dir) && ok;
}

// Gives a path with its links resolved even when its end does not exist yet. The result serves
// comparison.
QString canonicalNoCheck(const QString &path)
{
    QString absolute = QDir::cleanPath(QDir::fromNativeSeparators(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath()));
    // Resolve the longest existing part, keep the rest as written.
    QString head = absolute;
    QString tail;
    // Moves one part at a time from head to tail until head exists. With /data/a a link to /srv/a
    // and nothing below it, /data/a/b/c leaves tail "/b/c" and yields /srv/a/b/c.
    while (!head.isEmpty()) {
        const QString resolved = QFileInfo(head).canonicalFilePath();
        if (!resolved.isEmpty()) {
            absolute = tail.isEmpty() ? resolved : QDir::cleanPath(resolved + tail);
            break;
        }
        const qsizetype cut = head.lastIndexOf(QLatin1Char('/'));
        // No parent is left to try, so the cleaned absolute path stands as it is.
        if (cut <= 0)
            break;
        tail.prepend(head.mid(cut));
        head.truncate(cut);
    }
#ifdef Q_OS_WIN
    // Lower case makes the prefix test in strictlyWithin ignore case, as Windows file names
    // usually do. It also means the result is not the spelling on disk.
    return absolute.toLower();
#else
    return absolute;
#endif
}

bool strictlyWithin(const QString &canonicalPath, const QString &canonicalFolder)
{
    // The closing slash keeps siblings apart: /a/bc does not start with "/a/b/". A root such as
    // "/" already ends in one and gets no second.
    const QString prefix = canonicalFolder.endsWith(QLatin1Char('/')) ? canonicalFolder : canonicalFolder + QLatin1Char('/');
    // The size test excludes the folder itself when it is a root, where path and prefix are equal.
    return canonicalPath.startsWith(prefix) && canonicalPath.size() > prefix.size();
}

} // namespace

void detail::openForReading(QFile &file, const QString &path, qint64 cap)
{
#ifdef Q_OS_UNIX
    // O_NOFOLLOW and O_NONBLOCK as in fileaccess::readRegular: a link is refused, a pipe opens at once.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // ENOTDIR means that a parent part of the path is a plain file, so nothing can exist below
        // it.
        if (errno == ENOENT || errno == ENOTDIR)
            throw FileError::missing(path);
        // With O_NOFOLLOW, open reports a link in the last part as ELOOP.
        throw errno == ELOOP ? FileError::link(path) : FileError::notRead(path);
    }
    struct stat info {};
    // The type and size come from the open descriptor rather than the path, so they describe the
    // very file that will be read even if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw FileError::notRegular(path);
    }
    if (info.st_size > cap) {
        ::close(fd);
        throw FileError::tooBig(path, cap);
    }
    // AutoCloseHandle passes the descriptor to QFile, which closes it from here on; only when this
    // fails must it be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw FileError::notRead(path);
    }
#else
    switch (kindNoCheck(path)) {
    case Kind::File:
        break;
    case Kind::Missing:
        throw FileError::missing(path);
    case Kind::Link:
        throw FileError::link(path);
    default:
        throw FileError::notRegular(path);
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError::notRead(path);
    if (file.size() > cap)
        throw FileError::tooBig(path, cap);
#endif
}

fs::path toFs(const QString &path)
{
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    // encodeName gives the same bytes that the ::open calls use, so both ways of access name the
    // same file.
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

qint64 capOf(Cap cap)
{
    switch (cap) {
    case Cap::plan:
        return 4 * mb;
    case Cap::status:
        return 1 * mb;
    case Cap::answers:
        return 2 * mb;
    case Cap::journal:
        return 16 * mb;
    case Cap::evidence:
        return 8 * mb;
    case Cap::chat:
        return 64 * mb;
    case Cap::log:
        return 16 * mb;
    case Cap::document:
        return 256 * mb;
    case Cap::settings:
        return 4 * mb;
    case Cap::manifest:
        return 1 * mb;
    case Cap::archive:
        return 2048 * mb;
    case Cap::source:
        return 2 * mb;
    // Held in memory while it is sent: a long recording or a large data file, no more.
    case Cap::upload:
        return 1024 * mb;
    // An hour of 16-bit stereo at 48 kHz is about 660 MB.
    case Cap::audio:
        return 1024 * mb;
    // A system TrueType face is a few megabytes; a CJK one about 20.
    case Cap::font:
        return 32 * mb;
    }
    // A value that matches no case gets 1 MB, as low as the smallest cap above.
    return 1 * mb;
}

QByteArray read(const QString &path, Cap cap, Here here)
{
    check("a file read", here);
    fileaccess::ReadResult result = readChecked(path, cap);
    if (result.outcome == fileaccess::Outcome::Missing)
        throw FileError::missing(path);
    return std::move(result.bytes);
}

std::optional<QByteArray> readIfAny(const QString &path, Cap cap, Here here)
{
    check("a file read", here);
    fileaccess::ReadResult result = readChecked(path, cap);
    if (result.outcome == fileaccess::Outcome::Missing)
        return std::nullopt;
    return std::move(result.bytes);
}

QString readText(const QString &path, Cap cap, Here here) { return QString::fromUtf8(read(path, cap, here)); }

QString readTextOrEmpty(const QString &path, Cap cap, Here here)
{
    check("a file read", here);
    // Goes around readChecked so that a link, an oversized file or a failed read gives an empty
    // string instead of an exception. The caller cannot tell these from an empty file.
    const fileaccess::ReadResult result = fileaccess::readRegular(path, capOf(cap));
    return result.outcome == fileaccess::Outcome::Read ? QString::fromUtf8(result.bytes) : QString();
}

// Gives nothing when the file is as last seen, empty bytes when it has gone, and otherwise its
// contents. The caller keeps `seen` between calls and starts with a default Stamp.
std::optional<QByteArray> readIfChanged(const QString &path, Cap cap, Stamp &seen, Here here)
{
    check("a file read", here);
    const Stamp now = fileaccess::stampOf(path);
    if (now.size < 0) {
        // Only a file that is gone reads as gone: a link, a pipe or a folder in its place is refused.
        switch (kindNoCheck(path)) {
        case Kind::Missing:
            break;
        case Kind::Link:
            throw FileError::link(path);
        default:
            throw FileError::notRegular(path);
        }
        // A default Stamp means that no file was seen, so a disappearance is reported once: the
        // first call returns empty bytes and resets `seen`, the next returns nothing.
        if (seen == Stamp{})
            return std::nullopt;
        seen = {};
        return QByteArray();
    }
    if (now == seen)
        return std::nullopt;
    fileaccess::ReadResult result = readChecked(path, cap);
    // Keeps the stamp that came with the read, not `now`, since the file may have changed in
    // between. When readChecked throws, `seen` stays as it was and the next call tries again.
    seen = result.stamp;
    return std::move(result.bytes);
}

Stamp stampOf(const QString &path, Here here)
{
    check("a file's stamp", here);
    return fileaccess::stampOf(path);
}

QString sha256Of(const QString &path, Cap cap, Here here)
{
    check("a file read", here);
    QFile file;
    detail::openForReading(file, path, capOf(cap));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashing in pieces of 65536 bytes keeps memory use flat, whatever the cap allows.
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    qint64 total = 0;
    // read gives 0 at the end of the file and a negative number on an error, so only 0 ends the
    // loop quietly.
    for (qint64 got; (got = file.read(chunk.data(), chunk.size())) != 0;) {
        if (got < 0)
            throw FileError::notRead(path);
        // A file that grows past the cap while it is read is refused like one that was larger.
        total += got;
        if (total > capOf(cap))
            throw FileError::tooBig(path, capOf(cap));
        // Only the first `got` bytes are hashed, because the last piece is usually shorter and the
        // rest of the buffer holds older data.
        hash.addData(QByteArrayView(chunk.constData(), got));
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool replace(const QString &path, const QByteArray &bytes, Here here)
{
    check("a file write", here);
    return writeReplacing(path, bytes, false, {});
}

bool replaceIf(const QString &path, const QByteArray &bytes, const std::function<bool()> &stillDue, Here here)
{
    check("a file write", here);
    return writeReplacing(path, bytes, false, stillDue);
}

void replaceOrThrow(const QString &path, const QByteArray &bytes, Here here)
{
    check("a file write", here);
    if (!writeReplacing(path, bytes, false, {}))
        throw FileError::notWritten(path);
}

void replaceOwnerOnlyOrThrow(const QString &path, const QByteArray &bytes, Here here)
{
    check("a file write", here);
    // The true asks for owner-only permissions from the creation of the temporary file, which then
    // keeps them through the rename.
    if (!writeReplacing(path, bytes, true, {}))
        throw FileError::notWritten(path);
}

NewFile writeNew(const QString &path, const QByteArray &bytes, Here here)
{
    check("a file write", here);
    // Starts as failed because writeReplacing can return before it sets the outcome. Its bool is
    // ignored, being false for both taken and failed.
    NewFile outcome = NewFile::failed;
    writeReplacing(path, bytes, false, {}, &outcome);
    return outcome;
}

// Adds to the file in place and creates it when absent. Unlike replace, a failed write can leave
// part of the bytes behind.
bool append(const QString &path, const QByteArray &bytes, Here here)
{
    check("a file write", here);
    const Kind kind = kindNoCheck(path);
    if ((kind != Kind::Missing && kind != Kind::File) || kindNoCheck(folderOf(path)) == Kind::Link)
        return false;
    QFile file(path);
#ifdef Q_OS_UNIX
    // A link put there after the look above is still refused, and a pipe never holds the writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          0666);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !file.open(fd, QIODevice::WriteOnly | QIODevice::Append,
                                                                         QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // The flush pushes the bytes out of QFile's buffer, so a full disk shows in the result and not
    // unnoticed at closing.
    return file.write(bytes) == bytes.size() && file.flush();
#else
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
#endif
}

// Overwrites bytes in place and leaves the rest alone. The file must exist already: neither branch
// is meant to begin a new one.
bool writeAt(const QString &path, qint64 offset, const QByteArray &bytes, Here here)
{
    check("a file write", here);
    if (kindNoCheck(path) != Kind::File || kindNoCheck(folderOf(path)) == Kind::Link)
        return false;
    QFile file(path);
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
#else
    // ReadWrite, because QFile empties an existing file opened with WriteOnly alone. The
    // descriptor above was opened without O_TRUNC and has no such effect.
    if (!file.open(QIODevice::ReadWrite))
        return false;
#endif
    // A negative offset fails in seek. One past the end is accepted, and the write then extends
    // the file.
    return file.seek(offset) && file.write(bytes) == bytes.size() && file.flush();
}

bool makeFolder(const QString &path, Here here)
{
    check("a folder's making", here);
    // Creates absent parents too, and succeeds when the folder is already there.
    return QDir().mkpath(path);
}

bool remove(const QString &path, Here here)
{
    check("a file removal", here);
    const Kind kind = kindNoCheck(path);
    // Refuses even an empty folder, which is for removeTree. A link to a folder is a Link, not a
    // Dir, so the link itself is removed.
    return kind != Kind::Dir && removeEntry(path, kind);
}

bool removeTree(const QString &path, Here here)
{
    check("a folder removal", here);
    return removeTreeNoCheck(path);
}

bool rename(const QString &from, const QString &to, Here here)
{
    check("a file rename", here);
    std::error_code error;
    // Replaces an existing file at the destination, which QFile::rename would refuse to do. A move
    // to another file system fails.
    fs::rename(toFs(from), toFs(to), error);
    return !error;
}

bool copy(const QString &from, const QString &to, Cap cap, Here here)
{
    check("a file copy", here);
    // The whole source passes through memory, so the cap bounds that too; an absent or refused
    // source makes the copy return false.
    const fileaccess::ReadResult source = fileaccess::readRegular(from, capOf(cap));
    if (source.outcome != fileaccess::Outcome::Read || !writeReplacing(to, source.bytes, false, {}))
        return false;
    // An executable keeps its mode; nothing else about the source is copied.
    (void)QFile::setPermissions(to, QFile::permissions(from));
    return true;
}

Kind kindOf(const QString &path, Here here)
{
    check("a file's type", here);
    return kindNoCheck(path);
}

bool isLink(const QString &path, Here here)
{
    check("a file's type", here);
    return kindNoCheck(path) == Kind::Link;
}

// Names come in no particular order, hidden ones included, without "." and "..".
QStringList list(const QString &dir, bool *ok, Here here)
{
    check("a folder listing", here);
    QStringList names;
    // A link to a folder is not listed, so a caller that walks down with this function does not
    // leave the tree through it.
    bool listed = kindNoCheck(dir) == Kind::Dir;
    if (listed) {
        std::error_code error;
        fs::directory_iterator it(toFs(dir), error);
        for (const fs::directory_iterator end; !error && it != end; it.increment(error))
            names << fromFs(it->path().filename());
        listed = !error;
    }
    // An error midway leaves the names found so far in the result, so only `ok` tells a full
    // listing from a partial or failed one.
    if (ok)
        *ok = listed;
    return names;
}

QString canonical(const QString &path, Here here)
{
    check("a path's resolution", here);
    return canonicalNoCheck(path);
}

// Joins a relative path to a folder and gives nothing if the place would lie outside it. With
// /data, "a\b//./c" becomes /data/a/b/c, while "../x" and "/x" are refused.
std::optional<QString> inside(const QString &folder, const QString &relative, Here here)
{
    check("a path's resolution", here);
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QString root = QDir::fromNativeSeparators(folder);
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    // The colon rules out Windows drive prefixes such as "C:" and named streams.
    if (root.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative.startsWith(QLatin1Char('\\'))
        || relative.contains(QLatin1Char(':')))
        return std::nullopt;
    QStringList parts = relative.split(separators, Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    // ".." is refused outright, even where it would stay inside: after a link, its textual and its
    // real parent can differ.
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return std::nullopt;
    QString place = root;
    for (const QString &part : std::as_const(parts)) {
        place += QLatin1Char('/') + part;
        const Kind kind = kindNoCheck(place);
        // Nothing can exist below an absent part, so there are no further links to look at.
        if (kind == Kind::Missing)
            break;
        // A dangling link has no canonical path. canonicalNoCheck would keep its name as written,
        // and the test below would pass without knowing where it points.
        if (kind == Kind::Link && QFileInfo(place).canonicalFilePath().isEmpty())
            return std::nullopt;
    }
    // Built again from all parts, since the loop may have stopped at the first absent one.
    place = root + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    if (!strictlyWithin(canonicalNoCheck(place), canonicalNoCheck(root)))
        return std::nullopt;
    // Returns the joined path, not the canonical one: links stay unresolved and the letter case is
    // kept on Windows.
    return place;
}

bool isWithin(const QString &path, const QString &folder, Here here)
{
    check("a path's resolution", here);
    // The folder does not count as within itself, and an empty folder contains nothing.
    return !folder.isEmpty() && strictlyWithin(canonicalNoCheck(path), canonicalNoCheck(folder));
}

QString temporaryNameFor(const QString &path)
{
    const QFileInfo info(path);
    // Padding to 16 digits fixes the suffix at 21 characters, so a.txt may become
    // .a.txt.0123456789abcdef.tmp. The random part keeps simultaneous writers apart.
    const QString suffix = QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    // 255 is the limit of one name: bytes of UTF-8 on Linux, UTF-16 units on Windows.
    constexpr qsizetype limit = 255;
    QString name = QLatin1Char('.') + info.fileName();
    const auto length = [](const QString &text) {
#ifdef Q_OS_WIN
        return text.size();
#else
        return qsizetype(text.toUtf8().size());
#endif
    };
    // Shortens only the name, never the random suffix. 255 - 21 leaves 234, so on Linux a
    // 240-letter ASCII name, 241 with its dot, loses 7 letters.
    while (!name.isEmpty() && length(name + suffix) > limit) {
        name.chop(1);
        // A character outside the basic plane takes two UTF-16 units; once its second half is cut,
        // the first must go too.
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
    }
    return info.absolutePath() + QLatin1Char('/') + name + suffix;
}

} // namespace files

bool sameDigest(const QString &a, const QString &b)
{
    // Two empty digests do not match, so an absent value cannot pass for a verified one. Case is
    // ignored because sha256Of writes lower-case hex and other sources may not.
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}
