/*
 * Turns JSON values, ids and numbers into the dates, labels, links and file names that the standup
 * code uses. Date texts go through one parser, `_moment`, which yields nothing for bad input, so
 * the functions built on it return an empty text. Folder and audio file names both pass through
 * `safeName`, so one id leads to the same place on disk each time. Nothing is kept between calls
 * but constant tables and compiled patterns.
 */
#include "services/standups/standup_formats.h"

#include "core/app_settings.h"
#include "core/dates.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace standups {

namespace {

QString textOf(const Json &value)
{
    if (value.is_null())
        return {};
    return json::textForm(value).trimmed();
}

// The date at the start of an ISO text, read from its own fields.
std::optional<QDate> leadingDate(const QString &text)
{
    // The day must be followed by the end, a "T" or a space: "2026-03-05 16:00" matches,
    // "2026-03-051" does not.
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:$|[T ])"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // The pattern checks digits only, so "2026-02-30" gets this far and is turned away here.
    if (!day.isValid())
        return std::nullopt;
    return day;
}

QString serverBase()
{
    AppSettings *settings = AppSettings::instance();
    QString base = settings ? settings->serverUrl() : QString();
    // Callers append a path that starts with "/", so every trailing slash goes, not just one.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

} // namespace

QString _two(qint64 n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

std::optional<QDateTime> _moment(const Json &value)
{
    QString text = textOf(value);
    if (!leadingDate(text))
        return std::nullopt;
    // Index 10 is the place right after the ten-character date. The size test keeps a date without
    // a time from being read past its end.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    const QDateTime moment = dates::parseIso(text);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

QString _when(const Json &value)
{
    const std::optional<QDateTime> moment = _moment(value);
    if (!moment)
        return {};
    static const QStringList weekdays = {QStringLiteral("пн"), QStringLiteral("вт"), QStringLiteral("ср"), QStringLiteral("чт"),
                                         QStringLiteral("пт"), QStringLiteral("сб"), QStringLiteral("вс")};
    const QDateTime local = moment->toLocalTime();
    // `dayOfWeek` runs from 1 for Monday to 7 for Sunday, hence the shift by one into the list.
    return weekdays.at(local.date().dayOfWeek() - 1) + QStringLiteral(", ") + _two(local.date().day()) + QLatin1Char('.')
         + _two(local.date().month()) + QLatin1Char(' ') + _two(local.time().hour()) + QLatin1Char(':') + _two(local.time().minute());
}

QString _day(const Json &value)
{
    if (!_moment(value))
        return {};
    // `_moment` succeeds only when `leadingDate` does on the same text, so the dereference always
    // has a value. A "2026-03-05T23:30:00Z" stays "05.03" even where local time is already the
    // 6th.
    const QDate day = *leadingDate(textOf(value));
    return _two(day.day()) + QLatin1Char('.') + _two(day.month());
}

QString _dueOf(const Json &task)
{
    const Json *at = json::field(task, "due_at");
    // A "due_at" that is absent or does not parse falls through to "due_date" instead of ending in
    // an empty text.
    if (const std::optional<QDateTime> moment = at ? _moment(*at) : std::nullopt) {
        const QDateTime local = moment->toLocalTime();
        return _two(local.date().day()) + QLatin1Char('.') + _two(local.date().month()) + QLatin1Char(' ') + _two(local.time().hour())
             + QLatin1Char(':') + _two(local.time().minute());
    }
    const Json *day = json::field(task, "due_date");
    return day ? _day(*day) : QString();
}

QString _isoDay(const QDate &day) { return QString::number(day.year()) + QLatin1Char('-') + _two(day.month()) + QLatin1Char('-') + _two(day.day()); }

QString _mmss(std::optional<double> seconds)
{
    const double raw = seconds.value_or(0);
    // Infinity and NaN have no integer form, so they become 0 before the conversion. Otherwise
    // 59.9 gives 59, and -0.5 floors to -1 and is raised to 0.
    const qint64 whole = std::isfinite(raw) ? std::max<qint64>(0, qint64(std::floor(raw))) : 0;
    const qint64 hours = whole / 3600;
    // For 3725 seconds: 1 hour, 3725 / 60 = 62 and 62 % 60 = 2 minutes, 5 seconds left, so
    // "1:02:05".
    const qint64 minutes = whole / 60 % 60;
    const qint64 rest = whole % 60;
    if (hours == 0)
        return _two(minutes) + QLatin1Char(':') + _two(rest);
    return QString::number(hours) + QLatin1Char(':') + _two(minutes) + QLatin1Char(':') + _two(rest);
}

// Anything but a JSON number, a text like "75" included, counts as none and gives "00:00".
QString _mmss(const Json &value) { return _mmss(value.is_number() ? std::optional<double>(value.get<double>()) : std::nullopt); }

QString meetingLink(const QString &meetingId)
{
    return serverBase() + QStringLiteral("/app/standup/m/") + QString::fromLatin1(QUrl::toPercentEncoding(meetingId));
}

QString meetingStatusLabel(const QString &status)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("scheduled"), QStringLiteral("запланирована")}, {QStringLiteral("live"), QStringLiteral("идёт")},
        {QStringLiteral("ended"), QStringLiteral("завершена")},         {QStringLiteral("processing"), QStringLiteral("разбирается")},
        {QStringLiteral("transcribed"), QStringLiteral("разобрана")},   {QStringLiteral("failed"), QStringLiteral("разбор не удался")},
    };
    return labels.value(status, status);
}

