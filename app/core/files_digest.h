#pragma once

#include "core/files.h"

namespace files {

// Lower-case hex SHA-256 of the file, read in chunks, never whole; throws FileError as read() does
// (a link, a pipe, a folder, past the cap).
QString sha256Of(const QString &path, Cap cap, Here here = Here::current());

} // namespace files
