#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The kind of an agent's or a model server's failure, read from its text.
enum class AgentFailure { rateLimit, quota, login, other };

AgentFailure classifyAgentFailure(const QString &text);

// The moment named by a "retry after" / "try again in" phrase, counted from `now`; none without one.
std::optional<QDateTime> providerRetryAt(const QString &text, const QDateTime &now);