QString taskStatusLabel(const QString &status)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("draft"), QStringLiteral("черновик")}, {QStringLiteral("open"), QStringLiteral("в работе")},
        {QStringLiteral("done"), QStringLiteral("сделана")},   {QStringLiteral("cancelled"), QStringLiteral("отменена")},
    };
    return labels.value(status, status);
}

QString safeName(const QString &id)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,80}$"));
    if (plain.match(id).hasMatch())
        return id;
    // An empty id or one over 80 characters also ends here. The same id always gives the same 24
    // hex digits.
    return QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

QString tracksFolder(const QString &meetingId)
{
    return QDir::tempPath() + QStringLiteral("/trelk-tracks/") + safeName(meetingId);
}

Cut phraseCut(const Json &line, std::optional<double> nextAt)
{
    Cut cut;
    cut.trackId = json::scalarText(line, "track_id");
    // The cut begins 0.2 s before the phrase but not before the track: a "track_at" of 0.1 gives
    // 0, not -0.1.
    cut.start = std::max(0.0, json::number(line, "track_at") - 0.2);
    // The phrase's own duration wins over the gap to the next line, and 8 seconds stand in when
    // neither is known.
    double length = 8;
    if (const std::optional<double> duration = json::numberIfAny(line, "dur_s"))
        length = *duration;
    else if (nextAt)
        length = *nextAt - json::number(line, "at_s");
    // The 0.6 covers the 0.2 s lead-in and leaves 0.4 s after the phrase. A "track_at" of 10 with
    // a "dur_s" of 4 gives 9.8 to 14.4. The clamp also absorbs a negative gap, when the next line
    // starts earlier: the cut is then 2 seconds.
    cut.end = cut.start + std::clamp(length + 0.6, 2.0, 30.0);
    return cut;
}

QString audioFileName(const QString &trackId, std::optional<Cut> cut)
{
    const QString base = safeName(trackId);
    if (!cut)
        return base + QStringLiteral(".wav");
    return base + QLatin1Char('-') + QString::number(cut->start, 'f', 1) + QLatin1Char('-') + QString::number(cut->end, 'f', 1) + QStringLiteral(".wav");
}

QString withExtension(const QString &path, const QString &extension)
{
    return path.endsWith(extension, Qt::CaseInsensitive) ? path : path + extension;
}

} // namespace standups
