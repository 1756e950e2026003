#pragma once

#include <QString>

// The one rule that turns a name from outside (a download, an export title, an attachment, an id read
// from a file) into a local file name that Windows and Linux both hold: its last path part without the
// characters no file name may hold (":" among them, which would name a stream), no trailing dots or
// blanks, never a name Windows keeps for a device whatever its extension ("CON", "nul.txt", "COM1.log"),
// cut in whole characters with its extension kept so that the atomic write's temporary name beside it
// still fits 255 UTF-8 bytes and 255 UTF-16 units, and, given the folder it goes into, the whole path
// with that temporary name fits Windows' 260 characters; "вложение" when nothing is left.
QString safeFileName(const QString &name, const QString &folder = {});
// The same rule for a name made of a part from outside (a title) and a tail of the program's own (a
// version, a date, the extension): the head is cut first, in whole characters, so the tail stays whole.
QString safeFileName(const QString &head, const QString &tail, const QString &folder);
// Whether the name is already one such file name, so it can name a file as it is.
bool isPlainFileName(const QString &name);
