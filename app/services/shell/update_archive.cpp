#include "services/shell/update_archive.h"

#include "core/app_error.h"
#include "core/files.h"

namespace update_archive {

QString unpack(const QString &archive, const QString &target)
{
    try {
        // unpackZip refuses past its limit; the cap is refused itself.
        (void)files::unpackZip(archive, target, {kMaxEntries - 1, qint64(kMaxUnpackedBytes), kMaxRatio});
    } catch (const FileError &error) {
        return error.text();
    }
    return {};
}

QString sha256(const QString &file)
{
    try {
        return files::sha256Of(file, files::Cap::archive);
    } catch (const FileError &) {
        return {};
    }
}

} // namespace update_archive
