/*
 * Gives an error a readable text, shared by what() and toString().
 */
#include "services/platform_client/api_error.h"

namespace {
QString textOf(int status, const QString &message)
{
    return message.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : message;
}
} // namespace

// The base class is initialised first, so textOf() reads the message before it is moved into the
// field.
ApiError::ApiError(int status, QString message, QString code)
    : std::runtime_error(textOf(status, message).toStdString())
    , status(status)
    , message(std::move(message))
    , code(std::move(code))
{
}

QString ApiError::toString() const { return textOf(status, message); }
