#pragma once

#include "platform/file_access.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>

// The file layer: the only code that opens, reads, writes, renames, lists or removes files. None of
// it runs on the UI thread (core/ui_thread.h stops a test run that tries); callers go through
// onWorker (core/worker.h).
//
// - A read never follows a link in place of the file, refuses at once anything that is not a
//   regular file (a pipe, a device, a folder) and reads at most the cap of its kind of file: past
//   that it throws FileError with a Russian text.
// - A write goes to a unique temporary name beside the file and replaces it in one rename, so a
//   reader never sees half a file, a failed write leaves the old one, and a link in place of the
//   file is replaced, never written through. A folder that is itself a link is refused.
// - A removal removes a link as a link, never what it points to.
// Its parts: files.cpp (reads, writes, removals, paths), files_walk.cpp (typed listings, a file's
// start), files_zip.cpp (the one unpack), files_mode.cpp (a file's mode); platform/file_access.h
// holds the system calls.
namespace files {

using Stamp = fileaccess::Stamp;
using Here = std::source_location;

// The cap of each kind of file, in one table (core/files.cpp).
enum class Cap {
    plan,       // an express plan, PLAN.md and its lines
    status,     // a build's or a lane's status JSON
    answers,    // the agent's questions and the user's answers
    journal,    // a journal or an index of the program's own
    evidence,   // a check's output, a turn's report, pilot evidence
    chat,       // a coding chat's files
    log,        // a log an agent or a tool writes
    document,   // a document of the project or the platform
    settings,   // a settings or state file of the program's own
    manifest,   // a small description file: package.json, a compose file, a run file
    archive,    // a downloaded archive or program
    source,     // one file of a code base copied for an agent (CodeCopy::maxFileBytes)
    upload,     // a file of the user's sent to the platform, read whole before the request
    audio,      // a meeting's recording (WAV), read whole to repair its header or time it
    font,       // a system font file, read whole for a PDF
};
qint64 capOf(Cap cap);

enum class Kind { Missing, File, Dir, Link, Other };

// A path in the form std::filesystem takes and gives back.
std::filesystem::path toFs(const QString &path);
QString fromFs(const std::filesystem::path &path);

// The file's bytes. Throws FileError: missing, a link, not a regular file, over the cap, unreadable.
QByteArray read(const QString &path, Cap cap, Here here = Here::current());
// The same, none when there is no file; everything else still throws.
std::optional<QByteArray> readIfAny(const QString &path, Cap cap, Here here = Here::current());
// As UTF-8 text.
QString readText(const QString &path, Cap cap, Here here = Here::current());
// As UTF-8 text; empty when there is no file or it cannot be read (a link, a pipe, over the cap).
QString readTextOrEmpty(const QString &path, Cap cap, Here here = Here::current());
// The bytes only when the file's stamp differs from `seen` (which is updated); none when unchanged.
// A file that went away reads as empty bytes with a null stamp.
std::optional<QByteArray> readIfChanged(const QString &path, Cap cap, Stamp &seen, Here here = Here::current());
// The entry's stamp (size -1 when it is no regular file), without following a link.
Stamp stampOf(const QString &path, Here here = Here::current());

// The atomic write. False when the bytes could not be put in place whole.
bool replace(const QString &path, const QByteArray &bytes, Here here = Here::current());
// The same, put in place only when `stillDue` agrees, asked once the bytes are beside the file.
bool replaceIf(const QString &path, const QByteArray &bytes, const std::function<bool()> &stillDue,
               Here here = Here::current());
// Failing with FileError.
void replaceOrThrow(const QString &path, const QByteArray &bytes, Here here = Here::current());
// For a secret: readable and writable by the user alone from its first byte.
void replaceOwnerOnlyOrThrow(const QString &path, const QByteArray &bytes, Here here = Here::current());
// The atomic write of a new file: never replaces what holds the name, even one that appears meanwhile.
enum class NewFile { written, taken, failed };
NewFile writeNew(const QString &path, const QByteArray &bytes, Here here = Here::current());
// Appends to a file of the program's own (a log), made when missing; never through a link.
bool append(const QString &path, const QByteArray &bytes, Here here = Here::current());

// The folder and every missing one above it.
bool makeFolder(const QString &path, Here here = Here::current());
// A file or a link (as a link). True when nothing is left there.
bool remove(const QString &path, Here here = Here::current());
// A folder tree, a file or a link; links inside or in its place are removed as links.
bool removeTree(const QString &path, Here here = Here::current());
// Moves a file or folder to a new name, replacing a file there. Never follows a link at either end.
bool rename(const QString &from, const QString &to, Here here = Here::current());
// Copies a regular file (not a link) of at most `cap` bytes through the atomic write.
bool copy(const QString &from, const QString &to, Cap cap, Here here = Here::current());

// The entry's own type; a link (or junction) is a link, whatever it points at.
Kind kindOf(const QString &path, Here here = Here::current());
bool isLink(const QString &path, Here here = Here::current());
// The names in a folder, in listing order; `ok` false when it cannot be listed.
QStringList list(const QString &dir, bool *ok = nullptr, Here here = Here::current());

// Absolute form with "/" separators, links resolved as far as the path exists, no trailing
// separator; lower case on Windows, where paths ignore letter case.
QString canonical(const QString &path, Here here = Here::current());
// The one way to keep a path inside a folder. The folder joined with a relative path ("/" or "\"
// separators, "." parts and doubled separators dropped) when it stays strictly inside the folder once
// every link on the way is resolved; none for a path that is absolute, names a drive or stream, steps
// up, names the folder itself ("" or "."), or passes a link whose end cannot be found.
std::optional<QString> inside(const QString &folder, const QString &relative, Here here = Here::current());
// Whether an absolute path lies strictly inside the folder once links are resolved.
bool isWithin(const QString &path, const QString &folder, Here here = Here::current());

// The temporary name beside `path` that the atomic write uses: its file name kept within the file
// system's 255-unit limit whatever the length of the name.
QString temporaryNameFor(const QString &path);

// Bounds of an archive's unpacking.
struct UnpackLimits {
    int entries = 10000;
    qint64 totalBytes = qint64(2) << 30;
    int ratio = 200; // unpacked bytes per packed byte, at most
};
// Unpacks a ZIP archive into `target` (made when missing). Throws FileError, having removed what it
// unpacked, for an entry that would land outside, a link, overlapping or mislabelled entries, or an
// archive past the limits. Returns the relative paths of the files unpacked.
QStringList unpackZip(const QString &archive, const QString &target, UnpackLimits limits = {},
                      Here here = Here::current());

} // namespace files

