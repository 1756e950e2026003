#pragma once

#include "core/json.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// The texts every standup screen shares: dates, times, statuses, the meeting's web address and the
// local names of its audio.
namespace standups {

// Decimal text padded to two characters: 5 → "05", 123 → "123".
QString _two(qint64 n);
// An ISO 8601 date or date-time (a "T" or a space before the time; "Z" or an offset); a time without
// a zone is local. Nothing when the value is none or does not parse.
std::optional<QDateTime> _moment(const Json &value);
// "пн, 02.03 09:30" in local time; empty when it does not parse.
QString _when(const Json &value);
// "05.03" from the date's own fields, no zone conversion; empty when it does not parse.
QString _day(const Json &value);
// The task's "due_at" as "05.03 16:00" in local time, else `_day` of its "due_date".
QString _dueOf(const Json &task);
// "2026-03-05": also the calendar's day key.
QString _isoDay(const QDate &day);
// Seconds as "mm:ss", from an hour on "h:mm:ss"; none, negatives and fractions floor to whole seconds.
QString _mmss(std::optional<double> seconds);
QString _mmss(const Json &value);

// The meeting's web page: "server_url", "/app/standup/m/" and the id as one path segment.
QString meetingLink(const QString &meetingId);

// "запланирована", "идёт", …; an unknown status as it is.
QString meetingStatusLabel(const QString &status);
// "черновик", "в работе", "сделана", "отменена"; an unknown status as it is.
QString taskStatusLabel(const QString &status);

// An id as a file or folder name: itself when made only of [A-Za-z0-9_-], else a hash of it.
QString safeName(const QString &id);
// The meeting's audio folder: the temporary folder, "trelk-tracks" and the meeting's safe name.
QString tracksFolder(const QString &meetingId);

// A phrase's cut out of its track, in seconds of the track.
struct Cut {
    QString trackId;
    double start = 0;
    double end = 0;
};
// `line` is the phrase, `nextAt` the "at_s" of the line after it when there is one.
Cut phraseCut(const Json &line, std::optional<double> nextAt);
// "<track>-12.3-17.5.wav" for a cut, "<track>.wav" for a whole track (the track id made safe).
QString audioFileName(const QString &trackId, std::optional<Cut> cut = std::nullopt);

// A chosen save path with ".ogg" (or another extension) added unless it ends so in any case.
QString withExtension(const QString &path, const QString &extension);

} // namespace standups
