/*
 * Converts moments to and from ISO 8601 text and names months in the Russian genitive, as a date
 * needs.
 */
#include "core/dates.h"

#include <QStringList>

namespace dates {

QString isoUtc(const QDateTime &moment) { return moment.toUTC().toString(Qt::ISODateWithMs); }

QDateTime parseIso(const QString &text) { return QDateTime::fromString(text, Qt::ISODateWithMs); }

QString genitiveMonth(int month)
{
    static const QStringList names{QStringLiteral("января"), QStringLiteral("февраля"), QStringLiteral("марта"),   QStringLiteral("апреля"),
                                   QStringLiteral("мая"),    QStringLiteral("июня"),    QStringLiteral("июля"),    QStringLiteral("августа"),
                                   QStringLiteral("сентября"), QStringLiteral("октября"), QStringLiteral("ноября"), QStringLiteral("декабря")};
    // Months count from 1 and the list from 0, so 12 reads index 11; 0 or 13 gives an empty
    // string.
    return month >= 1 && month <= 12 ? names.at(month - 1) : QString();
}

} // namespace dates
