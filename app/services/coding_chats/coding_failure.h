#pragma once

#include "core/app_error.h"

#include <QString>

// A failure of the coding service whose whole text is ready for the status line: a plain failure reads
// "Exception: " and its message, a cancelled or stale state "Bad state: " and its message.
class CodingFailure : public AppError {
public:
    using AppError::AppError;
    static CodingFailure plain(const QString &message) { return CodingFailure(QStringLiteral("Exception: ") + message); }
    static CodingFailure cancelled(const QString &message) { return CodingFailure(QStringLiteral("Bad state: ") + message); }
};
