/*
 * Folds the session's events into the chat. Streamed pieces gather in `_liveText`, and the timer
 * or the next event of another sort writes them into the live entry, which is the last of the
 * list. A whole text replaces that entry, while a tool call, a turn's end or an exit turns it into
 * a finished one; wherever it ends, `_liveChat` and `_liveIndex` are reset with it. _onTurnDone()
 * and _onExit() then lower `_busy` and choose what follows: a review verdict, an express tick or
 * the next automatic step.
 */
#include "services/coding_chats/coding_chat_session.h"

#include "services/coding_chats/coding_limits.h"
#include "services/coding_chats/coding_service.h"

#include "services/agent_sessions/terminal_agent_session.h"
#include "core/detached.h"
#include "services/agents/agent_failure.h"

#include <type_traits>

namespace {

const QString liveRole = QStringLiteral("assistant-live");

QString compact(const Json &value)
{
    return QString::fromUtf8(json::dump(value));
}

} // namespace

void CodingChatSession::_onEvent(const ChatPtr &chat, const AgentEvent &event)
{
    if (const ContinuationPtr pending = AgentResume::instance().forChat(_service._project.id, _service._lane, chat->id)) {
        const QList<QMap<QString, QString>> subagents =
            _sessionParts.interruptedSubagents ? _sessionParts.interruptedSubagents() : QList<QMap<QString, QString>>();
        // An empty list is not passed on, so subagents noted earlier for the continuation stay.
        if (!subagents.isEmpty())
            AgentResume::instance().updateSubagents(pending, subagents);
    }
    const bool delta = std::holds_alternative<AgentTextDelta>(event);
    // Buffered text goes out before another event touches the list. Once _finalizeLive() has
    // changed the role, _flushLive() refuses to write, and the last pieces would be lost.
    if (!delta)
        _flushLive();
    // Status lines do not count as activity.
    if (!std::holds_alternative<AgentStatus>(event))
        _lastActivity = CodingService::now();
    if (const auto *tool = std::get_if<AgentToolUse>(&event))
        _lastTool = tool->name;
    // Output in an express chat marks the turn as running even when no send() raised the flag.
    if (!_busy && CodingEngines::isExpressChat(chat)
        && (delta || std::holds_alternative<AgentToolUse>(event) || std::holds_alternative<AgentText>(event)))
        _busy = true;

    // The chain has no final else: a kind of event added to the variant without a branch here
    // compiles and is ignored.
    std::visit(
        [&](const auto &e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, AgentStatus>) {
                // The last status is joined to the error text when the agent exits, so lines about
                // MCP servers must not displace a telling one.
                if (!e.text.startsWith(QStringLiteral("MCP: ")))
                    _lastStatus = e.text;
                if (isLimitMessage(e.text))
                    _service._limits.onLimitText(e.text);
            } else if constexpr (std::is_same_v<E, AgentTextDelta>) {
                _onDelta(chat, e.text);
            } else if constexpr (std::is_same_v<E, AgentText>) {
                // The whole text repeats what was streamed: after the pieces "Hel" and "lo",
                // "Hello" must leave one entry, not two.
                if (!chat->messages.isEmpty() && chat->messages.constLast().role == liveRole) {
                    chat->messages.removeLast();
                    _liveChat.reset();
                    _liveIndex = -1;
                }
                chat->messages.append(CodingMsg(QStringLiteral("assistant"), e.text, {}, {}, CodingService::now()));
                _service._marks.noteArrival();
                if (isLimitMessage(e.text))
                    _service._limits.onLimitText(e.text);
                else
                    _service._limits.clearNote();
                _service.notifyListeners();
            } else if constexpr (std::is_same_v<E, AgentToolUse>) {
                // The streamed text ends where the tool call begins: only the last entry may stream.
                if (_finalizeLive(*chat, CodingService::now())) {
                    _liveChat.reset();
                    _liveIndex = -1;
                }
                chat->messages.append(CodingMsg(QStringLiteral("tool"), compact(e.input), e.name, {}, CodingService::now()));
                _service.notifyListeners();
            } else if constexpr (std::is_same_v<E, AgentSessionId>) {
                // An id in another form is never stored, so it never reaches a command line.
                if (e.sessionId != chat->sessionId && CodingSessions::validSessionId(e.sessionId)) {
                    chat->sessionId = e.sessionId;
                    _service._store.queueSave(chat);
                }
            } else if constexpr (std::is_same_v<E, AgentModelName>) {
                // The agent may run another model than the one asked for; the tune takes the
                // reported name and keeps its agent and effort.
                if (_tune && !e.model.isEmpty() && e.model != _tune->model) {
                    _tune = AgentTune{_tune->agent, e.model, _tune->effort};
                    _service.notifyListeners();
                }
            } else if constexpr (std::is_same_v<E, AgentUsage>) {
                // Each report replaces the former figure; nothing is summed.
                _contextTokens = e.tokens;
            } else if constexpr (std::is_same_v<E, AgentTurnDone>) {
                _onTurnDone(chat);
            } else if constexpr (std::is_same_v<E, AgentExited>) {
                _onExit(chat, e.exitCode);
            } else if constexpr (std::is_same_v<E, AgentPermissionRequest>) {
                _service._permissions.onRequest(e);
            } else if constexpr (std::is_same_v<E, AgentPermissionCancelled>) {
                _service._permissions.onCancelled(e.requestId);
            } else if constexpr (std::is_same_v<E, AgentLoginExpired>) {
                _service._halt.onLoginExpired(chat, e.text, e.agent);
            }
        },
        event);
}

