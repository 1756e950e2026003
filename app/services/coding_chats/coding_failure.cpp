/*
 * Rethrows a held failure, which must not be null, to read its text: `what()` as UTF-8, or a fixed
 * line.
 */
#include "services/coding_chats/coding_failure.h"

QString codingFailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Exception: неизвестный сбой");
    }
}
