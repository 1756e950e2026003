#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The moment named by a "resets" phrase with a clock time, with or without a date. A time followed by a
// zone name ("resets 5pm (America/New_York)") is read in that zone; a time without one, or with a zone
// unknown here, in the zone `now` is given in (callers pass the local time, tests fix a zone).
std::optional<QDateTime> parseSessionResetAt(const QString &text, const QDateTime &now);

// A session, usage or weekly limit message that says when it resets.
bool looksLikeSessionLimit(const QString &text);
