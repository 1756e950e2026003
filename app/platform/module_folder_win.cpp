/*
 * Finds the module that contains an address of its own and returns the folder of its file, or an
 * empty string on failure.
 */
#include "platform/module_folder.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <iterator>

namespace {

// An address inside the module.
const char moduleAnchor = 0;

} // namespace

QString moduleFolder()
{
    HMODULE module = nullptr;
    // The lookup by address leaves the module's reference count unchanged, so no FreeLibrary is
    // due afterwards.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&moduleAnchor), &module))
        return {};
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(module, path, DWORD(std::size(path)));
    // A path that does not fit is cut and reported with the buffer's size, so a length of 32768
    // counts as failure.
    if (length == 0 || length >= std::size(path))
        return {};
    return QFileInfo(QDir::fromNativeSeparators(QString::fromWCharArray(path, int(length)))).absolutePath();
}
