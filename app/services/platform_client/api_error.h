#pragma once

#include <QString>

#include <stdexcept>

// An error reply of the platform (or an error an operation raises with a status of its own).
class ApiError : public std::runtime_error {
public:
    ApiError(int status, QString message, QString code = {});

    // `message` when not empty, else "HTTP " and the status.
    QString toString() const;

    int status;
    QString message; // what to show the user; may be empty
    QString code;    // the platform's machine-readable code ("EMAIL_NOT_VERIFIED", "PLATFORM_BEHIND"), or empty
};
