#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// When a usage limit named in an agent's text resets: an epoch stamp ("|1767225600", "resets_at=..."),
// an ISO-8601 stamp beside the word "reset", a retry delay, or a "resets" clock time, in that order.
std::optional<QDateTime> agentLimitReset(const QString &text, const QDateTime &now);
