/*
 * Asks the dynamic linker which file holds an address of this module and returns that file's
 * absolute folder, or an empty string if it cannot tell.
 */
#include "platform/module_folder.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace {

// An address inside the module.
const char moduleAnchor = 0;

} // namespace

QString moduleFolder()
{
    Dl_info info{};
    if (dladdr(&moduleAnchor, &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}
