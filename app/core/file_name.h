#pragma once

#include <QString>

// A name from outside (an attachment, an id read from a file) as one file name in a folder: its last
// path part without the characters no file name may hold, never a name Windows keeps for a device, cut
// to 255 UTF-8 bytes in whole characters with its extension kept; "вложение" when nothing is left.
QString safeFileName(const QString &name);
// Whether the name is already one such file name, so it can name a file as it is.
bool isPlainFileName(const QString &name);
