/*
 * Lists, writes, renames and removes entries named by a root folder and a relative path, refusing
 * a link at the levels between them. The relative path is split and checked first, then walked
 * from the root down. Off Windows each level is opened relative to the descriptor of the one
 * above, and the last step acts on a name inside the open parent, so swapping a folder on the way
 * cannot redirect it. On Windows the levels are looked at by path and the work goes to the path
 * calls of core/files.h. OpenFolder serves walks that go down one folder at a time.
 */
#include "core/files_under.h"

#include "core/app_error.h"
#include "core/ui_thread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <filesystem>
#include <system_error>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace files {

namespace {

// The relative path's parts; none for one that is absolute, names a drive or stream, steps up or is empty.
std::optional<QStringList> partsBelow(const QString &relative)
{
    // Both slashes separate on every system: "a\b//./c" gives a, b, c.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // A colon is refused anywhere in the path, which covers "C:x" and "name:stream" alike.
    if (relative.startsWith(QLatin1Char('/')) || relative.startsWith(QLatin1Char('\\')) || relative.contains(QLatin1Char(':')))
        return std::nullopt;
    QStringList parts = relative.split(separators, Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    // ".." is refused even where it would cancel out, as in "a/../b". The list handed back is
    // never empty, which lets callers take its last part unchecked.
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return std::nullopt;
    return parts;
}

// Works on the text alone and looks at nothing on disk: "/srv/" with a, b gives "/srv/a/b".
QString joined(const QString &root, const QStringList &parts)
{
    QString place = QDir::fromNativeSeparators(root);
    while (place.size() > 1 && place.endsWith(QLatin1Char('/')))
        place.chop(1);
    return place + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

// How far the walk down from the root got.
enum class Reached { folder, missing, link, other, failed };

#ifndef Q_OS_WIN

QByteArray nameBytes(const QString &name) { return QFile::encodeName(name); }

Kind kindOfMode(mode_t mode)
{
    return S_ISDIR(mode) ? Kind::Dir : S_ISREG(mode) ? Kind::File : S_ISLNK(mode) ? Kind::Link : Kind::Other;
}

// Only ENOENT counts as missing. Any other failure gives Other, so an entry that could not be
// looked at is not taken for absent.
Kind kindAt(int dir, const QByteArray &name)
{
    struct stat info {};
    if (::fstatat(dir, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Kind::Missing : Kind::Other;
    return kindOfMode(info.st_mode);
}

// A descriptor closed on every way out.
class Held {
public:
    explicit Held(int fd = -1) : _fd(fd) {}
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another file.
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    ~Held() { reset(); }
    // Closes what it held before taking the new descriptor, so a walk down the levels keeps just
    // one open.
    void reset(int fd = -1)
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = fd;
    }
    int get() const { return _fd; }

private:
    int _fd;
};

// O_NOFOLLOW guards only the last component of a path, so `name` has to be a single part for the
// check to cover it whole.
int openChild(int dir, const QByteArray &name)
{
    return ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens the root and then each of `parts` relative to the level above, making missing ones when asked.
Reached openLevels(const QString &root, const QStringList &parts, bool make, Held &out)
{
    // The root is opened without O_NOFOLLOW: it may itself be a link, and only the levels below it
    // are held to the rule. A missing root is not made, even with `make`.
    out.reset(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (out.get() < 0)
        return errno == ENOENT ? Reached::missing : Reached::failed;
    for (const QString &part : parts) {
        const QByteArray name = nameBytes(part);
        int next = openChild(out.get(), name);
        // EEXIST means someone else made the entry since the first try. The second open still
        // refuses it if it is a link.
        if (next < 0 && errno == ENOENT && make && (::mkdirat(out.get(), name.constData(), 0777) == 0 || errno == EEXIST))
            next = openChild(out.get(), name);
        if (next < 0) {
            // Kept now because the look at the entry below may overwrite errno.
            const int error = errno;
            // Which it was comes from the entry itself: a link (dangling or not), a file, nothing.
            switch (kindAt(out.get(), name)) {
            case Kind::Link:
                return Reached::link;
            case Kind::Missing:
                return Reached::missing;
            // A real folder that still would not open, for lack of rights for example.
            case Kind::Dir:
                return Reached::failed;
            default:
                // ENOENT from the open means nothing was there at that moment, even if a file has
                // appeared since. Otherwise a non-folder stands in the way.
                return error == ENOENT ? Reached::missing : Reached::other;
            }
        }
        // The child is already open here, so closing its parent does not affect it.
        out.reset(next);
    }
    return Reached::folder;
}

// DT_UNKNOWN also ends up as Other, which is why listAt checks for it and asks the entry itself.
Kind kindOfType(unsigned char type)
{
    switch (type) {
    case DT_DIR:
        return Kind::Dir;
    case DT_REG:
        return Kind::File;
    case DT_LNK:
        return Kind::Link;
    default:
        return Kind::Other;
    }
}

bool isDotOrDots(const char *raw) { return raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)); }

// Leaves `fd` open for its owner. On Linux, a listing that breaks off returns the entries gathered
// so far with `ok` false.
QList<Entry> listAt(int fd, bool *ok)
{
    QList<Entry> found;
#ifdef Q_OS_LINUX
    // The listing straight into a buffer on the stack: a DIR per folder costs a 32 KB allocation, which
    // in a walk of thousands of folders takes more of the time than reading the entries.
    alignas(8) char buffer[32 * 1024];
    // The read position belongs to the open folder, so going back to the start lets the same
    // descriptor be listed more than once.
    bool listed = ::lseek(fd, 0, SEEK_SET) == 0;
    while (listed) {
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // Zero is the end of the folder; a negative result is an error.
            listed = got == 0;
            break;
        }
        // Room for the buffer's entries at once: a list grown step by step leaves freed pieces behind.
        qsizetype count = 0;
        // Records differ in length, so counting them means stepping through by d_reclen. The count
        // includes "." and "..", which makes the reserve slightly generous.
        for (ssize_t at = 0; at < got; at += reinterpret_cast<const dirent64 *>(buffer + at)->d_reclen)
            ++count;
        found.reserve(found.size() + count);
        for (ssize_t at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + at);
            // Moved on before any `continue`, or a skipped entry would be read again forever.
            at += entry->d_reclen;
            const char *raw = entry->d_name;
            if (isDotOrDots(raw))
                continue;
            Kind kind = kindOfType(entry->d_type);
            if (entry->d_type == DT_UNKNOWN) {
                kind = kindAt(fd, QByteArray(raw));
                // The entry went away between the listing and this look, so it is left out.
                if (kind == Kind::Missing)
                    continue;
            }
            found.append(Entry{QString::fromUtf8(raw), kind});
        }
    }
    if (ok)
        *ok = listed;
    return found;
#else
    // The listing takes a descriptor of its own: closedir closes it, the caller's stays open.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR *folder = own >= 0 ? ::fdopendir(own) : nullptr;
    // fdopendir takes over the descriptor only when it succeeds; after a failure it is still ours
    // to close.
    if (!folder && own >= 0)
        ::close(own);
    if (ok)
        *ok = folder != nullptr;
    if (!folder)
        return found;
    ::rewinddir(folder);
    while (const dirent *entry = ::readdir(folder)) {
        const char *raw = entry->d_name;
        if (isDotOrDots(raw))
            continue;
        Kind kind = kindOfType(entry->d_type);
        if (entry->d_type == DT_UNKNOWN) {
            kind = kindAt(fd, QByteArray(raw));
            if (kind == Kind::Missing)
                continue;
        }
        found.append(Entry{QString::fromUtf8(raw), kind});
    }
    ::closedir(folder);
    return found;
#endif
}

// Removes `name` in `dir` and, for a folder (never entered through a link), all it holds.
bool removeTreeAt(int dir, const QByteArray &name)
{
    const Kind kind = kindAt(dir, name);
    if (kind == Kind::Missing)
        return true;
    // Anything but a folder goes by its name, a link included, so what a link points to is
    // untouched. An entry that vanished meanwhile counts as removed.
    if (kind != Kind::Dir)
        return ::unlinkat(dir, name.constData(), 0) == 0 || errno == ENOENT;
    bool ok = true;
    {
        // Stays open while the contents are removed, so a deep tree holds one descriptor for each
        // level of its depth.
        Held inner(openChild(dir, name));
        if (inner.get() < 0)
            return false;
        bool listed = false;
        // The listing is complete before the first removal, so removing entries cannot disturb the
        // reading.
        const QList<Entry> inside = listAt(inner.get(), &listed);
        ok = listed;
        // The call stands before `&& ok` so that one failure does not keep the remaining entries
        // from being removed.
        for (const Entry &entry : inside)
            ok = removeTreeAt(inner.get(), QFile::encodeName(entry.name)) && ok;
    }
    // Tried even after a failure inside; the system refuses to remove a folder that still holds
    // something.
    return (::unlinkat(dir, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
}

// The parent of the target opened, and the target's name in it.
struct Parent {
    Held fd;
    QByteArray name;
    // `fd` is the parent only when this is Reached::folder. After a failure partway it may hold a
    // level higher up.
    Reached reached = Reached::failed;
};

// For a, b, c it opens a/b below the root and keeps "c" as the name; for c alone the parent is the
// root. `parts` must not be empty.
void openParent(const QString &root, const QStringList &parts, bool make, Parent &out)
{
    out.name = nameBytes(parts.constLast());
    out.reached = openLevels(root, parts.mid(0, parts.size() - 1), make, out.fd);
}

// The temporary lies in the same folder as the target, so the rename stays within one file system
// and swaps the name in one step.
bool writeBeside(int dir, const QByteArray &name, const QByteArray &temporary, const QByteArray &bytes)
{
    // O_EXCL | O_NOFOLLOW: a name that exists already, a planted link among them, is never opened.
    Held file(::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    // Returns without the unlink below: a file already holding the temporary name is not ours to
    // remove.
    if (file.get() < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than offered: if 4 of 10 go through, the next round starts
        // at 4 with 6 left.
        const ssize_t wrote = ::write(file.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        done += wrote;
    }
    file.reset();
    // A folder in the target's place is never replaced; a link there is replaced as a link.
    if (done == bytes.size() && kindAt(dir, name) != Kind::Dir && ::renameat(dir, temporary.constData(), dir, name.constData()) == 0)
        return true;
    (void)::unlinkat(dir, temporary.constData(), 0);
    return false;
}

#else

// Each level looked at in turn, from the root down.
Reached lookLevels(const QString &root, const QStringList &parts, bool make)
{
    QString place = QDir::fromNativeSeparators(root);
    // kindOf calls a linked root a Link, while isDir follows it, so a root that is a link to a
    // folder is accepted.
    if (kindOf(place) != Kind::Dir && !QFileInfo(place).isDir())
        return Reached::missing;
    for (const QString &part : parts) {
        place += QLatin1Char('/') + part;
        switch (kindOf(place)) {
        case Kind::Dir:
            // Goes on with the next part of the loop, one level further down.
            continue;
        case Kind::Link:
            return Reached::link;
        case Kind::Missing:
            if (make && QDir().mkdir(place))
                continue;
            return Reached::missing;
        default:
            return Reached::other;
        }
    }
    return Reached::folder;
}

#endif

} // namespace

// An entry that does not exist yet still gets its path, so a caller can name something it is about
// to make. The result is plain text, and later use of it walks the levels anew.
std::optional<QString> under(const QString &root, const QString &relative, Here here)
{
    requireOffUiThread("a path's resolution", here);
    const std::optional<QStringList> parts = partsBelow(relative);
    if (!parts || root.isEmpty())
        return std::nullopt;
    const Kind kind = kindUnder(root, relative, here);
    if (kind == Kind::Link)
        return std::nullopt;
    return joined(root, *parts);
}

Kind kindUnder(const QString &root, const QString &relative, Here here)
{
    requireOffUiThread("a file's type", here);
    const std::optional<QStringList> parts = partsBelow(relative);
    // A path that is refused outright is reported as a link, so callers that turn links away turn
    // it away too.
    if (!parts || root.isEmpty())
        return Kind::Link;
#ifdef Q_OS_WIN
    QString place = QDir::fromNativeSeparators(root);
    for (qsizetype at = 0; at < parts->size(); ++at) {
        place += QLatin1Char('/') + parts->at(at);
        const Kind kind = kindOf(place);
        // The first level that is not a folder ends the walk, so a link or a gap above the entry
        // decides the answer.
        if (kind != Kind::Dir || at + 1 == parts->size())
            return kind;
    }
    return Kind::Dir;
#else
    Parent parent;
    openParent(root, *parts, false, parent);
    switch (parent.reached) {
    case Reached::folder:
        return kindAt(parent.fd.get(), parent.name);
    case Reached::link:
        return Kind::Link;
    case Reached::missing:
        return Kind::Missing;
    default:
        return Kind::Other;
    }
#endif
}

QList<Entry> entriesUnder(const QString &root, const QString &relative, bool *ok, Here here)
{
    requireOffUiThread("a folder listing", here);
    // Cleared first, so each early return below reports failure; the listing itself sets it
    // afterwards.
    if (ok)
        *ok = false;
    const std::optional<QStringList> parts = partsBelow(relative);
    if (!parts || root.isEmpty())
        return {};
#ifdef Q_OS_WIN
    if (lookLevels(root, *parts, false) != Reached::folder)
        return {};
    return entries(joined(root, *parts), ok, here);
#else
    Held folder;
    // The last level is opened under the same rule as those above it, so a link to a folder is not
    // listed.
    if (openLevels(root, *parts, false, folder) != Reached::folder)
        return {};
    return listAt(folder.get(), ok);
#endif
}

bool makeFolderUnder(const QString &root, const QString &relative, Here here)
{
    requireOffUiThread("a folder's making", here);
    const std::optional<QStringList> parts = partsBelow(relative);
    if (!parts || root.isEmpty())
        return false;
#ifdef Q_OS_WIN
    return lookLevels(root, *parts, true) == Reached::folder;
#else
    Held folder;
    // Levels that exist already are simply entered, so asking for a folder that is there gives
    // true.
    return openLevels(root, *parts, true, folder) == Reached::folder;
#endif
}

bool replaceUnder(const QString &root, const QString &relative, const QByteArray &bytes, Here here)
{
    requireOffUiThread("a file write", here);
    const std::optional<QStringList> parts = partsBelow(relative);
    if (!parts || root.isEmpty())
        return false;
#ifdef Q_OS_WIN
    return lookLevels(root, parts->mid(0, parts->size() - 1), false) == Reached::folder && replace(joined(root, *parts), bytes, here);
#else
    Parent parent;
    openParent(root, *parts, false, parent);
    // The parent has to exist already; a write does not make folders.
    if (parent.reached != Reached::folder)
        return false;
    // Only the file name is kept, because the temporary is created relative to the open parent.
    const QByteArray temporary = QFile::encodeName(QFileInfo(temporaryNameFor(joined(root, *parts))).fileName());
    return writeBeside(parent.fd.get(), parent.name, temporary, bytes);
#endif
}

void replaceUnderOrThrow(const QString &root, const QString &relative, const QByteArray &bytes, Here here)
{
    if (replaceUnder(root, relative, bytes, here))
        return;
    const std::optional<QStringList> parts = partsBelow(relative);
    const QString path = parts ? joined(root, *parts) : relative;
    // The reason is looked up after the failure: a refused path or a link on the way gives the
    // link error, anything else the write error.
    if (!parts || kindUnder(root, relative, here) == Kind::Link)
        throw FileError::link(path);
    throw FileError::notWritten(path);
}

bool removeUnder(const QString &root, const QString &relative, Here here)
{
    requireOffUiThread("a file removal", here);
    const std::optional<QStringList> parts = partsBelow(relative);
    if (!parts || root.isEmpty())
        return false;
#ifdef Q_OS_WIN
    const Reached reached = lookLevels(root, parts->mid(0, parts->size() - 1), false);
    return reached == Reached::missing || (reached == Reached::folder && remove(joined(root, *parts), here));
#else
    Parent parent;
    openParent(root, *parts, false, parent);
    // Without its parent the entry cannot exist, so there is nothing left to remove.
    if (parent.reached == Reached::missing)
        return true;
    // A folder is refused here; removeTreeUnder is the call that takes one.
    if (parent.reached != Reached::folder || kindAt(parent.fd.get(), parent.name) == Kind::Dir)
        return false;
    return ::unlinkat(parent.fd.get(), parent.name.constData(), 0) == 0 || errno == ENOENT;
#endif
}

bool removeTreeUnder(const QString &root, const QString &relative, Here here)
{
    requireOffUiThread("a folder removal", here);
    const std::optional<QStringList> parts = partsBelow(relative);
    if (!parts || root.isEmpty())
        return false;
#ifdef Q_OS_WIN
    const Reached reached = lookLevels(root, parts->mid(0, parts->size() - 1), false);
    return reached == Reached::missing || (reached == Reached::folder && removeTree(joined(root, *parts), here));
#else
    Parent parent;
    openParent(root, *parts, false, parent);
    if (parent.reached == Reached::missing)
        return true;
    // The rule on links covers the parents too: one above the target gives false and nothing is
    // removed.
    return parent.reached == Reached::folder && removeTreeAt(parent.fd.get(), parent.name);
#endif
}

bool renameUnder(const QString &root, const QString &from, const QString &to, Here here)
{
    requireOffUiThread("a file rename", here);
    const std::optional<QStringList> source = partsBelow(from);
    const std::optional<QStringList> target = partsBelow(to);
    if (!source || !target || root.isEmpty())
        return false;
#ifdef Q_OS_WIN
    return lookLevels(root, source->mid(0, source->size() - 1), false) == Reached::folder
           && lookLevels(root, target->mid(0, target->size() - 1), false) == Reached::folder
           && rename(joined(root, *source), joined(root, *target), here);
#else
    Parent a;
    Parent b;
    openParent(root, *source, false, a);
    openParent(root, *target, false, b);
    // Both parents are held open across the rename. It acts on the two names themselves, so a link
    // at either end is moved or replaced as a link.
    return a.reached == Reached::folder && b.reached == Reached::folder
           && ::renameat(a.fd.get(), a.name.constData(), b.fd.get(), b.name.constData()) == 0;
#endif
}

#ifdef Q_OS_WIN

// Keeps a path instead of a handle here; an empty one means the folder is not open.
OpenFolder::OpenFolder(const QString &path)
{
    if (kindOf(path) == Kind::Dir)
        _path = path;
}

OpenFolder::OpenFolder(const OpenFolder &parent, const QString &name)
{
    if (parent.isOpen() && kindOf(parent._path + QLatin1Char('/') + name) == Kind::Dir)
        _path = parent._path + QLatin1Char('/') + name;
}

OpenFolder::~OpenFolder() = default;

bool OpenFolder::isOpen() const { return !_path.isEmpty(); }

QList<Entry> OpenFolder::entries(bool *ok) const
{
    if (!isOpen()) {
        if (ok)
            *ok = false;
        return {};
    }
    return files::entries(_path, ok);
}

#else

OpenFolder::OpenFolder(const QString &path)
{
    requireOffUiThread("a folder listing");
    // Unlike the root of openLevels, a link as the last component is refused. A failed open leaves
    // a negative descriptor, which isOpen reports.
    _fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The child has a descriptor of its own, so the parent may be closed before it. A parent that is
// not open leaves the child not open as well.
OpenFolder::OpenFolder(const OpenFolder &parent, const QString &name)
{
    if (parent._fd >= 0)
        _fd = openChild(parent._fd, nameBytes(name));
}

OpenFolder::~OpenFolder()
{
    if (_fd >= 0)
        ::close(_fd);
}

bool OpenFolder::isOpen() const { return _fd >= 0; }

QList<Entry> OpenFolder::entries(bool *ok) const
{
    if (_fd < 0) {
        if (ok)
            *ok = false;
        return {};
    }
    return listAt(_fd, ok);
}

#endif

} // namespace files
