#pragma once

#include <QString>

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

} // namespace WorkFolderPaths
