/*
 * Builds the user's text for file failures and turns caught exceptions into text. The factories
 * pair a Russian message with a Reason that callers can branch on. The failureText() functions go
 * the other way, reading what() as UTF-8, which is how AppError stored it.
 */
#include "core/app_error.h"

#include <QDir>

namespace {

QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

} // namespace

FileError FileError::notWritten(const QString &path)
{
    return FileError(QStringLiteral("Не удалось записать файл: %1").arg(path), Reason::NotWritten);
}

FileError FileError::missing(const QString &path)
{
    return FileError(QStringLiteral("Файл не найден: %1").arg(shown(path)), Reason::Missing);
}

FileError FileError::link(const QString &path)
{
    return FileError(QStringLiteral("На месте файла стоит ссылка, программа её не открывает: %1").arg(shown(path)),
                     Reason::Link);
}

FileError FileError::notRegular(const QString &path)
{
    return FileError(QStringLiteral("Это не обычный файл, программа его не читает: %1").arg(shown(path)),
                     Reason::NotRegular);
}

FileError FileError::tooBig(const QString &path, qint64 cap)
{
    // Integer division rounds the limit down, and the floor of 1 keeps a tiny cap from showing as
    // zero: 5242880 gives "5 МБ", 1572864 gives "1 МБ", 2048 gives "2 КБ" and 500 gives "1 КБ".
    const QString limit = cap >= 1024 * 1024 ? QStringLiteral("%1 МБ").arg(cap / (1024 * 1024))
                                             : QStringLiteral("%1 КБ").arg(qMax<qint64>(1, cap / 1024));
    // Both values go into one arg() call, which fills the places in a single pass, so a "%1" or
    // "%2" inside the path is left as it is.
    return FileError(QStringLiteral("Файл больше %1 и не прочитан: %2").arg(limit, shown(path)), Reason::TooBig);
}

FileError FileError::notRead(const QString &path)
{
    return FileError(QStringLiteral("Не удалось прочитать файл: %1").arg(shown(path)), Reason::NotRead);
}

FileError FileError::outside(const QString &path)
{
    return FileError(QStringLiteral("Путь выходит за пределы папки: %1").arg(shown(path)), Reason::Outside);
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
    // With the default argument the pointer is null when no exception is being handled, and
    // rethrowing a null pointer is undefined, so it is answered before the try.
    if (!failure)
        return unknown;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return failureText(error);
    } catch (...) {
        return unknown;
    }
}

QString failureText(const std::exception &failure) { return QString::fromUtf8(failure.what()); }

QString withoutExceptionPrefix(QString text)
{
    static const QString prefix = QStringLiteral("Exception: ");
    // The first occurrence is cut wherever it stands, not just at the start: "Load: Exception: no
    // reply" becomes "Load: no reply". Later occurrences stay.
    const qsizetype at = text.indexOf(prefix);
    if (at >= 0)
        text.remove(at, prefix.size());
    return text;
}

QString shownFailureText(std::exception_ptr failure)
{
    return withoutExceptionPrefix(failureText(failure));
}
