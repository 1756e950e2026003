#pragma once

#include "core/files.h"

namespace files {

// Writes over the bytes at `offset` of an existing regular file of the program's own (the header of a
// recording that grows); never through a link.
bool writeAt(const QString &path, qint64 offset, const QByteArray &bytes, Here here = Here::current());

} // namespace files