void CodingChatSession::_onDelta(const ChatPtr &chat, const QString &text)
{
    if (!chat->messages.isEmpty() && chat->messages.constLast().role == liveRole) {
        const qsizetype last = chat->messages.size() - 1;
        // A live entry that the members do not point to is taken up again from its own text, so
        // the new piece extends it instead of replacing it.
        if (_liveChat.lock() != chat || _liveIndex != last) {
            _liveChat = chat;
            _liveIndex = last;
            _liveText = chat->messages.constLast().text;
        }
        _liveText += text;
        // A running timer is not restarted: pieces coming faster than its interval would otherwise
        // put off the redraw for as long as they came.
        if (!_liveTimer.isActive())
            _liveTimer.start();
        return;
    }
    // The first piece is shown at once and only the following ones wait for the timer.
    chat->messages.append(CodingMsg(liveRole, text, {}, {}, CodingService::now()));
    _liveChat = chat;
    _liveIndex = chat->messages.size() - 1;
    _liveText = text;
    _service.notifyListeners();
}

void CodingChatSession::_flushLive()
{
    _liveTimer.stop();
    const ChatPtr chat = _liveChat.lock();
    if (!chat || _liveIndex < 0 || _liveIndex >= chat->messages.size())
        return;
    CodingMsg &live = chat->messages[_liveIndex];
    // A finished entry must not be overwritten by the buffer, and an unchanged one needs no
    // redraw.
    if (live.role != liveRole || live.text == _liveText)
        return;
    live.text = _liveText;
    _service.notifyListeners();
}

void CodingChatSession::_onTurnDone(const ChatPtr &chat)
{
    const QDateTime at = CodingService::now();
    _turnEndedAt = at;
    logTickPhase(QStringLiteral("Ход агента завершён"));
    // The pending express action counts as resolved only by a turn that left no manual stop,
    // status or limit note behind.
    if (CodingEngines::isExpressChat(chat) && !_service._halt.stoppedByHand() && _service._status.isEmpty() && _service._limits.limitNote().isEmpty())
        CodingService::hooks().resolveExpressAction(_service._project.id, _service.actionSource());
    // Lowered before the steps below, since send() refuses while it is set and they may lead to
    // the next message.
    _busy = false;
    if (_finalizeLive(*chat, at)) {
        _liveChat.reset();
        _liveIndex = -1;
    }
    _service._store.queueSave(chat);
    _service.notifyListeners();
    // A turn that belongs to a review goes to its verdict alone: neither a tick nor an automatic
    // step follows.
    if (_service._reviews.pendingReview() && _service._reviews.pendingReview()->chatId == chat->id) {
        runDetached(_service._reviews._finishReview(chat), "review verdict");
        return;
    }
    if (CodingEngines::isExpressChat(chat)) {
        // Codex needs its session still in place here; a Claude agent gets the call only when its
        // chat is ticked by the helper.
        const bool codex = _sessionParts.kind == SessionKind::codex && _session;
        const bool claude = _tune && AgentTune::family(_tune->agent) == QStringLiteral("claude");
        if (codex || (claude && tickedByHelper()))
            CodingService::hooks().codexTurnDone(_service._project.id, chat->id, _service._lane);
        return;
    }
    if (chat->kind == QStringLiteral("dev"))
        _service._auto._autoNext();
}

