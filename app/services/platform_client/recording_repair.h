#pragma once

#include "core/hook.h"

#include <QString>

// A recording's mislabelled WAV header is mended before its upload; the repair is the meetings', a
// later subsystem. Called on the upload's worker.
struct RecordingRepair {
    struct Hooks {
        Hook<void(QString path)> repair;
    };
    static Hooks &hooks();
};
