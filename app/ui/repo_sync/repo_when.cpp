/*
 * Turns an ISO time text into a short label in local time.
 */
#include "ui/repo_sync/repo_when.h"

#include "core/dates.h"

QString repoWhen(const QString &text, const QDateTime &now)
{
    const QDateTime parsed = dates::parseIso(text.trimmed());
    if (!parsed.isValid())
        return {};
    // Local dates decide: 22:30 UTC on 4 March is already 5 March at UTC+3.
    const QDateTime local = parsed.toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QString hm = local.toString(dates::clock);
    if (local.date() == today)
        return QStringLiteral("сегодня ") + hm;
    const QString day = local.toString(local.date().year() == today.year() ? dates::dayMonth : dates::dayMonthYear);
    return day + QLatin1Char(' ') + hm;
}
