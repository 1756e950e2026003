#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The platform's interview recordings, fetched on demand into "trelk-helper-audio" in the system's
// temporary folder and kept there for the next play.
class InterviewAudio {
public:
    static QString folder();
    // "<kind>-<id>.wav"; a kind or id with anything but [A-Za-z0-9_-] is replaced by its hash, so the
    // name never leaves the folder.
    static QString fileName(const Json &recording);
    // The local copy of the recording, downloaded when there is none yet: into a ".part" file renamed
    // once complete, so a cut download is fetched again rather than played broken. Nothing on any failure.
    static QCoro::Task<std::optional<QString>> path(QString projectId, Json recording);
};
