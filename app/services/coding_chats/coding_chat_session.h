#pragma once

#include "services/coding_chats/coding_sessions.h"
#include "core/json.h"
#include "services/agent_sessions/agent_event.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/agent_failure.h"
#include "services/agents/agent_registry.h"
#include "services/agents/agent_resume.h"
#include "services/agents/agent_tune.h"
#include "services/coding_chats/coding_chat_store.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CodingService;

// How a message goes to the agent: the continuation it delivers, its label in the chat, what runs
// once the session took it, and why the express build's tick was given.
struct CodingSendOptions {
    ContinuationPtr continuation;
    QString label;
    std::function<void()> onDelivered;
    QString wakeReason = QStringLiteral("поручение");
};

// The live agent session of one coding service and the chat it works in: starting it for the chat's
// engine, handing it the user's text, folding its events into the chat (the streaming entry, tools,
// the turn's end and the exit; a usage limit goes to `CodingUsageLimits`, an expired sign-in to
// `CodingChatHalt`), and stopping it. Part of `CodingService`.
class CodingChatSession {
public:
    explicit CodingChatSession(CodingService &service);

    static constexpr std::chrono::milliseconds liveRefresh{250};

    // The one road by which text reaches the agent. Resolves true when the message was taken into the
    // chat and handed on (or its failure shown in the service's `status`), false when it was refused or
    // dropped, so the caller can keep the text. Fails only when the chat it first creates cannot be written.
    QCoro::Task<bool> send(QString text, CodingSendOptions options = {});
    QCoro::Task<void> ensureSkills(QString folder);
    // Claude Code's live command, element by element: the program and its arguments.
    QStringList _command(const CodingChat &chat, const AgentTune &tune) const;
    // Stops the live session; with `fresh` the chat forgets its session id so the next one starts anew.
    QCoro::Task<void> stop(bool fresh = false);
    QCoro::Task<void> interrupt();
    bool busyIn(const ChatPtr &chat) const;

    // What the express build reads of the session and logs under its tick.
    void logTickPhase(const QString &phase, std::optional<std::chrono::microseconds> elapsed = std::nullopt,
                      const QString &detail = {});
    void logTickChecks(const Json &status);
    bool hasLiveSession() const;
    std::optional<qint64> sessionPid() const;
    bool canResumeExpressContext() const;
    bool tickedByHelper() const;
    QString agentActivityLabel() const;

    TerminalAgentSession *session() const { return _session; }
    std::optional<SessionKind> sessionKind() const;
    const ChatPtr &sessionChat() const { return _sessionChat; }
    bool busy() const { return _busy; }
    const QDateTime &lastActivity() const { return _lastActivity; }
    const QString &lastTool() const { return _lastTool; }
    qint64 contextTokens() const { return _contextTokens; }
    AgentFailure failure() const { return _failure; }
    const AgentRunRef &run() const { return _run; }
    const QString &lastStatus() const { return _lastStatus; }
    const QString &tickId() const { return _tickId; }
    const std::optional<QDateTime> &turnEndedAt() const { return _turnEndedAt; }
    const std::optional<AgentTune> &tune() const { return _tune; }
    const CodingMsg *liveMsg() const;

private:
    friend class CodingService;
    friend class CodingUsageLimits;

    QCoro::Task<void> _deliver(ChatPtr chat, QString text, QString workKey, AgentTune tune, CodingSendOptions options);
    // Starts a session for the chat in named steps: the folder and the agent checked, the session made
    // and taken on, started, and its run registered.
    QCoro::Task<void> _startSession(ChatPtr chat, QString workKey, AgentTune tune, ContinuationPtr continuation);
    QPointer<TerminalAgentSession> _adopt(CodingSession made, const ChatPtr &chat);
    void _registerRun(const QPointer<TerminalAgentSession> &session, const AgentRunInfo &info);
    void _onEvent(const ChatPtr &chat, const AgentEvent &event);
    void _onDelta(const ChatPtr &chat, const QString &text);
    void _onTurnDone(const ChatPtr &chat);
    void _onExit(const ChatPtr &chat, int code);
    void _flushLive();
    void _dropRun();
    void _dropSession();
    // Turns a streaming entry left at the end of the chat into a finished one.
    static bool _finalizeLive(CodingChat &chat, const QDateTime &at);

    CodingService &_service;
    QPointer<TerminalAgentSession> _session;
    CodingSession _sessionParts; // the kind's readers; its own pointer is handed to `_session`
    int _subscription = 0;
    ChatPtr _sessionChat;
    QDateTime _lastActivity;
    QString _lastTool;
    qint64 _contextTokens = 0;
    AgentFailure _failure = AgentFailure::other;
    AgentRunRef _run;
    QString _lastStatus;
    bool _busy = false;
    bool _startReported = false;
    QString _tickId;
    std::optional<QDateTime> _turnEndedAt;
    std::optional<AgentTune> _tune;
    QString _liveText;
    // The streaming entry: its chat and place (messages move when the list grows).
    std::weak_ptr<CodingChat> _liveChat;
    qsizetype _liveIndex = -1;
    QTimer _liveTimer;
};
