#include "services/demo_tunnel/frp_config.h"

#include "core/app_error.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <variant>

namespace {

using Value = std::variant<QString, qint64, bool, QStringList>;

struct Parsed {
    QHash<QString, Value> top;                 // dotted keys of the top level and of single tables
    QList<QHash<QString, Value>> proxies;      // one map per [[proxies]] entry
};

// The character that a TOML escape "u" or "U" with its 4 or 8 hex digits (`digits` characters after `at`)
// stands for; nothing for what is not a Unicode scalar value.
std::optional<QString> readCodePoint(const QString &line, qsizetype at, int digits)
{
    const QString hex = line.mid(at + 1, digits);
    const bool allHex = hex.size() == digits && std::all_of(hex.cbegin(), hex.cend(), [](QChar c) {
        const char16_t u = c.toLower().unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f');
    });
    const uint code = allHex ? hex.toUInt(nullptr, 16) : 0x110000;
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    const char32_t point = code;
    return QString::fromUcs4(&point, 1);
}

// A basic ("...") or literal ('...') string at `at`; moves `at` past it. A basic string's escapes are read
// as TOML defines them; any other escape makes the string unreadable.
std::optional<QString> readString(const QString &line, qsizetype &at)
{
    static const QHash<QChar, QChar> simple{{QLatin1Char('b'), QLatin1Char('\b')}, {QLatin1Char('t'), QLatin1Char('\t')},
                                            {QLatin1Char('n'), QLatin1Char('\n')}, {QLatin1Char('f'), QLatin1Char('\f')},
                                            {QLatin1Char('r'), QLatin1Char('\r')}, {QLatin1Char('"'), QLatin1Char('"')},
                                            {QLatin1Char('\\'), QLatin1Char('\\')}};
    const QChar quote = line.at(at);
    QString out;
    for (++at; at < line.size(); ++at) {
        const QChar c = line.at(at);
        if (c == quote) {
            ++at;
            return out;
        }
        if (quote == QLatin1Char('"') && c == QLatin1Char('\\') && at + 1 < line.size()) {
            const QChar e = line.at(++at);
            if (simple.contains(e)) {
                out += simple.value(e);
                continue;
            }
            const int digits = e == QLatin1Char('u') ? 4 : e == QLatin1Char('U') ? 8 : 0;
            const std::optional<QString> point = digits ? readCodePoint(line, at, digits) : std::nullopt;
            if (!point)
                return std::nullopt;
            out += *point;
            at += digits;
            continue;
        }
        out += c;
    }
    return std::nullopt;
}

std::optional<Value> readValue(const QString &text)
{
    const QString value = text.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    qsizetype at = 0;
    if (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) {
        auto s = readString(value, at);
        if (!s || (!value.mid(at).trimmed().isEmpty() && !value.mid(at).trimmed().startsWith(QLatin1Char('#'))))
            return std::nullopt;
        return Value(*s);
    }
    if (value.front() == QLatin1Char('[')) {
        QStringList items;
        at = 1;
        while (at < value.size()) {
            const QChar c = value.at(at);
            if (c == QLatin1Char(']'))
                return Value(items);
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                auto s = readString(value, at);
                if (!s)
                    return std::nullopt;
                items << *s;
                continue;
            }
            if (c != QLatin1Char(',') && !c.isSpace())
                return std::nullopt;
            ++at;
        }
        return std::nullopt;
    }
    const QString bare = value.section(QLatin1Char('#'), 0, 0).trimmed();
    if (bare == QStringLiteral("true") || bare == QStringLiteral("false"))
        return Value(bare == QStringLiteral("true"));
    bool ok = false;
    const qint64 number = bare.toLongLong(&ok);
    if (ok)
        return Value(number);
    return std::nullopt;
}

Parsed parse(const QString &text)
{
    Parsed parsed;
    QString table;
    bool inProxy = false;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QStringLiteral("[["))) {
            inProxy = line.section(QStringLiteral("]]"), 0, 0).mid(2).trimmed() == QStringLiteral("proxies");
            table = inProxy ? QString() : QStringLiteral("\x01"); // other arrays of tables are dropped whole
            if (inProxy)
                parsed.proxies.append(QHash<QString, Value>());
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            inProxy = false;
            table = line.section(QLatin1Char(']'), 0, 0).mid(1).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 || table.startsWith(QLatin1Char('\x01')))
            continue;
        QString key = line.left(equals).trimmed().remove(QLatin1Char('"'));
        const std::optional<Value> value = readValue(line.mid(equals + 1));
        if (!value)
            continue;
        if (inProxy)
            parsed.proxies.last().insert(key, *value);
        else
            parsed.top.insert(table.isEmpty() ? key : table + QLatin1Char('.') + key, *value);
    }
    return parsed;
}

