#pragma once

// sameDigest, for comparing sha256() with a digest written in either case.
#include "core/files.h"

#include <QString>
#include <QtGlobal>

// Unpacking and checking of a downloaded update archive; these run on the background worker.
namespace update_archive {

// An archive holds fewer entries than this, declares at most this many bytes in all, and unpacks to at
// most this many bytes per packed byte. A release folder holds some 500 files (the program, its modules,
// Qt's libraries and plugins, WebEngine's resources, locales and translations): four times that leaves
// room for growth and refuses an archive built to wear the disk out file by file.
inline constexpr int kMaxEntries = 2'000;
inline constexpr quint64 kMaxUnpackedBytes = quint64(4) << 30;
inline constexpr int kMaxRatio = 200;

// Unpacks `archive` into the folder `target` through files::unpackZip. Refuses, before writing
// anything, an archive with an entry that would land outside the folder (absolute names, drive forms,
// "..", links and other special files), a name that Windows would refuse or alias (":", a segment
// ending in a dot or a blank, device names, reserved characters), two names that are equal when case
// is folded, entries that overlap or carry another name in their own header, kMaxEntries entries or
// more, or more bytes than allowed above; removes what it wrote when the bytes written break them. Returns the error
// text, empty on success.
QString unpack(const QString &archive, const QString &target);

// Lower-case hex SHA-256 of a file, read in chunks; empty when it cannot be read (a link among them).
QString sha256(const QString &file);

} // namespace update_archive
