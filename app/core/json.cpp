/*
 * Turns UTF-8 text into JSON values and reads record members strictly. Both `parse` and `decode`
 * scan the raw bytes for nesting before the parser builds a value, so text that is too deep never
 * becomes one. The member readers look members up through `field`, so a non-object counts as
 * having no members, and the objects and lists they return are copies.
 */
#include "core/json.h"

#include "core/app_error.h"
#include "core/dates.h"

JsonTypeError::JsonTypeError(const QString &where)
    : std::runtime_error(QStringLiteral("Данные пришли в неожиданном виде: %1").arg(where).toStdString())
{
}

namespace json {

namespace {

// Counts brackets in one pass, without recursion. Whether they pair up is left to the parser. 512
// brackets open at once pass; the 513th gives true.
bool nestsTooDeep(const QByteArray &bytes)
{
    int depth = 0;
    bool inText = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inText) {
            // The character after a backslash is passed over, so the quote in \" does not end the
            // text and brackets after it stay uncounted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace

std::optional<Json> parse(const QByteArray &bytes)
{
    if (nestsTooDeep(bytes))
        return std::nullopt;
    Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

Json decode(const QByteArray &bytes)
{
    if (nestsTooDeep(bytes))
        throw JsonDecodeError(QStringLiteral("Данные вложены глубже %1 уровней").arg(maxDepth).toStdString());
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception &error) {
        throw JsonDecodeError(failureText(error).toStdString());
    }
}

QString text(const Json &object, const char *key, const QString &fallback)
{
    const Json *value = field(object, key);
    return value && !value->is_null() ? textForm(*value) : fallback;
}

// Hands back the reference it was given, so the result lives no longer than `value`.
const Json &requireObject(const Json &value, const char *what)
{
    if (!value.is_object())
        throw JsonTypeError(QString::fromUtf8(what));
    return value;
}

qint64 intField(const Json &object, const char *key, qint64 fallback)
{
    const Json *value = field(object, key);
    if (!value || value->is_null())
        return fallback;
    if (value->is_number_integer())
        return value->get<qint64>();
    if (value->is_number_unsigned())
        return qint64(value->get<quint64>());
    if (value->is_number_float()) {
        const double real = value->get<double>();
        // NaN and values near or past the 64-bit limits are refused before the cast, which would
        // be undefined for them. -2.7 passes and becomes -2.
        if (real != real || real >= 9.2e18 || real <= -9.2e18)
            throw JsonTypeError(QStringLiteral("«%1» вне допустимого диапазона").arg(QLatin1String(key)));
        return qint64(real);
    }
    throw JsonTypeError(QStringLiteral("«%1» не число").arg(QLatin1String(key)));
}

Json objectField(const Json &object, const char *key)
{
    const Json *value = field(object, key);
    if (!value || value->is_null())
        return Json::object();
    if (!value->is_object())
        throw JsonTypeError(QStringLiteral("«%1» не объект").arg(QLatin1String(key)));
    return *value;
}

QList<Json> objectList(const Json &object, const char *key)
{
    QList<Json> out;
    const Json *value = field(object, key);
    if (!value || value->is_null())
        return out;
    if (!value->is_array())
        throw JsonTypeError(QStringLiteral("«%1» не список").arg(QLatin1String(key)));
    // Skipped elements leave no gap: [{}, 3, {}] gives two objects, so indexes may differ from the
    // JSON list's.
    for (const Json &item : *value)
        if (item.is_object())
            out.append(item);
    return out;
}

QStringList textList(const Json &object, const char *key)
{
    QStringList out;
    const Json *value = field(object, key);
    if (!value || value->is_null())
        return out;
    if (!value->is_array())
        throw JsonTypeError(QString::fromLatin1(key));
    // A null element becomes an empty text, so positions match the JSON list.
    for (const Json &item : *value)
        out << textForm(item);
    return out;
}

// A member of the wrong kind does not throw here: its text form goes to the date parser, and an
// invalid result becomes nullopt.
std::optional<QDateTime> dateField(const Json &object, const char *key)
{
    const QString textValue = text(object, key);
    if (textValue.isEmpty())
        return std::nullopt;
    const QDateTime moment = dates::parseIso(textValue);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

} // namespace json
