/*
 * Chooses a noun form by the last two digits of a count; both counted() overloads put the number
 * in front of what form() picks.
 */
#include "core/plural.h"

namespace plural {

const QString &form(qint64 count, const QString &one, const QString &few, const QString &many)
{
    // Negating the remainder, not the count, cannot overflow even for the lowest qint64; -21 gives
    // 21 and takes `one`.
    const qint64 last = (count < 0 ? -(count % 100) : count % 100);
    if (last >= 11 && last <= 14)
        return many;
    switch (last % 10) {
    case 1:
        return one;
    case 2:
    case 3:
    case 4:
        return few;
    default:
        return many;
    }
}

QString counted(qint64 count, const QString &one, const QString &few, const QString &many)
{
    return QString::number(count) + QLatin1Char(' ') + form(count, one, few, many);
}

QString counted(const QString &count, const QString &one, const QString &few, const QString &many)
{
    bool whole = false;
    const qint64 number = count.toLongLong(&whole);
    return count + QLatin1Char(' ') + (whole ? form(number, one, few, many) : many);
}

} // namespace plural
