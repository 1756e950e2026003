#pragma once

#include <QString>

// Unpacking and checking of a downloaded update archive; these run on the background worker.
namespace update_archive {

// Unpacks `archive` into the existing folder `target`. Refuses, before writing anything, an
// archive with an entry that would land outside the folder (absolute names, "..", links).
// Returns the error text, empty on success.
QString unpack(const QString &archive, const QString &target);

// Lower-case hex SHA-256 of a file, read in chunks; empty when it cannot be read.
QString sha256(const QString &file);

} // namespace update_archive
