#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

// What the Docker check found: state "running", "stopped" or "missing", and a detail text.
struct DockerProbe {
    QString detail;
    QString state;
};

// The local run environment of this computer.
class LocalEnv {
public:
    static constexpr std::chrono::milliseconds dockerProbeLimit{15000};

    // Asks the Docker engine for its version through the stored or found docker; never fails.
    static QCoro::Task<DockerProbe> dockerProbe(std::chrono::milliseconds limit = dockerProbeLimit);
};
