#include "services/agents/secret_mask.h"

#include "core/app_settings.h"
#include "core/json.h"

#include <QRegularExpression>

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
                       R"(|(?:token|secret|password|passwd|api[-_]?key)["']?\s*[:=]\s*["']?\K[^\s"',;&]{8,}))"),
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

} // namespace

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
    const std::optional<Json> hosts = json::parse(settings->_get(QStringLiteral("git_access")).toUtf8());
    if (hosts && hosts->is_object())
        for (const Json &entry : *hosts)
            secrets << json::string(entry, "token");
    secrets.removeAll(QString());
    secrets.removeDuplicates();
    return secrets;
}
