#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A value of the wrong JSON kind where a record or reply needs a certain one.
class JsonTypeError : public std::runtime_error {
public:
    explicit JsonTypeError(const QString &where);
    QString message() const { return QString::fromUtf8(what()); }
};

namespace json {

// The text form of a member; absent or null gives the fallback.
QString text(const Json &object, const char *key, const QString &fallback = {});
// The value as an object; throws JsonTypeError for any other kind. `what` names it in the error.
const Json &requireObject(const Json &value, const char *what);

// Record fields. A missing or null member gives the fallback everywhere; a member of the wrong kind
// throws JsonTypeError where the record needs a number, object or list.
// Integer: a JSON number, a real one cut towards zero.
qint64 intField(const Json &object, const char *key, qint64 fallback = 0);
// True only for the JSON value true.
bool boolField(const Json &object, const char *key);
Json objectField(const Json &object, const char *key);
// The objects of a list, in order; other elements are skipped.
QList<Json> objectList(const Json &object, const char *key);
// The text forms of a list's elements, in order; a member of another kind throws JsonTypeError naming the key.
QStringList textList(const Json &object, const char *key);
// The text form parsed as an ISO 8601 date and time; nullopt when absent or not a date.
std::optional<QDateTime> dateField(const Json &object, const char *key);

} // namespace json
