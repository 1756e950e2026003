#pragma once

#include "services/agents/agent_resume.h"
#include "services/coding_chats/coding_chat_store.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class CodingService;

// The usage limits of one coding service's agent: the limit noted once per turn with its agent and
// reset time, the continuation scheduled for the reset, the row and the notice, and the delivery of a
// due continuation. Part of `CodingService`; the live session reports a limit here.
class CodingUsageLimits {
public:
    explicit CodingUsageLimits(CodingService &service) : _service(service) {}

    // A usage limit in the agent's text; a second one in the same turn changes nothing.
    void onLimitText(const QString &text);
    // A quota or rate limit that ended a turn of Kimi or Codex (`agent` is its name for the user).
    void onExitLimit(const ChatPtr &chat, const QString &agent, const QString &note, const QString &failureText);
    // A new send or the agent's next text forgets the last limit.
    void clearNote() { _limitNote.clear(); }
    void clearRetry() { _retryAfter.reset(); }

    // Whether a due continuation can go out now; AgentResume calls it.
    static QCoro::Task<ResumeDelivery> deliver(ContinuationPtr continuation);

    const QString &limitAgent() const { return _limitAgent; }
    const std::optional<QDateTime> &retryAfter() const { return _retryAfter; }
    const QString &limitNote() const { return _limitNote; }

private:
    // The continuation is scheduled (an express chat's after its checkpoint is read), then the row and
    // the notice follow.
    QCoro::Task<void> _limitReached(ChatPtr chat, QString text);
    QCoro::Task<void> _scheduleContinuation(ChatPtr chat, QString text);

    CodingService &_service;
    QString _limitAgent = QStringLiteral("Claude");
    std::optional<QDateTime> _retryAfter;
    QString _limitNote;
};
