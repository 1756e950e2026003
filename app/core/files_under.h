#pragma once

#include "core/files.h"

#include <optional>

// The form "under this root": every write, rename, removal, folder making and listing below a root
// folder (a project's folder, the program's data folder, a temporary folder) goes level by level from
// the root and refuses a link at any level between the root and the target, the target included (a
// dangling one too). The root itself is the caller's choice and may be reached through a link.
// `relative` takes "/" or "\" separators; one that is absolute, names a drive or a stream, steps up
// with "..", or names the root itself is refused like a link. On POSIX each level is opened relative to
// its opened parent (openat, O_NOFOLLOW | O_DIRECTORY), so a link put in place meanwhile is refused too;
// on Windows each level is looked at before the call.
namespace files {

// The path below the root when no level that exists on the way, the target included, is a link.
std::optional<QString> under(const QString &root, const QString &relative, Here here = Here::current());
// The target's own type; Link when any level on the way is a link.
Kind kindUnder(const QString &root, const QString &relative, Here here = Here::current());
// The folder's entries, as entries(); `ok` false when a level is a link or it cannot be listed.
QList<Entry> entriesUnder(const QString &root, const QString &relative, bool *ok = nullptr, Here here = Here::current());

// The folder and every missing one between it and the root.
bool makeFolderUnder(const QString &root, const QString &relative, Here here = Here::current());
// The atomic write of replace(); the folder it goes into must exist.
bool replaceUnder(const QString &root, const QString &relative, const QByteArray &bytes, Here here = Here::current());
// Failing with FileError (a link on the way is named as one).
void replaceUnderOrThrow(const QString &root, const QString &relative, const QByteArray &bytes, Here here = Here::current());
// A file or a link (as a link). True when nothing is left there.
bool removeUnder(const QString &root, const QString &relative, Here here = Here::current());
// A folder tree, a file or a link; links inside are removed as links. True when nothing is left there;
// false, having removed nothing, when a level above the target is a link.
bool removeTreeUnder(const QString &root, const QString &relative, Here here = Here::current());
// Moves a file or folder to a new name below the same root, replacing a file there.
bool renameUnder(const QString &root, const QString &from, const QString &to, Here here = Here::current());

// A folder held open, to walk a tree the way `find` does: each level is listed and entered through its
// parent's descriptor, never by a path per entry, and a link is never entered.
class OpenFolder {
public:
    // The folder at `path`; not open when it is a link or no folder.
    explicit OpenFolder(const QString &path);
    // The folder `name` inside `parent`; not open when it is a link or no folder.
    OpenFolder(const OpenFolder &parent, const QString &name);
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;
    ~OpenFolder();
    bool isOpen() const;
    // Its entries with their own types, in listing order; `ok` false when it cannot be listed.
    QList<Entry> entries(bool *ok = nullptr) const;

private:
#ifdef Q_OS_WIN
    QString _path;
#else
    int _fd = -1;
#endif
};

} // namespace files
