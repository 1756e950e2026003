#pragma once

#include "core/files.h"

namespace files {

// The part of a regular file from `offset` on, for a file sent in parts: at most `limit` bytes, the
// file's size when it was opened, and `cut` when more follows. Throws FileError as readStart does.
Start readPart(const QString &path, qint64 offset, qint64 limit, Here here = Here::current());

} // namespace files
