#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The program keeps the key order of what it reads and writes, and tells integers from floats.
using Json = nlohmann::ordered_json;

namespace json {

inline Json str(const QString &text) { return Json(text.toStdString()); }

// Deeper nesting than any record of the program needs; deeper text would exhaust the stack of the
// recursive code that copies, compares and prints values.
inline constexpr int maxDepth = 512;

// Parses UTF-8 text; nullopt when it is not JSON or nests deeper than maxDepth. Every parse of the
// program goes through here.
std::optional<Json> parse(const QByteArray &bytes);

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

} // namespace json
