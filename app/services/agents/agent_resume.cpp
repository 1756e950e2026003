#include "services/agents/agent_resume.h"

#include "services/agents/agent_failure.h"
#include "services/agents/agent_limit_time.h"

#include <QRegularExpression>

std::optional<QDateTime> agentLimitReset(const QString &text, const QDateTime &now)
{
    // Claude Code's limit line ends in a vertical bar and the reset time in epoch seconds.
    static const QRegularExpression epoch(QStringLiteral("(?:\\||resets[_ ]?at[\\s:=]+)(\\d{10})(?!\\d)"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression iso(
        QStringLiteral("\\b\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d(?::\\d\\d(?:\\.\\d+)?)?(?:Z|[+-]\\d\\d:\\d\\d)\\b"));

    if (const QRegularExpressionMatch match = epoch.match(text); match.hasMatch())
        return QDateTime::fromSecsSinceEpoch(match.captured(1).toLongLong(), Qt::UTC);
    if (const QRegularExpressionMatch match = iso.match(text);
        match.hasMatch() && text.toLower().contains(QLatin1String("reset"))) {
        const QDateTime stamp = QDateTime::fromString(match.captured(0), Qt::ISODateWithMs);
        if (!stamp.isValid())
            return std::nullopt;
        return stamp;
    }
    if (std::optional<QDateTime> retry = providerRetryAt(text, now))
        return retry;
    return parseSessionResetAt(text, now);
}
