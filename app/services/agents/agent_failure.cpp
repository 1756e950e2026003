/*
 * Interprets the free text of a failure with regular expressions, in two independent steps: one
 * sorts it into a kind, the other works out when to retry. Neither keeps state beyond its compiled
 * patterns, and the caller supplies the current time.
 */
#include "services/agents/agent_failure.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

AgentFailure classifyAgentFailure(const QString &text)
{
    static const QRegularExpression quota(QStringLiteral(
        "insufficient[_ ]quota|quota exceeded|exceeded your current quota|billing[_ ]hard[_ ]limit|out of credits|usage limit"));
    static const QRegularExpression login(
        QStringLiteral("unauthorized|authentication (failed|required)|invalid[_ ]api[_ ]key|\\b401\\b"));
    static const QRegularExpression rateLimit(QStringLiteral("\\b429\\b|rate[_ -]limit|too many requests"));

    const QString lower = text.toLower();
    // The order decides mixed texts: "429 insufficient_quota" is a quota failure, not a rate
    // limit. Text that matches nothing, empty text included, is `other`.
    if (lower.contains(quota))
        return AgentFailure::quota;
    if (lower.contains(login))
        return AgentFailure::login;
    if (lower.contains(rateLimit))
        return AgentFailure::rateLimit;
    return AgentFailure::other;
}

std::optional<QDateTime> providerRetryAt(const QString &text, const QDateTime &now)
{
    static const QRegularExpression phrase(
        QStringLiteral("(?:retry[- ]after\\s*[:=]?|(?:try again|retry) in)\\s*(\\d+(?:\\.\\d+)?)\\s*"
                       "(ms|milliseconds?|minutes?|min|m\\b|seconds?|s\\b)?"),
        QRegularExpression::CaseInsensitiveOption);
    // A year at most: a server's absurd figure must not push the retry out of reach.
    constexpr double maxDelayMs = 31536000000.0;

    const QRegularExpressionMatch match = phrase.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString unit = match.captured(2).toLower();
    // A number without a unit counts as seconds.
    double perUnit = 1000;
    // Milliseconds are tested before the "m" prefix, or "250ms" would become 250 minutes.
    if (unit == QLatin1String("ms") || unit.startsWith(QLatin1String("millisecond")))
        perUnit = 1;
    else if (unit.startsWith(QLatin1Char('m')))
        perUnit = 60000;
    // Digits only, so the number always reads; a very long one becomes infinity and is clamped.
    const double delay = std::clamp(std::ceil(match.captured(1).toDouble() * perUnit), 0.0, maxDelayMs);
    // "Try again in 1.5 min" gives 90000 ms; rounding up avoids a moment earlier than the one
    // named.
    return now.addMSecs(qint64(delay));
}
