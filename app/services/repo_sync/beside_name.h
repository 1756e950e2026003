#pragma once

#include <QString>

// The path of a copy kept beside `path`: its name with `suffix` added. A name that would pass the
// 255 bytes a file name may take is shortened before its extension, so the copy still opens as the
// original does.
QString besideName(const QString &path, const QString &suffix);
