/*
 * Adds execute rights for owner, group and others to the permissions a regular file already has,
 * leaving its other bits alone.
 */
#include "core/files.h"
#include "core/ui_thread.h"

#include <QFile>

namespace files {

bool makeExecutable(const QString &path, std::source_location here)
{
    requireOffUiThread("a file's mode", here);
    if (kindOf(path, here) != Kind::File)
        return false;
    return QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

} // namespace files
