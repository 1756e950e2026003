#include "platform/registry_path.h"

#include <windows.h>

#include <vector>

namespace {

// The value as stored, variables not expanded; "" when it is missing or not text.
std::wstring storedPath(HKEY root, const wchar_t *subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    std::wstring value;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, L"Path", nullptr, &type, nullptr, &size) == ERROR_SUCCESS
        && (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE *>(buffer.data()), &size) == ERROR_SUCCESS)
            value.assign(buffer.data());
    }
    RegCloseKey(key);
    return value;
}

std::wstring expanded(const std::wstring &text)
{
    const DWORD length = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (length == 0)
        return text;
    std::vector<wchar_t> buffer(length, L'\0');
    if (ExpandEnvironmentStringsW(text.c_str(), buffer.data(), length) == 0)
        return text;
    return buffer.data();
}

} // namespace

std::optional<std::u16string> registryPath()
{
    std::wstring joined;
    for (const std::wstring &value :
         {storedPath(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"),
          storedPath(HKEY_CURRENT_USER, L"Environment")}) {
        if (value.empty())
            continue;
        if (!joined.empty())
            joined += L';';
        joined += expanded(value);
    }
    return std::u16string(joined.begin(), joined.end());
}
