#pragma once

#include <QString>

#include <optional>

// The checks of a document path ("docs/…", "/"-separated) before the mirror writes or deletes it.
namespace DocsPaths {

// A control character or one of \ : * ? " < > |, which no file name on Windows may hold.
bool unsafe(const QString &path);
// Begins with "docs/", has no empty, "." or ".." part and no unsafe character.
bool namedSafely(const QString &path);
// The file in the folder for the path, when it lies inside the folder's "docs" once every link on the
// way (and the file itself, when it is a link) is resolved; none otherwise.
std::optional<QString> target(const QString &folder, const QString &path);

} // namespace DocsPaths