// Whether two hex digests are the same, whatever the letter case of their digits.
bool sameDigest(const QString &a, const QString &b);

namespace files {

// Lower-case hex SHA-256 of the file, read in chunks, never whole; throws FileError as read() does
// (a link, a pipe, a folder, past the cap).
QString sha256Of(const QString &path, Cap cap, Here here = Here::current());
// Lets everyone run the regular file at `path` (a git hook, a tool the program put in place). False
// for a link or anything but a regular file, and when the mode cannot be set.
bool makeExecutable(const QString &path, Here here = Here::current());

// One entry of a folder and its own type (a link is a link, whatever it points at).
struct Entry {
    QString name;
    Kind kind = Kind::Missing;
};
// The folder's entries in listing order, each with its type, taken from the listing itself where the file
// system gives it (one look at the entry, never through a link, where it does not): a walk of a large tree
// costs no extra call per entry. `ok` false when the folder cannot be listed.
QList<Entry> entries(const QString &dir, bool *ok = nullptr, Here here = Here::current());
// Removes the folder only when it is empty (not a link); true when it is gone.
bool removeEmptyFolder(const QString &path, Here here = Here::current());
// Makes at `to` a link with the same target as the link `from` (a move to another disk); never follows it.
bool copyLink(const QString &from, const QString &to, Here here = Here::current());

// The start of a regular file, for a preview of a file of any size.
struct Start {
    QByteArray bytes; // at most `limit` bytes
    qint64 size = 0;  // the file's whole size when it was opened
    bool cut = false; // more follows
};
// Reads at most `limit` bytes from the start. Throws FileError as read does: missing, a link, not a
// regular file (a pipe never blocks), unreadable.
Start readStart(const QString &path, qint64 limit, Here here = Here::current());

} // namespace files
