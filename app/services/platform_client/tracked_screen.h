#pragma once

#include <QString>

// Base of a screen state that counts as a telemetry layer for as long as it exists.
class TrackedScreen {
public:
    explicit TrackedScreen(QString trackKey);
    ~TrackedScreen();
    TrackedScreen(const TrackedScreen &) = delete;
    TrackedScreen &operator=(const TrackedScreen &) = delete;

    // Read once, so that opening and closing use the same key.
    const QString &trackKey() const { return _tracked; }

private:
    const QString _tracked;
};
