#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The frame of the program's own window; this system never produces one.
struct AppWindowFrame {};

// The one point of contact with the system's screen-recording permission and window state: fixed
// answers here, and the settings call over a channel that nothing answers.
struct ScreenCapturePermission {
    static QCoro::Task<bool> granted();
    // Invokes "openSettings" on "trelk/screen_capture"; never fails towards the caller.
    static QCoro::Task<void> openSettings();
    static QCoro::Task<bool> reset();
    static QCoro::Task<bool> setFullscreen();
    static QCoro::Task<std::optional<AppWindowFrame>> windowFrame();
};

// A PNG picture of the primary screen as "shot-<ms>.png" in `directory` (made when missing); none when
// no picture was made or it came out at 512 bytes or less.
QCoro::Task<std::optional<QString>> captureScreen(QString directory);
