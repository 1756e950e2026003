#pragma once

#include "core/files.h"

#include <QString>
#include <QStringList>

class ZipCodec;

namespace files {

// As unpackZip, with the same checks of every entry, but an entry that would land outside (absolute,
// a drive, ".."), a link or other special file, a name Windows refuses (":" among them) or a second
// entry of one name is left out instead of refusing the archive; nothing is ever written for it.
QStringList unpackZipSkippingUnsafe(const QString &archive, const QString &target, UnpackLimits limits = {},
                                    Here here = Here::current());

// The archive library, loaded on the first call (off the UI thread); FileError when it cannot load.
const ZipCodec &zipCodec();

} // namespace files
