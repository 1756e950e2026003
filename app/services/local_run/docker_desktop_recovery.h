#pragma once

#include "core/app_error.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// Why a restart of Docker Desktop was refused or did not bring the engine back; the text is for the user.
class DockerDesktopRecoveryException : public AppError {
public:
    using AppError::AppError;
};

// A docker command line that talks to Docker Desktop's own engine, which the program may restart.
class DockerDesktopRecovery {
public:
    static constexpr std::chrono::seconds contextLimit{3};
    static constexpr std::chrono::seconds restartLimit{24};
    static constexpr std::chrono::seconds probeLimit{4};
    static constexpr std::chrono::seconds engineWait{75};
    static constexpr std::chrono::seconds probePause{2};

    DockerDesktopRecovery(QString dockerPath, QString endpoint)
        : _dockerPath(std::move(dockerPath)), _endpoint(std::move(endpoint)) {}

    const QString &dockerPath() const { return _dockerPath; }
    const QString &endpoint() const { return _endpoint; }

    // The recovery when this docker's current context is Docker Desktop's engine; none otherwise or on any failure.
    static QCoro::Task<std::optional<DockerDesktopRecovery>> detect(QString dockerPath);
    static bool ownsEndpoint(const QString &endpoint);
    // Whether a restart runs now, anywhere in the program.
    static bool restarting();

    // Restarts Docker Desktop and waits until the engine answers; throws DockerDesktopRecoveryException.
    QCoro::Task<void> restart(std::function<void(QString)> progress) const;

private:
    static QCoro::Task<void> _restart(DockerDesktopRecovery recovery, std::function<void(QString)> progress);

    QString _dockerPath;
    QString _endpoint;
};
