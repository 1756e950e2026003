#pragma once

#include <QDateTime>
#include <QString>

// The short local time of the repository history: "сегодня 14:07", "05.03 14:07" in the current year,
// "05.03.2025 14:07" in another; empty for a text that is no ISO 8601 time.
QString repoWhen(const QString &text, const QDateTime &now = QDateTime::currentDateTime());
