#include "services/agents/secret_mask.h"

#include "core/app_settings.h"
#include "core/json.h"
#include "core/url_encoding.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Each alternative matches only the value (\K drops the name and separator from the match). Every
// alternative begins with its keyword, at a word start or after "-" or "_" (x-api-key, TRELK_TOKEN),
// so the search jumps from one possible keyword to the next instead of trying every position.
const QRegularExpression &secretPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:(?<=[-_])|(?<![\w-]))(?:)"
                       // Authorization: Bearer x / "authorization": "Basic x"
                       R"(authorization["']?\s*[:=]\s*["']?\s*(?:(?:bearer|basic|token|bot)\s+)?\K[^\s"',;]{4,})"
                       // a bearer token anywhere
                       R"(|bearer\s+\K[A-Za-z0-9\-._~+/]{8,}=*)"
                       // TRELK_TOKEN=x, api_key: x, x-api-key: x, "access_token": "x"
                       R"(|(?:token|secret|password|passwd|api[-_]?key)["']?\s*[:=]\s*["']?\K[^\s"',;&]{8,})"
                       // https://user:x@host, https://token@host, https://token:x-oauth-basic@host: the whole user part
                       R"(|(?:https?|ssh|git|ftps?)://\K[^\s/@"'<>]+(?=@)))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

using Span = std::pair<qsizetype, qsizetype>; // start, end

void addKnown(std::vector<Span> &spans, const QString &text, const QString &secret)
{
    if (secret.size() < SecretMask::minKnownLength)
        return;
    for (qsizetype at = text.indexOf(secret); at >= 0; at = text.indexOf(secret, at + secret.size()))
        spans.emplace_back(at, at + secret.size());
}

// A variable or option whose value is a credential: TRELK_TOKEN, ANTHROPIC_API_KEY, --api-key, --password.
bool secretName(QStringView name)
{
    static const QRegularExpression pattern(QStringLiteral(R"((?:^|[-_])(?:token|secret|password|passwd|key|auth)(?:$|[-_]))"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name.toString()).hasMatch();
}

// The characters of the encoding that only the secret's own bytes decide, for each of the three
// places a secret can start at inside an encoded run.
void addBase64Cores(QStringList &out, const QByteArray &bytes)
{
    constexpr qsizetype minCore = 8;
    for (int lead = 0; lead < 3; ++lead) {
        const QByteArray aligned = QByteArray(lead, '\0') + bytes;
        const qsizetype whole = aligned.size() / 3 * 3;
        const QString encoded = QString::fromLatin1(aligned.left(whole).toBase64(QByteArray::OmitTrailingEquals));
        const QString core = encoded.mid(lead > 0 ? 4 : 0);
        if (core.size() < minCore)
            continue;
        out << core;
        QString urlSafe = core;
        urlSafe.replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_'));
        out << urlSafe;
    }
}

} // namespace

QStringList SecretMask::forms(const QString &secret)
{
    if (secret.size() < minKnownLength)
        return {};
    QStringList out{secret, url::encodeUriComponent(secret), url::encodeQueryComponent(secret),
                    QString::fromLatin1(QUrl::toPercentEncoding(secret))};
    addBase64Cores(out, secret.toUtf8());
    out.removeDuplicates();
    return out;
}

QString SecretMask::environment(const QMap<QString, QString> &variables, const QStringList &known)
{
    QStringList lines;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        lines << it.key() + QLatin1Char('=') + (secretName(it.key()) && !it.value().isEmpty() ? hidden : apply(it.value(), known));
    return lines.join(QLatin1Char('\n'));
}

QString SecretMask::command(const QStringList &arguments, const QStringList &known)
{
    QStringList shown;
    bool valueNext = false;
    for (const QString &argument : arguments) {
        const bool option = argument.startsWith(QLatin1Char('-'));
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (valueNext && !option)
            shown << hidden;
        else if (option && equals > 0 && secretName(QStringView(argument).left(equals).mid(argument.startsWith(QLatin1String("--")) ? 2 : 1)))
            shown << argument.left(equals + 1) + hidden;
        else
            shown << apply(argument, known);
        valueNext = option && equals < 0 && secretName(QStringView(argument).mid(argument.startsWith(QLatin1String("--")) ? 2 : 1));
    }
    return shown.join(QLatin1Char(' '));
}

QString SecretMask::apply(const QString &text, const QStringList &known)
{
    std::vector<Span> spans;
    for (const QString &secret : known)
        addKnown(spans, text, secret);
    for (auto it = secretPattern().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        spans.emplace_back(match.capturedStart(0), match.capturedEnd(0));
    }
    if (spans.empty())
        return text;

    std::sort(spans.begin(), spans.end());
    std::vector<Span> merged;
    for (const Span &span : spans) {
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    QString out;
    out.reserve(text.size());
    qsizetype done = 0;
    for (const auto &[start, end] : merged) {
        out += QStringView(text).mid(done, start - done);
        out += hidden;
        done = end;
    }
    out += QStringView(text).mid(done);
    return out;
}

QStringList SecretMask::storedSecrets()
{
    const AppSettings *settings = AppSettings::instance();
    if (!settings)
        return {};
    QStringList secrets{settings->token(),       settings->agentServerToken(), settings->mockupApiKey(),
                        settings->imageApiKey(), settings->gitToken()};
    secrets << settings->gitAccessTokens();
    QStringList out;
    for (const QString &secret : std::as_const(secrets))
        out << forms(secret);
    out.removeDuplicates();
    return out;
}
