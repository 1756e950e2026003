#include "services/demo_tunnel/frp_config.h"

#include "core/app_error.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <optional>
#include <variant>

namespace {

using Value = std::variant<QString, qint64, bool, QStringList>;

struct Parsed {
    QHash<QString, Value> top;                 // dotted keys of the top level and of single tables
    QList<QHash<QString, Value>> proxies;      // one map per [[proxies]] entry
};

// A basic ("...") or literal ('...') string at `at`; moves `at` past it.
std::optional<QString> readString(const QString &line, qsizetype &at)
{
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
            if (e == QLatin1Char('n'))
                out += QLatin1Char('\n');
            else if (e == QLatin1Char('t'))
                out += QLatin1Char('\t');
            else if (e == QLatin1Char('u') && at + 4 < line.size()) {
                bool ok = false;
                out += QChar(line.mid(at + 1, 4).toUShort(&ok, 16));
                at += 4;
                if (!ok)
                    return std::nullopt;
            } else
                out += e;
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
        if (!s || !value.mid(at).trimmed().isEmpty() && !value.mid(at).trimmed().startsWith(QLatin1Char('#')))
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
    if (!isHost(server) || serverPort < 1 || serverPort > 65535 || token.isEmpty() || parsed.proxies.isEmpty())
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
