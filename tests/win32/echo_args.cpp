// A small Win32 program for the Win32 checks. With no mode it prints its command line, then its arguments
// as CommandLineToArgvW splits the line, one a line, each as the hex of its UTF-16 units, then "end". "--wait <dir>"
// writes "<dir>\<pid>.ready" and waits for ever; "--spawn <dir>" starts a "--wait <dir>" of itself and
// ends at once, leaving it without a parent.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

void print(const std::string &text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), DWORD(text.size()), &written, nullptr);
}

std::wstring self()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

} // namespace

int main()
{
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv)
        return 2;
    const std::wstring mode = count > 1 ? argv[1] : L"";
    if (mode == L"--wait" && count > 2) {
        const std::wstring mark = std::wstring(argv[2]) + L"\\" + std::to_wstring(GetCurrentProcessId()) + L".ready";
        HANDLE file = CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        Sleep(INFINITE);
    }
    if (mode == L"--spawn" && count > 2) {
        std::wstring line = L"\"" + self() + L"\" --wait \"" + argv[2] + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(self().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            return 3;
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return 0;
    }
    std::string out;
    const auto hex = [&out](const wchar_t *text) {
        char unit[8];
        for (const wchar_t *c = text; *c; ++c) {
            std::snprintf(unit, sizeof(unit), "%04x", unsigned(*c));
            out += unit;
        }
        out += "\n";
    };
    hex(GetCommandLineW());
    for (int i = 1; i < count; ++i)
        hex(argv[i]);
    print(out + "end\n");
    LocalFree(argv);
    return 0;
}
