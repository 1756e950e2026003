#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The lenient readers of the critic's records: whatever the platform sends, each gives a value or none.
namespace criticread {

// Null gives "", anything else its text form, trimmed.
QString _str(const Json &value);
// A number cut toward zero; else the text form as a whole number (sign, decimal or "0x" hex).
std::optional<qint64> _int(const Json &value);
std::optional<Json> _map(const Json &value);
// The objects of a list; other items are skipped.
QList<Json> _maps(const Json &value);
// A list's non-empty texts; any other value as one text when it is not empty.
QStringList _strings(const Json &value);
// ISO 8601, in local time.
std::optional<QDateTime> _time(const Json &value);

// The member, or null when it is missing.
const Json &member(const Json &object, const char *key);
// `_str` of the member.
QString strAt(const Json &object, const char *key);
// `_int` of the member within int, 0 for none; or none.
int intAt(const Json &object, const char *key);
std::optional<int> optIntAt(const Json &object, const char *key);
// True only for the JSON true.
bool flag(const Json &object, const char *key);

} // namespace criticread
