/*
 * Ends the live session and answers questions about it: whether it is busy or alive, what it
 * streams, what its tick logs. stop() takes the session out of the members before its first wait,
 * so code that runs meanwhile finds none and only the local pointer leads to it. This object lives
 * inside the service, so coroutines hold a QPointer to the service and test it after a wait before
 * touching a member.
 */
#include "services/coding_chats/coding_chat_session.h"

#include "core/detached.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/ai_log.h"
#include "services/coding_chats/coding_service.h"

CodingChatSession::CodingChatSession(CodingService &service) : _service(service), _lastActivity(CodingService::now())
{
    // Single shot: the first buffered piece starts it and later ones only add text, so a fast
    // stream redraws about four times a second at 250 ms.
    _liveTimer.setSingleShot(true);
    _liveTimer.setInterval(liveRefresh);
    QObject::connect(&_liveTimer, &QTimer::timeout, &_service, [this] { _flushLive(); });
}

bool CodingChatSession::busyIn(const ChatPtr &chat) const
{
    return _busy && chat && chat->id == (_sessionChat ? _sessionChat->id : QString());
}

std::optional<SessionKind> CodingChatSession::sessionKind() const
{
    if (!_session)
        return std::nullopt;
    return _sessionParts.kind;
}

const CodingMsg *CodingChatSession::liveMsg() const
{
    // The place is an index into a list that may have shrunk, hence the bounds check. The pointer
    // returned is good only until the list changes.
    const ChatPtr chat = _liveChat.lock();
    if (!chat || _liveIndex < 0 || _liveIndex >= chat->messages.size())
        return nullptr;
    return &chat->messages.at(_liveIndex);
}

void CodingChatSession::_dropRun()
{
    AgentRegistry::instance().remove(_run);
    _run.reset();
}

void CodingChatSession::_dropSession()
{
    if (_session) {
        if (_subscription)
            _session->events().cancel(_subscription);
        // Deletion is deferred because _onExit() comes here from inside the session's own event.
        _session->deleteLater();
    }
    _subscription = 0;
    _session = nullptr;
    _sessionParts = CodingSession{};
}

// Looks at the last entry only and returns whether it changed, which tells the caller to save or
// to reset the live place.
bool CodingChatSession::_finalizeLive(CodingChat &chat, const QDateTime &at)
{
    if (chat.messages.isEmpty() || chat.messages.constLast().role != QStringLiteral("assistant-live"))
        return false;
    CodingMsg &last = chat.messages.last();
    last.role = QStringLiteral("assistant");
    last.at = at;
    last.atMicros = 0;
    return true;
}

QCoro::Task<void> CodingChatSession::stop(bool fresh)
{
    const QPointer<CodingService> self(&_service);
    // Unsubscribed first, so nothing the ending session still emits reaches the chat.
    if (_session && _subscription)
        _session->events().cancel(_subscription);
    _subscription = 0;
    _service._permissions.refuseWaiting();
    // Must precede the resets below: the latest text may be only in `_liveText`, and the flush
    // finds its entry through `_liveChat` and `_liveIndex`.
    _flushLive();
    _liveChat.reset();
    _liveIndex = -1;
    _liveText.clear();
    _dropRun();
    QPointer<TerminalAgentSession> session = _session;
    _session = nullptr;
    _sessionParts = CodingSession{};
    const ChatPtr chat = std::exchange(_sessionChat, nullptr);
    bool changed = false;
    // A stopped turn's text is final: the next turn must not stream into it.
    if (chat && _finalizeLive(*chat, CodingService::now()))
        changed = true;
    // Without the id, _command() adds no `--resume`.
    if (fresh && chat && !chat->sessionId.isEmpty()) {
        chat->sessionId.clear();
        changed = true;
    }
    if (changed) {
        auto saving = _service._store.save(chat);
        co_await std::move(saving);
    }
    if (!self)
        co_return;
    _service._permissions.clear();
    // Lowered only after the save, so a session that was busy keeps refusing sends during that
    // wait.
    _busy = false;
    if (_service._reviews._dropPendingReview(chat)) {
        auto saving = _service._store.save(chat);
        co_await std::move(saving);
        if (!self)
            co_return;
    }
    if (session) {
        auto stopping = session->stop();
        co_await std::move(stopping);
        if (session)
            session->deleteLater();
    }
    if (!self)
        co_return;
    auto waiting = _service._store.waitWrites();
    co_await std::move(waiting);
    if (self)
        _service.notifyListeners();
}

QCoro::Task<void> CodingChatSession::interrupt()
{
    // Leaves the members as they are; `_busy` falls when a turn end or an exit is reported.
    if (QPointer<TerminalAgentSession> session = _session) {
        auto interrupting = session->interrupt();
        co_await std::move(interrupting);
    }
}

void CodingChatSession::logTickPhase(const QString &phase, std::optional<std::chrono::microseconds> elapsed,
                                 const QString &detail)
{
    // send() leaves the id empty outside the express build, which makes this a no-op there.
    if (_tickId.isEmpty())
        return;
    Json body = Json::object();
    body["tick_id"] = json::str(_tickId);
    // Whole milliseconds, the rest dropped: 1999 microseconds log as 1.
    if (elapsed)
        body["ms"] = qint64(elapsed->count() / 1000);
    if (!detail.isEmpty())
        body["detail"] = json::str(detail);
    AiLog::instance().add(QStringLiteral("Helper"), AiLogKind::info, phase, QString::fromUtf8(json::dump(body)),
                          {.context = _service._project.name + QStringLiteral(" · ") + (_sessionChat ? _sessionChat->title : QString())});
}

void CodingChatSession::logTickChecks(const Json &status)
{
    const Json *checks = json::field(status, "checks");
    if (_tickId.isEmpty() || !checks || !checks->is_array())
        return;
    static const char *const kept[] = {"command", "ms", "reason", "result", "evidence"};
    for (const Json &check : *checks) {
        if (!check.is_object())
            continue;
        Json detail = Json::object();
        for (const char *key : kept)
            if (const Json *value = json::field(check, key))
                detail[key] = *value;
        logTickPhase(QStringLiteral("Проверка пункта"), std::nullopt, QString::fromUtf8(json::dump(detail)));
    }
}

bool CodingChatSession::hasLiveSession() const
{
    // A session that failed or ended may still be held, so the pointer alone is not enough.
    return _session && _session->alive();
}

std::optional<qint64> CodingChatSession::sessionPid() const
{
    return hasLiveSession() ? _session->pid() : std::nullopt;
}

bool CodingChatSession::canResumeExpressContext() const
{
    return hasLiveSession() && _sessionParts.kind == SessionKind::codex && _sessionParts.threadId
           && !_sessionParts.threadId().isEmpty();
}

bool CodingChatSession::tickedByHelper() const
{
    // A session of another kind than Claude's counts in any chat; with Claude's or none, the chat
    // and the project's setting decide.
    if (_session && _sessionParts.kind != SessionKind::claude)
        return true;
    return CodingEngines::isExpressChat(_sessionChat) && CodingService::hooks().usesHelperTicks(_service._project.id);
}

QString CodingChatSession::agentActivityLabel() const
{
    return _tune ? _tune->activityLabel() : QStringLiteral("Агент");
}

