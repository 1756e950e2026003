#pragma once

#include "core/files.h"

#include <QFile>

// What the layer's own files share (core/files*.cpp); nothing outside the layer includes this.
namespace files::detail {

// Opens the regular file at `path` for a read in chunks, never through a link and never waiting on a
// pipe. Throws FileError: missing, a link, not a regular file, larger than `cap`, unreadable.
void openForReading(QFile &file, const QString &path, qint64 cap);

} // namespace files::detail
