#pragma once

#include <cstdint>
#include <string>

// What the runner needs of the desktop shell. The Windows side (win/) is plain Win32 without Qt
// types, so it compiles on its own; other systems get the stand-ins in posix/.
namespace nativeshell {

// The native id of a top-level window (QWidget::winId()).
using WindowId = std::uintptr_t;

// Started from a console, write into it; under a debugger without one, open a new console.
void attachConsole();
// The main thread's COM apartment, for the taskbar objects.
void initThread();
void endThread();

// Once the window exists: its icon and a title bar that follows the user's light or dark apps theme.
void decorateWindow(WindowId window);
// Whether a native message of the window is a change of the system colours or theme; the title
// bar is then decorated again.
bool isColourChange(const void *message);
// Keeps a shown window off the screen while it paints (Windows: DWM cloaking), so that it appears
// with its first frame and not as an empty frame before it. Elsewhere nothing: a Wayland surface
// shows only with its first buffer anyway.
void cloak(WindowId window, bool cloaked);

// The taskbar overlay: 32 x 32 pixels, 0xAARRGGBB, rows top-down; no pixels clears it.
void setOverlay(WindowId window, const std::uint32_t *pixels, int size, const std::u16string &description);
void clearOverlay(WindowId window);
// Flashes the taskbar button until the window comes to the foreground.
void flash(WindowId window);

// Holds the user profile in `profileFolder` for this copy of the program until the process ends; false
// when another running copy holds it. What a crashed copy held is free again.
bool holdProfile(const std::u16string &profileFolder);
// A second start lets the copy that holds the profile bring its window to the foreground.
void yieldForeground();

} // namespace nativeshell
