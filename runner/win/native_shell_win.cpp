// The desktop shell on Windows, in plain Win32 (no Qt types), so it compiles on its own.
#include "native_shell.h"

#include <windows.h>

#include <dwmapi.h>
#include <shobjidl.h>

#include <cstdio>
#include <cstring>
#include <ios>
#include <vector>

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDKs do not name it.
constexpr DWORD darkModeAttribute = 20;
constexpr WORD iconResource = 101;

HWND handleOf(nativeshell::WindowId window) { return reinterpret_cast<HWND>(window); }

// A GUI program's standard streams go nowhere; point the ones without a target at the console.
// Streams the parent redirected (a pipe, a file) keep their target.
void reopenOnConsole()
{
    FILE *reopened = nullptr;
    if (_fileno(stdout) < 0 || GetStdHandle(STD_OUTPUT_HANDLE) == nullptr)
        (void)freopen_s(&reopened, "CONOUT$", "w", stdout);
    if (_fileno(stderr) < 0 || GetStdHandle(STD_ERROR_HANDLE) == nullptr)
        (void)freopen_s(&reopened, "CONOUT$", "w", stderr);
    std::ios::sync_with_stdio(true);
}

// The title bar is dark exactly when the user's apps theme is dark; unreadable: left as it is.
void applyTitleBarTheme(HWND window)
{
    DWORD light = 1;
    DWORD size = sizeof(light);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
        return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, darkModeAttribute, &dark, sizeof(dark));
}

void applyProgramIcon(HWND window)
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const auto load = [instance](int metricX, int metricY) {
        return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(iconResource), IMAGE_ICON,
                                             GetSystemMetrics(metricX), GetSystemMetrics(metricY), LR_DEFAULTCOLOR));
    };
    // Shared for the life of the program: the window keeps using them.
    static const HICON bigIcon = load(SM_CXICON, SM_CYICON);
    static const HICON smallIcon = load(SM_CXSMICON, SM_CYSMICON);
    if (bigIcon)
        SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
    if (smallIcon)
        SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
}

// An icon from top-down 0xAARRGGBB pixels (the byte order of a 32-bit DIB); null when GDI fails.
HICON iconFromPixels(const std::uint32_t *pixels, int size)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    if (!screen)
        return nullptr;
    void *bits = nullptr;
    HBITMAP colour = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour || !bits) {
        if (colour)
            DeleteObject(colour);
        return nullptr;
    }
    std::memcpy(bits, pixels, std::size_t(size) * std::size_t(size) * sizeof(std::uint32_t));
    // One-bit rows are padded to 16 bits; an all-zero mask leaves the alpha channel in charge.
    const std::vector<BYTE> zeros(std::size_t((size + 15) / 16 * 2) * std::size_t(size), 0);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, zeros.data());
    HICON icon = nullptr;
    if (mask) {
        ICONINFO parts{};
        parts.fIcon = TRUE;
        parts.hbmMask = mask;
        parts.hbmColor = colour;
        icon = CreateIconIndirect(&parts);
        DeleteObject(mask);
    }
    DeleteObject(colour);
    return icon;
}

// A taskbar list made for one call; a failure leaves the overlay as it was.
template<typename Use> void withTaskbar(Use use)
{
    ITaskbarList3 *taskbar = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void **>(&taskbar))) ||
        !taskbar)
        return;
    if (SUCCEEDED(taskbar->HrInit()))
        use(taskbar);
    taskbar->Release();
}

} // namespace

namespace nativeshell {

void attachConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        reopenOnConsole();
        return;
    }
    if (IsDebuggerPresent() && AllocConsole())
        reopenOnConsole();
}

void initThread() { (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

void endThread() { CoUninitialize(); }

void decorateWindow(WindowId window)
{
    const HWND handle = handleOf(window);
    if (!handle)
        return;
    applyProgramIcon(handle);
    applyTitleBarTheme(handle);
}

void cloak(WindowId window, bool cloaked)
{
    const HWND handle = handleOf(window);
    const BOOL value = cloaked ? TRUE : FALSE;
    if (handle)
        DwmSetWindowAttribute(handle, DWMWA_CLOAK, &value, sizeof(value));
}

bool isColourChange(const void *message)
{
    const MSG *msg = static_cast<const MSG *>(message);
    if (!msg)
        return false;
    if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED)
        return true;
    // Switching the apps theme between light and dark arrives as this setting change.
    return msg->message == WM_SETTINGCHANGE && msg->lParam &&
           lstrcmpW(reinterpret_cast<LPCWSTR>(msg->lParam), L"ImmersiveColorSet") == 0;
}

void setOverlay(WindowId window, const std::uint32_t *pixels, int size, const std::u16string &description)
{
    withTaskbar([&](ITaskbarList3 *taskbar) {
        HICON icon = pixels ? iconFromPixels(pixels, size) : nullptr;
        const std::wstring text(description.begin(), description.end());
        // Without an icon the overlay is cleared.
        taskbar->SetOverlayIcon(handleOf(window), icon, icon ? text.c_str() : nullptr);
        if (icon)
            DestroyIcon(icon);
    });
}

void clearOverlay(WindowId window)
{
    withTaskbar([&](ITaskbarList3 *taskbar) { taskbar->SetOverlayIcon(handleOf(window), nullptr, nullptr); });
}

bool holdProfile(const std::u16string &profileFolder)
{
    // A mutex of the user's session named after the profile; the system frees it with a crashed copy.
    std::wstring name = L"Local\\TrelkHelper:";
    for (const char16_t c : profileFolder)
        name += c == u'\\' ? L'/' : wchar_t(c);
    if (name.size() >= MAX_PATH)
        name.resize(MAX_PATH - 1);
    static HANDLE held = nullptr;
    if (held)
        return true;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex)
        return true; // without the system's help, one copy too many beats none
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    held = mutex; // kept open until the process ends
    return true;
}

void yieldForeground() { AllowSetForegroundWindow(ASFW_ANY); }

void flash(WindowId window)
{
    FLASHWINFO info{};
    info.cbSize = sizeof(info);
    info.hwnd = handleOf(window);
    info.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    info.uCount = 0;
    info.dwTimeout = 0;
    FlashWindowEx(&info);
}

} // namespace nativeshell
