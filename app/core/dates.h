#pragma once

#include <QDateTime>
#include <QString>

// Times as the program shows and stores them: each format is named once here.
namespace dates {

inline const QString clock = QStringLiteral("HH:mm");                           // 14:05
inline const QString clockSeconds = QStringLiteral("HH:mm:ss");                // 14:05:09
inline const QString clockMillis = QStringLiteral("HH:mm:ss.zzz");             // 14:05:09.120
inline const QString dayMonth = QStringLiteral("dd.MM");                       // 17.12
inline const QString dayMonthYear = QStringLiteral("dd.MM.yyyy");              // 17.12.2026
inline const QString dayMonthClock = QStringLiteral("dd.MM HH:mm");            // 17.12 14:05
inline const QString clockDayMonth = QStringLiteral("HH:mm dd.MM");            // 14:05 17.12
inline const QString dayMonthYearClock = QStringLiteral("dd.MM.yyyy HH:mm");   // 17.12.2026 14:05
inline const QString isoMinute = QStringLiteral("yyyy-MM-ddTHH:mm");           // 2026-12-17T14:05, no zone
inline const QString isoMillis = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");    // no zone
inline const QString stampMillis = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");  // 2026-12-17 14:05:09.120
inline const QString fileStamp = QStringLiteral("yyyy-MM-dd-HH-mm-ss");        // in a file name
inline const QString fileDay = QStringLiteral("yyyy-MM-dd");                     // 2026-12-17, in a file name
inline const QString dayMonthYearCommaClock = QStringLiteral("dd.MM.yyyy, HH:mm"); // 17.12.2026, 14:05

// ISO 8601 with milliseconds, in UTC ("2026-12-17T14:05:09.120Z"): what the platform and our files store.
QString isoUtc(const QDateTime &moment);
// An ISO 8601 time, with or without milliseconds and zone; invalid when the text is none.
QDateTime parseIso(const QString &text);

} // namespace dates
