#include "ui/repo_sync/repo_when.h"

QString repoWhen(const QString &text, const QDateTime &now)
{
    const QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!parsed.isValid())
        return {};
    const QDateTime local = parsed.toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QString hm = local.toString(QStringLiteral("HH:mm"));
    if (local.date() == today)
        return QStringLiteral("сегодня ") + hm;
    const QString day = local.toString(local.date().year() == today.year() ? QStringLiteral("dd.MM") : QStringLiteral("dd.MM.yyyy"));
    return day + QLatin1Char(' ') + hm;
}
