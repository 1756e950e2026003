#pragma once

#include "services/agent_sessions/agent_event.h"
#include "services/agent_sessions/agent_questions.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class CodingService;

// The agent's open questions and the request that carried them.
struct PendingQuestions {
    QList<AgentQuestion> questions;
    AgentPermissionRequest request;
};

// The agent's permission requests and questions in one coding service: requests wait in order and
// are shown one at a time, rules allowed with "always" let through what they cover, and none
// outlives its session unanswered. Part of `CodingService`, which answers through its session.
class CodingPermissions {
public:
    explicit CodingPermissions(CodingService &service) : _service(service) {}

    // From the session's events.
    void onRequest(const AgentPermissionRequest &request);
    void onCancelled(const std::optional<QString> &requestId);
    // Refuses every request that still waits and forgets them all.
    void refuseWaiting();
    // Forgets what waits without answering (the session is gone) and tells the express journal.
    void clear();

    void answerPermission(bool allow, bool always = false);
    static bool allowAll();
    QCoro::Task<void> setAllowAll(bool on);
    // Per question in order: the chosen option labels, then the user's own answer when one was typed.
    void answerQuestions(const QList<QStringList> &answers);
    void declineQuestions();

    // Opens, refreshes or resolves the express journal's row of what waits for the user.
    void publish();

    bool waiting() const { return _pendingQuestions || _permission; }
    const std::optional<AgentPermissionRequest> &permission() const { return _permission; }
    const QList<AgentPermissionRequest> &queue() const { return _queue; }
    const QList<PermissionRule> &allowedRules() const { return _allowedRules; }
    const std::optional<PendingQuestions> &pendingQuestions() const { return _pendingQuestions; }

private:
    // Whether a request is allowed without asking: by the setting, or by the project's running development.
    bool allowsAll() const;
    void showNext();

    CodingService &_service;
    std::optional<AgentPermissionRequest> _permission;
    QList<AgentPermissionRequest> _queue;
    QList<PermissionRule> _allowedRules;
    std::optional<PendingQuestions> _pendingQuestions;
};
