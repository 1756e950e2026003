#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>

// File-system helpers that never follow links, shared by the layout migration and the folder tree.
namespace fsentries {

enum class Kind { Missing, File, Dir, Link, Other };

std::filesystem::path toFs(const QString &path);
QString fromFs(const std::filesystem::path &path);

// A symbolic link or a Windows junction: never followed by walks, copies or moves.
bool isLink(const QString &path);
// The entry's own type; a link (or junction) is a link, whatever it points at.
Kind kindOf(const QString &path);
// The names in a folder, in listing order; `ok` false when it cannot be listed.
QStringList list(const QString &dir, bool *ok);
// Absolute form with "/" separators, links resolved as far as the path exists, no trailing separator;
// lower case on Windows, where paths ignore letter case.
QString canonical(const QString &path);
// The folder joined with a relative path ("/" separators, "." parts and doubled separators dropped) when
// that path stays strictly inside the folder once every link on the way is resolved; none for a path
// that is absolute, names a drive or stream, steps up, names the folder itself, or passes a link whose
// end cannot be found (it may lead anywhere).
std::optional<QString> inside(const QString &folder, const QString &relative);

} // namespace fsentries
