/*
 * Forwards badge results to the native shell, asking the window for its id on each call.
 */
#include "native_taskbar.h"

#include "native_shell.h"

#include <QWidget>

void NativeTaskbar::setOverlay(const BadgeIcon &icon, const QString &description)
{
    // The shell reads raw 0xAARRGGBB pixels; this local image keeps them alive through the call.
    const QImage pixels = icon.image.convertToFormat(QImage::Format_ARGB32);
    nativeshell::setOverlay(window_->winId(), reinterpret_cast<const std::uint32_t *>(pixels.constBits()),
                            badgeIconSize, description.toStdU16String());
}

void NativeTaskbar::clearOverlay() { nativeshell::clearOverlay(window_->winId()); }

void NativeTaskbar::flash() { nativeshell::flash(window_->winId()); }
