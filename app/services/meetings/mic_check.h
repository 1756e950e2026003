#pragma once

#include "services/meetings/audio_recorder.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

enum class MicVerdict { ok, silence, failed };

struct MicCheckResult {
    MicVerdict verdict = MicVerdict::failed;
    double level = 0; // the test recording's peak, 0..1
    QString error;    // only for `failed`
    int percent() const;
};

// Whether the microphone works: a short test recording from one device, measured and explained. On
// Windows a blocked microphone gives silence, not an error, so silence sends the user to the privacy page.
class MicCheck {
public:
    // From `device` (none: the system default) through a recorder of its own; the test file, in the
    // temporary folder, is always deleted.
    static QCoro::Task<MicCheckResult> run(std::optional<InputDevice> device);
    static QString explain(const MicCheckResult &result);
    // The system's microphone privacy page where there is one; returns without waiting for it.
    static void openSettings();

    struct Limits {
        std::chrono::milliseconds listen{2000};
    };
    static Limits &limits();

    static constexpr double silenceThreshold = 0.004;
};
