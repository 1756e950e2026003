#include "services/agents/agent_limit_time.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

constexpr qint64 dayS = 86400;
constexpr qint64 hourS = 3600;

// "pm" adds 12 below noon, "12am" is midnight; none when the clock time does not exist.
std::optional<QTime> clockTime(int hour, int minute, QString suffix)
{
    suffix = suffix.toLower().remove(QLatin1Char('.'));
    if (suffix == QLatin1String("pm") && hour < 12)
        hour += 12;
    else if (suffix == QLatin1String("am") && hour == 12)
        hour = 0;
    if (hour > 23 || minute > 59)
        return std::nullopt;
    return QTime(hour, minute);
}

// The same wall-clock moment on another day, in the zone of `now`.
QDateTime at(const QDateTime &now, QDate date, QTime time)
{
    QDateTime moment = now;
    moment.setDate(date);
    moment.setTime(time);
    return moment;
}

// "now" in the zone named right after the matched time ("resets 5pm (America/New_York)"); the zone of
// "now" itself when no zone follows or the name is unknown.
QDateTime nowInNamedZone(const QString &text, const QRegularExpressionMatch &match, const QDateTime &now)
{
    static const QRegularExpression zoneName(QStringLiteral("\\s*\\(?\\s*([A-Za-z][A-Za-z0-9_+-]*(?:/[A-Za-z0-9_+-]+)*)"));
    const QRegularExpressionMatch zone =
        zoneName.match(text, match.capturedEnd(0), QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (!zone.hasMatch())
        return now;
    const QByteArray id = zone.captured(1).toUtf8();
    if (!QTimeZone::isTimeZoneIdAvailable(id))
        return now;
    return now.toTimeZone(QTimeZone(id));
}

int monthNumber(const QString &word)
{
    static const QStringList months = QStringLiteral("jan feb mar apr may jun jul aug sep oct nov dec").split(u' ');
    return int(months.indexOf(word.left(3).toLower())) + 1;
}

std::optional<QDateTime> parseDatedReset(const QString &text, const QDateTime &givenNow)
{
    static const QRegularExpression dated(
        QStringLiteral("reset[s]?\\s+(?:(?<mon1>[a-z]{3,9})\\.?\\s+(?<day1>\\d{1,2})|(?<day2>\\d{1,2})\\s+(?<mon2>[a-z]{3,9})\\.?)"
                       "(?:,?\\s*(?:at\\s*)?|\\s+)(?<h>\\d{1,2})(?:[:.](?<min>\\d{2}))?\\s*(?<sfx>[ap]\\.?m\\.?)?"),
        QRegularExpression::CaseInsensitiveOption);

    const QRegularExpressionMatch match = dated.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDateTime now = nowInNamedZone(text, match, givenNow);
    const QString monthWord = match.hasCaptured(QStringLiteral("mon1")) ? match.captured(QStringLiteral("mon1"))
                                                                         : match.captured(QStringLiteral("mon2"));
    const int month = monthNumber(monthWord);
    if (month == 0)
        return std::nullopt;
    const int day = (match.hasCaptured(QStringLiteral("day1")) ? match.captured(QStringLiteral("day1"))
                                                                : match.captured(QStringLiteral("day2")))
                        .toInt();
    const std::optional<QTime> time = clockTime(match.captured(QStringLiteral("h")).toInt(),
                                                match.captured(QStringLiteral("min")).toInt(),
                                                match.captured(QStringLiteral("sfx")));
    if (!time)
        return std::nullopt;

    // A day the month does not have (30 February) is no date at all.
    const QDate date(now.date().year(), month, day);
    if (!date.isValid())
        return std::nullopt;
    const QDateTime candidate = at(now, date, *time);
    if (!candidate.isValid())
        return std::nullopt;
    if (candidate.secsTo(now) <= dayS)
        return candidate;
    // Next year's date is counted from the first of the month, so 29 February becomes 1 March.
    return at(now, QDate(date.year() + 1, month, 1).addDays(day - 1), *time);
}

std::optional<QDateTime> parseClockReset(const QString &text, const QDateTime &givenNow)
{
    static const QRegularExpression clock(QStringLiteral("reset[s]?\\s*(?:at\\s*)?(\\d{1,2})(?:[:.](\\d{2}))?\\s*([ap]\\.?m\\.?)?"),
                                          QRegularExpression::CaseInsensitiveOption);

    const QRegularExpressionMatch match = clock.match(text);
    // A bare number ("resets 17") is no clock time.
    if (!match.hasMatch() || (!match.hasCaptured(2) && !match.hasCaptured(3)))
        return std::nullopt;
    const QDateTime now = nowInNamedZone(text, match, givenNow);
    const std::optional<QTime> time = clockTime(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3));
    if (!time)
        return std::nullopt;
    const QDateTime today = at(now, now.date(), *time);
    if (!today.isValid())
        return std::nullopt;
    if (today.secsTo(now) <= hourS)
        return today;
    // The same clock time tomorrow, also on a day when the clocks change.
    return at(now, now.date().addDays(1), *time);
}

} // namespace

std::optional<QDateTime> parseSessionResetAt(const QString &text, const QDateTime &now)
{
    if (std::optional<QDateTime> dated = parseDatedReset(text, now))
        return dated;
    return parseClockReset(text, now);
}

bool looksLikeSessionLimit(const QString &text)
{
    const QString lower = text.toLower();
    return (lower.contains(QLatin1String("session limit")) || lower.contains(QLatin1String("usage limit"))
            || lower.contains(QLatin1String("weekly limit")))
        && lower.contains(QLatin1String("reset"));
}
