#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Whole-file reads and writes of the program's own files. A write goes beside the file and replaces
// it in one rename, so a reader never sees half a file and a failed write leaves the old one.

// The file as UTF-8; empty when it cannot be read.
QString readFileText(const QString &path);
// False when the bytes could not be written whole or put in place.
bool replaceFile(const QString &path, const QByteArray &bytes);
// The same, put in place only when `stillDue` agrees: it is asked once the new bytes are on disk beside
// the file, just before the rename, so a caller can make sure the old file is still the one it read.
bool replaceFileIf(const QString &path, const QByteArray &bytes, const std::function<bool()> &stillDue);
// The same, failing with `FileError::notWritten`.
void replaceFileOrThrow(const QString &path, const QByteArray &bytes);
// The same for a file that holds a secret: readable and writable by the user alone from its first byte.
void replaceOwnerOnlyFileOrThrow(const QString &path, const QByteArray &bytes);
