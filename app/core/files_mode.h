#pragma once

#include <QString>

#include <source_location>

// A file's mode, beside the file layer (core/files.h) and under its rules: off the UI thread, never
// through a link.
namespace files {

// Lets everyone run the regular file at `path` (a git hook, a tool the program put in place). False
// for a link or anything but a regular file, and when the mode cannot be set.
bool makeExecutable(const QString &path, std::source_location here = std::source_location::current());

} // namespace files
