#pragma once

#include "core/app_error.h"

#include <optional>

// A failed step of the final acceptance: the text for the user, a code for the platform ("health_failed",
// "health_timeout", "service_unreachable", "command_failed", "command_timeout"), and the exit code or
// port concerned when there is one.
class AcceptanceCommandError : public AppError {
public:
    AcceptanceCommandError(const QString &message, QString code, std::optional<qint64> exitCode = std::nullopt,
                           std::optional<int> port = std::nullopt)
        : AppError(message), _code(std::move(code)), _exitCode(exitCode), _port(port) {}
    QString message() const { return text(); }
    const QString &code() const { return _code; }
    std::optional<qint64> exitCode() const { return _exitCode; }
    std::optional<int> port() const { return _port; }

private:
    QString _code;
    std::optional<qint64> _exitCode;
    std::optional<int> _port;
};
