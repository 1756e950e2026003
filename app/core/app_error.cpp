#include "core/app_error.h"

#include <QDir>

FileError FileError::notWritten(const QString &path)
{
    return FileError(QStringLiteral("Не удалось записать файл: %1").arg(path));
}

FileError FileError::notReplaced(const QString &path)
{
    return FileError(QStringLiteral("Не удалось заменить файл: %1").arg(path));
}

FileError FileError::notOpened(const QString &path)
{
    return FileError(QStringLiteral("Не удалось открыть файл для отправки: %1").arg(path));
}

QString failureText(std::exception_ptr failure)
{
    static const QString unknown = QStringLiteral("неизвестная ошибка");
    if (!failure)
        return unknown;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return unknown;
    }
}

QString withoutExceptionPrefix(QString text)
{
    static const QString prefix = QStringLiteral("Exception: ");
    const qsizetype at = text.indexOf(prefix);
    if (at >= 0)
        text.remove(at, prefix.size());
    return text;
}

QString shownFailureText(std::exception_ptr failure)
{
    return withoutExceptionPrefix(failureText(failure));
}