QString textOf(const QHash<QString, Value> &map, const QString &key)
{
    const auto it = map.constFind(key);
    return it != map.constEnd() && std::holds_alternative<QString>(*it) ? std::get<QString>(*it) : QString();
}

qint64 numberOf(const QHash<QString, Value> &map, const QString &key)
{
    const auto it = map.constFind(key);
    return it != map.constEnd() && std::holds_alternative<qint64>(*it) ? std::get<qint64>(*it) : 0;
}

QString quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + QString(c);
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// A host name or address with nothing that could end the value or start another setting.
bool isHost(const QString &host)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9._:\\-\\[\\]]{1,253}$"));
    return form.match(host).hasMatch();
}

bool isName(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9._\\-]{1,200}$"));
    return form.match(name).hasMatch();
}

[[noreturn]] void refuse() { throw AppError(QStringLiteral("сервер показа прислал негодную настройку frpc")); }

} // namespace

QString FrpConfig::build(const QString &platformToml, int localPort)
{
    if (localPort < 1 || localPort > 65535)
        refuse();
    const Parsed parsed = parse(platformToml);
    const QString server = textOf(parsed.top, QStringLiteral("serverAddr"));
    const qint64 serverPort = numberOf(parsed.top, QStringLiteral("serverPort"));
    const QString token = textOf(parsed.top, QStringLiteral("auth.token"));
    // The client expands "{{ ... }}" templates in its file before reading it: a token may not bring one.
    if (!isHost(server) || serverPort < 1 || serverPort > 65535 || token.isEmpty() || token.contains(QLatin1String("{{"))
        || parsed.proxies.isEmpty())
        refuse();
    const QHash<QString, Value> &proxy = parsed.proxies.first();
    const QString name = textOf(proxy, QStringLiteral("name"));
    const QString type = textOf(proxy, QStringLiteral("type"));
    if (!isName(name) || !QStringList{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("tcp")}.contains(type))
        refuse();

    QStringList lines{QStringLiteral("serverAddr = ") + quoted(server),
                      QStringLiteral("serverPort = ") + QString::number(serverPort),
                      QStringLiteral("auth.method = \"token\""),
                      QStringLiteral("auth.token = ") + quoted(token)};
    const auto tls = parsed.top.constFind(QStringLiteral("transport.tls.enable"));
    if (tls != parsed.top.constEnd() && std::holds_alternative<bool>(*tls))
        lines << QStringLiteral("transport.tls.enable = ") + (std::get<bool>(*tls) ? QStringLiteral("true") : QStringLiteral("false"));
    lines << QString() << QStringLiteral("[[proxies]]") << QStringLiteral("name = ") + quoted(name)
          << QStringLiteral("type = ") + quoted(type) << QStringLiteral("localIP = \"127.0.0.1\"")
          << QStringLiteral("localPort = ") + QString::number(localPort);
    if (type == QStringLiteral("tcp")) {
        const qint64 remotePort = numberOf(proxy, QStringLiteral("remotePort"));
        if (remotePort < 1 || remotePort > 65535)
            refuse();
        lines << QStringLiteral("remotePort = ") + QString::number(remotePort);
    } else {
        const QString subdomain = textOf(proxy, QStringLiteral("subdomain"));
        QStringList domains;
        if (const auto it = proxy.constFind(QStringLiteral("customDomains")); it != proxy.constEnd() && std::holds_alternative<QStringList>(*it))
            domains = std::get<QStringList>(*it);
        for (const QString &domain : domains)
            if (!isHost(domain))
                refuse();
        if (subdomain.isEmpty() && domains.isEmpty())
            refuse();
        if (!subdomain.isEmpty()) {
            if (!isName(subdomain))
                refuse();
            lines << QStringLiteral("subdomain = ") + quoted(subdomain);
        }
        if (!domains.isEmpty()) {
            QStringList items;
            for (const QString &domain : domains)
                items << quoted(domain);
            lines << QStringLiteral("customDomains = [") + items.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
