/*
 * Decides whether a line of agent output reports an expired sign-in. Plain lines are judged by
 * their text, JSON lines by their error field and then by their type. Ordinary answers are left
 * out before the text is searched, so a conversation about signing in is not taken for a failure.
 */
#include "services/agent_sessions/claude_login_line.h"

#include "core/json.h"
#include "services/agent_sessions/agent_step.h"

#include <QRegularExpression>

namespace {

constexpr qsizetype longText = 2000;

bool matchesPattern(const QString &text)
{
    // Up to 40 characters may stand between the subject and the verdict, as in "OAuth token has
    // expired", but no full stop or line break, which keeps both in one sentence.
    static const QRegularExpression pattern(
        QStringLiteral("OAuth (?:session|token)[^.\\n]{0,40}(?:expired|revoked|invalid)|Failed to authenticate|Invalid API key"
                       "|Please run /login|Not logged in|authentication_error|authentication_failed|invalid_grant"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

} // namespace

bool isLoginExpiredText(const QString &text) { return text.size() < longText && matchesPattern(text); }

bool claudeLoginLine(const AgentLine &line)
{
    const QString trimmed = line.text().trimmed();
    if (trimmed.isEmpty())
        return false;
    if (!trimmed.startsWith(QLatin1Char('{')))
        return isLoginExpiredText(trimmed);
    const Json *object = agentJsonLine(line);
    if (!object)
        return false;
    const QString error = json::asText(json::field(*object, "error"));
    if (!error.isEmpty() && isLoginExpiredText(error))
        return true;
    const QString type = json::string(*object, "type");
    if (type == QLatin1String("result")) {
        // A successful result carries the agent's answer, which may quote these phrases.
        if (!json::boolean(*object, "is_error"))
            return false;
        if (isLoginExpiredText(json::asText(json::field(*object, "result"))))
            return true;
        const Json *errors = json::field(*object, "errors");
        // The whole value is searched as JSON text, whatever its shape; without the field, "[]"
        // matches nothing.
        return isLoginExpiredText(errors ? QString::fromUtf8(json::dump(*errors)) : QStringLiteral("[]"));
    }
    if (type == QLatin1String("assistant")) {
        const Json *message = json::field(*object, "message");
        if (!message || !message->is_object())
            return false;
        // Text from a real model counts only when the line also carries an error.
        if (json::string(*message, "model") != QLatin1String("<synthetic>") && error.isEmpty())
            return false;
        const Json *content = json::field(*message, "content");
        if (!content || !content->is_array())
            return false;
        for (const Json &block : *content) {
            if (!block.is_object() || json::string(block, "type") != QLatin1String("text"))
                continue;
            const QString text = json::asText(json::field(block, "text"));
            if (text.size() < longText && matchesPattern(text))
                return true;
        }
    }
    return false;
}