void CodingChatSession::_onExit(const ChatPtr &chat, int code)
{
    _busy = false;
    // The kind, the exit text and the last error are read now, because _dropSession() below
    // empties `_sessionParts`.
    const SessionKind kind = _sessionParts.kind;
    const bool kimi = kind == SessionKind::kimi;
    const bool codex = kind == SessionKind::codex;
    QString exitText;
    if (kimi) {
        exitText = _sessionParts.exitText ? _sessionParts.exitText(code) : QString();
    } else if (codex && code != 0) {
        const QString error = _sessionParts.lastError ? _sessionParts.lastError() : QString();
        exitText = !error.isEmpty()
                       ? QStringLiteral("Codex: ") + error
                       : QStringLiteral("Codex: ход не удался — проверьте вход (codex login), лимит подписки ChatGPT и сеть");
    }
    if (code != 0 && (kimi || codex)) {
        // Either text may carry the reason, so both are classified together; without an exit text
        // the last status stands alone.
        const QString failureText = exitText.isEmpty() ? _lastStatus : exitText + QLatin1Char(' ') + _lastStatus;
        _failure = classifyAgentFailure(failureText);
        if (_failure == AgentFailure::login && codex) {
            _service._halt.onLoginExpired(chat, exitText, QStringLiteral("codex"));
        } else if (_failure == AgentFailure::quota || _failure == AgentFailure::rateLimit) {
            CodingUsageLimits &limits = _service._limits;
            limits.onExitLimit(chat, kimi ? QStringLiteral("Kimi") : QStringLiteral("Codex"), exitText.isEmpty() ? _lastStatus : exitText,
                               failureText);
            if (CodingEngines::isExpressChat(chat)) {
                const bool quota = _failure == AgentFailure::quota;
                _service.reportExpressAction(quota ? QStringLiteral("Исчерпана квота ") + limits.limitAgent()
                                                   : limits.limitAgent() + QStringLiteral(" ограничил частоту запросов"),
                                             quota ? QStringLiteral("Проверить квоту") : QStringLiteral("Повторить"), limits.limitNote());
            }
        }
    }
    if (_finalizeLive(*chat, CodingService::now())) {
        _liveChat.reset();
        _liveIndex = -1;
    }
    _liveText.clear();
    _service._permissions.refuseWaiting();
    // Dropped before the automatic step at the end, so that a message sent from there starts a new
    // session.
    _dropSession();
    _sessionChat = nullptr;
    _service._permissions.publish();
    _dropRun();
    // An expired sign-in overrides any status; otherwise only an empty one is filled, which keeps
    // an earlier message such as a limit's. With code 1, no exit text and the last status
    // "timeout", the result is "Агент завершился с кодом 1: timeout".
    if (!_service._halt.loginExpired().isEmpty()) {
        _service._status = _service._halt.loginText();
    } else if (code != 0 && _service._status.isEmpty()) {
        _service._status = !exitText.isEmpty() ? exitText : QStringLiteral("Агент завершился с кодом %1").arg(code);
        if (!_lastStatus.isEmpty())
            _service._status += QStringLiteral(": ") + _lastStatus;
    }
    _service._store.queueSave(chat);
    _service.notifyListeners();
    // A planned continuation will take the chat up again, so the automatic run is stopped only
    // without one.
    if (code != 0 && !AgentResume::instance().forChat(_service._project.id, _service._lane, chat->id))
        _service._auto._autoStop(_service._status, CodingAuto::AutoStop{.attention = true});
    // A waiting review is finished whatever the code, since this session will report no further
    // turn.
    if (_service._reviews.pendingReview() && _service._reviews.pendingReview()->chatId == chat->id)
        runDetached(_service._reviews._finishReview(chat), "review verdict");
    else if (code == 0 && chat->kind == QStringLiteral("dev"))
        _service._auto._autoNext();
}
