#pragma once

#include "core/files.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Files that the platform names inside a working folder for the agent to write (verdicts, check
// results). A path is taken only when it stays inside the folder once links on the way are resolved;
// the folder itself is no file. A refused path raises ApiError "Платформа указала путь вне рабочей
// папки: …" like every platform path of that kind.
namespace WorkFolderPaths {

// The file as the file system takes it (native separators), after the checks.
QString inside(const QString &folder, const QString &relative);
// The same file made ready for the agent: an old file there is deleted (a link there is removed, not
// what it points at) and its folder is created with all missing parents, all inside the folder.
// Throws FileError when the old file cannot be deleted or the folder not created.
QString prepareOutput(const QString &folder, const QString &relative);
// The bytes of a file the agent wrote there (a path `inside` gave), checked again on reading since a
// link may have taken its place meanwhile: none when it is missing, no regular file (a link, a pipe),
// out of the folder or longer than `limit` bytes (the refusal is logged).
// All of these touch the disk: off the UI thread.
std::optional<QByteArray> read(const QString &folder, const QString &file, qint64 limit = 1 << 20);

} // namespace WorkFolderPaths
