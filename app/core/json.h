#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// The program keeps the key order of what it reads and writes, and tells integers from floats.
using Json = nlohmann::ordered_json;

// Text that is not JSON, or nests deeper than json::maxDepth; the message is the decoder's.
class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value of the wrong JSON kind where a record or reply needs a certain one.
class JsonTypeError : public std::runtime_error {
public:
    explicit JsonTypeError(const QString &where);
    QString message() const { return QString::fromUtf8(what()); }
};

namespace json {

inline Json str(const QString &text) { return Json(text.toStdString()); }

// Deeper nesting than any record of the program needs; deeper text would exhaust the stack of the
// recursive code that copies, compares and prints values.
inline constexpr int maxDepth = 512;

// Parses UTF-8 text; nullopt when it is not JSON or nests deeper than maxDepth. Every parse of the
// program goes through here.
std::optional<Json> parse(const QByteArray &bytes);
// As `parse`, failing with JsonDecodeError in place of nullopt, for callers that show the decoder's words.
Json decode(const QByteArray &bytes);

inline QByteArray dump(const Json &value, int indent = -1)
{
    const std::string text = value.dump(indent, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Readers that never throw: a missing or mistyped field gives the fallback.
inline const Json *field(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

inline QString string(const Json &object, const char *key, const QString &fallback = {})
{
    const Json *value = field(object, key);
    return value && value->is_string() ? QString::fromStdString(value->get_ref<const std::string &>()) : fallback;
}

inline qint64 integer(const Json &object, const char *key, qint64 fallback = 0)
{
    const Json *value = field(object, key);
    if (!value)
        return fallback;
    if (value->is_number_integer())
        return value->get<qint64>();
    if (value->is_number_unsigned())
        return qint64(value->get<quint64>());
    return fallback;
}

inline double number(const Json &object, const char *key, double fallback = 0)
{
    const Json *value = field(object, key);
    return value && value->is_number() ? value->get<double>() : fallback;
}

// The number under key, or nothing where the field is missing or not a number.
inline std::optional<double> numberIfAny(const Json &object, const char *key)
{
    const Json *value = field(object, key);
    return value && value->is_number() ? std::optional(value->get<double>()) : std::nullopt;
}

inline bool boolean(const Json &object, const char *key, bool fallback = false)
{
    const Json *value = field(object, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

inline Json object(const Json &object, const char *key)
{
    const Json *value = field(object, key);
    return value && value->is_object() ? *value : Json::object();
}

inline Json array(const Json &object, const char *key)
{
    const Json *value = field(object, key);
    return value && value->is_array() ? *value : Json::array();
}

inline QString toQString(const Json &value, const QString &fallback = {})
{
    return value.is_string() ? QString::fromStdString(value.get_ref<const std::string &>()) : fallback;
}

// The text form of a value: a text as it is, null as empty, anything else as its JSON text (42 -> "42").
inline QString textForm(const Json &value)
{
    if (value.is_null())
        return {};
    return value.is_string() ? toQString(value) : QString::fromUtf8(dump(value));
}

// The same for a member that may be missing (field's result): a missing one as "".
inline QString asText(const Json *value) { return value ? textForm(*value) : QString(); }

inline QStringList stringList(const Json &object, const char *key)
{
    QStringList out;
    for (const Json &item : array(object, key))
        if (item.is_string())
            out << toQString(item);
    return out;
}

// A scalar's text: a text as it is, a number as its JSON text (42 -> "42"), anything else as empty.
inline QString scalarText(const Json &value)
{
    if (value.is_string())
        return toQString(value);
    return value.is_number() ? QString::fromUtf8(dump(value)) : QString();
}

// The same for a member; a missing one as "".
inline QString scalarText(const Json &object, const char *key)
{
    const Json *value = field(object, key);
    return value ? scalarText(*value) : QString();
}

// Record fields. A missing or null member gives the fallback everywhere; a member of the wrong kind
// throws JsonTypeError where the record needs a number, object or list.

// The text form of a member; absent or null gives the fallback.
QString text(const Json &object, const char *key, const QString &fallback = {});
// The value as an object; throws JsonTypeError for any other kind. `what` names it in the error.
const Json &requireObject(const Json &value, const char *what);
// Integer: a JSON number, a real one cut towards zero.
qint64 intField(const Json &object, const char *key, qint64 fallback = 0);
Json objectField(const Json &object, const char *key);
// The objects of a list, in order; other elements are skipped.
QList<Json> objectList(const Json &object, const char *key);
// The text forms of a list's elements, in order; a member of another kind throws JsonTypeError naming the key.
QStringList textList(const Json &object, const char *key);
// The text form parsed as an ISO 8601 date and time; nullopt when absent or not a date.
std::optional<QDateTime> dateField(const Json &object, const char *key);

} // namespace json
