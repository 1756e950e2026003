/*
 * Encodes text for the parts of a URL; the public encoders share percentEncode and differ in the
 * characters kept, the treatment of blanks and the refusal of dot segments.
 */
#include "core/url_encoding.h"

#include "core/app_error.h"

#include <cstring>

namespace url {
namespace {

QString percentEncode(const QString &value, const char *keep, bool blankAsPlus)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // Escapes are made per UTF-8 byte, so "é" becomes "%C3%A9".
    const QByteArray bytes = value.toUtf8();
    QString out;
    out.reserve(bytes.size());
    for (const char raw : bytes) {
        // Unsigned, because a negative char would give a negative index into `hex`.
        const auto c = static_cast<unsigned char>(raw);
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // strchr also finds the terminating zero of `keep`, so a zero byte is excluded first and
        // becomes "%00".
        if (alnum || (c < 0x80 && c != 0 && std::strchr(keep, c))) {
            out += QLatin1Char(char(c));
        } else if (c == ' ' && blankAsPlus) {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 0xF]);
        }
    }
    return out;
}

} // namespace

QString encodeQueryComponent(const QString &value) { return percentEncode(value, "-._~", true); }
QString encodeUriComponent(const QString &value) { return percentEncode(value, "-_.!~*'()", false); }
QString encodePathSegment(const QString &value)
{
    // A dot segment stays a dot segment encoded or not, and would name another path.
    if (value == QLatin1String(".") || value == QLatin1String(".."))
        throw AppError(QStringLiteral("Недопустимый идентификатор «%1» в адресе запроса").arg(value));
    return percentEncode(value, "-_.!~*'()", false);
}

QString withoutTrailingSlashes(QString text)
{
    // Text made up only of slashes ends up empty.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

} // namespace url
