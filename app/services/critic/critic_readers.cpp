/*
 * Reads loosely typed JSON into Qt values, giving a default or none where a value doesn't fit.
 * `member` finds a key and hands back a null for a missing one, so the keyed readers treat missing
 * and null alike. They then pass the value to the underscore readers, which do the conversion.
 */
#include "services/critic/critic_readers.h"

#include "core/dates.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace criticread {

QString _str(const Json &value)
{
    return json::textForm(value).trimmed();
}

std::optional<qint64> _int(const Json &value)
{
    // An unsigned value above the signed maximum is capped, as a plain conversion would turn it
    // negative.
    if (value.is_number_integer())
        return value.is_number_unsigned() ? qint64(std::min<quint64>(value.get<quint64>(), quint64(std::numeric_limits<qint64>::max())))
                                          : value.get<qint64>();
    if (value.is_number_float()) {
        // 7.9 becomes 7 and -7.9 becomes -7. The range check must precede the cast, because
        // converting NaN or an oversized double to an integer is undefined.
        const double number = std::trunc(value.get<double>());
        // Beyond what a count can be: no number at all.
        if (!std::isfinite(number) || std::fabs(number) > 9.0e18)
            return std::nullopt;
        return qint64(number);
    }
    if (value.is_null())
        return std::nullopt;
    QString text = _str(value);
    bool negative = false;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        text.remove(0, 1);
    }
    int base = 10;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text.remove(0, 2);
    }
    // Only digits of the base: no second sign, no blanks inside.
    for (const QChar c : text)
        if (!(base == 16 ? c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c) : c.isDigit()))
            return std::nullopt;
    bool ok = false;
    // The sign and prefix are already gone: "-0x1F" arrives as "1F" in base 16, gives 31 and
    // returns -31. A lone "-" leaves empty text, which passes the loop and fails here, as does an
    // overflowing number.
    const qint64 number = text.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    return negative ? -number : number;
}

std::optional<Json> _map(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    return value;
}

QList<Json> _maps(const Json &value)
{
    QList<Json> out;
    if (value.is_array())
        for (const Json &item : value)
            if (item.is_object())
                out << item;
    return out;
}

QStringList _strings(const Json &value)
{
    QStringList out;
    if (value.is_array()) {
        for (const Json &item : value)
            if (const QString text = _str(item); !text.isEmpty())
                out << text;
        return out;
    }
    if (const QString text = _str(value); !text.isEmpty())
        out << text;
    return out;
}

std::optional<QDateTime> _time(const Json &value)
{
    const QDateTime moment = dates::parseIso(_str(value));
    if (!moment.isValid())
        return std::nullopt;
    return moment.toLocalTime();
}

const Json &member(const Json &object, const char *key)
{
    // Static, so the returned reference stays valid after the call. Otherwise the reference points
    // into `object`, which must outlive it.
    static const Json none;
    const Json *value = json::field(object, key);
    return value ? *value : none;
}

QString strAt(const Json &object, const char *key)
{
    return _str(member(object, key));
}

std::optional<int> optIntAt(const Json &object, const char *key)
{
    const std::optional<qint64> number = _int(member(object, key));
    if (!number)
        return std::nullopt;
    // Clamped rather than cut, so 5000000000 becomes 2147483647 instead of wrapping to an
    // unrelated number.
    return int(std::clamp<qint64>(*number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int intAt(const Json &object, const char *key)
{
    return optIntAt(object, key).value_or(0);
}

bool flag(const Json &object, const char *key)
{
    const Json &value = member(object, key);
    // The type test comes first because `get<bool>()` throws on a value that isn't a boolean.
    return value.is_boolean() && value.get<bool>();
}

} // namespace criticread
