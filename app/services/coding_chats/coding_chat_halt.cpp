/*
 * Halts a coding service when its agent is stopped by hand or its sign-in expires, and lifts the
 * halt again. Either way the automatic run is stopped and a fixed text goes into the service
 * status, by which `clearHalt` later recognises its own message. For an expired sign-in, a resume
 * callback is also handed to `ClaudeLogin`; it continues either the express build or the chat that
 * was interrupted.
 */
#include "services/coding_chats/coding_chat_halt.h"

#include "core/detached.h"
#include "services/agent_sessions/claude_login.h"
#include "services/coding_chats/coding_service.h"

namespace {

// `clearHalt` compares the status with these texts, so a halt must put one of them there
// unchanged.
const QString stoppedByHandText = QStringLiteral("Агент остановлен вручную («Работа с ИИ» → «Запущенные агенты»)");
const QString claudeLoginText =
    QStringLiteral("Вход в Claude Code истёк — нажмите «Войти заново»: откроется терминал и страница входа");
const QString codexLoginText =
    QStringLiteral("Codex не вошёл в аккаунт ChatGPT — нажмите «Войти заново»: откроется терминал и страница входа");

// The work a new sign-in resumes: the express build's version, or the chat told to go on.
QCoro::Task<void> resumeAfterLogin(QPointer<CodingService> service, bool express, QString projectId, QString chatId, QString name)
{
    // This branch uses only static hooks and copied values, so it works even when the service is
    // gone. Without a positive version or an installed hook nothing is resumed.
    if (express) {
        const int version = CodingService::hooks().expressVersion(projectId);
        if (version > 0 && CodingService::hooks().expressResume.installed()) {
            auto resuming = CodingService::hooks().expressResume(projectId, version);
            co_await std::move(resuming);
        }
        co_return;
    }
    if (!service)
        co_return;
    // The halt is lifted and the old session stopped before the chat is switched and told to go
    // on. The service may be destroyed during each wait, hence the repeated checks.
    service->chatHalt().clearHalt();
    auto stopping = service->chatSession().stop();
    co_await std::move(stopping);
    if (!service)
        co_return;
    auto switching = service->switchTo(chatId);
    co_await std::move(switching);
    if (!service)
        co_return;
    auto sending = service->chatSession().send(QStringLiteral("Вход в ") + name + QStringLiteral(" восстановлен — продолжай с того места, где остановился."));
    co_await std::move(sending);
}

} // namespace

// The flag is set and the automatic run ended before the first suspension, so neither depends on
// how long the live session takes to stop. The status is written afterwards, replacing whatever it
// held by then.
QCoro::Task<void> CodingChatHalt::stopByHand()
{
    const QPointer<CodingService> self(&_service);
    _stoppedByHand = true;
    _service._auto._autoStop(stoppedByHandText, CodingAuto::AutoStop{.notify = false});
    auto stopping = _service._live.stop();
    co_await std::move(stopping);
    if (!self)
        co_return;
    _service._status = stoppedByHandText;
    _service.notifyListeners();
}

void CodingChatHalt::onLoginExpired(const ChatPtr &chat, const QString &text, const QString &agent)
{
    // The first expiry wins; later ones are ignored until `clearHalt` empties the text, so one
    // halt makes one report.
    if (!_loginExpired.isEmpty())
        return;
    const bool codex = agent == QStringLiteral("codex");
    // An expiry without its own text is still a halt.
    _loginExpired = text.isEmpty() ? (codex ? codexLoginText : claudeLoginText) : text;
    _loginAgent = agent;
    // The status gets the fixed text even when the agent supplied its own, which is kept in
    // `_loginExpired`.
    _service._status = codex ? codexLoginText : claudeLoginText;
    _service._auto._autoStop(_service._status, CodingAuto::AutoStop{.attention = true, .notify = false});
    const QString name = codex ? QStringLiteral("Codex") : QStringLiteral("Claude Code");
    const bool express = CodingEngines::isExpressChat(chat);
    if (express)
        _service.reportExpressAction(QStringLiteral("Требуется вход в ") + name, QStringLiteral("Войти"), _service._status);
    const QString where = _service._isLane ? QString(QStringLiteral("помощник «") + _service._laneTitle + QStringLiteral("»")) : (chat ? chat->title : QString());
    // The key separates lanes of one project: project p1 with lane 2 gives "coding:p1#2", while
    // its express build gives "express:p1" whatever the lane.
    const QString key = express ? QString(QStringLiteral("express:") + _service._project.id)
                                : QString(QStringLiteral("coding:") + _service._project.id + QLatin1Char('#') + _service._lane);
    const QPointer<CodingService> self(&_service);
    const QString projectId = _service._project.id;
    const QString chatId = chat ? chat->id : QString();
    // Everything is captured by copy because the sign-in may finish long after this call, when the
    // chat or the service no longer exists.
    ClaudeLogin::Resume resume = [self, express, projectId, chatId, name] { return resumeAfterLogin(self, express, projectId, chatId, name); };
    ClaudeLogin::of(agent).report(_service._project.name + QStringLiteral(" · ") + where, key, std::move(resume));
    _service.notifyListeners();
}

void CodingChatHalt::clearHalt()
{
    // Without a halt nothing changes and the listeners are not notified.
    if (_loginExpired.isEmpty() && !_stoppedByHand)
        return;
    _loginExpired.clear();
    _stoppedByHand = false;
    // A status that something else has written since the halt is left alone.
    if (_service._status == claudeLoginText || _service._status == codexLoginText || _service._status == stoppedByHandText)
        _service._status.clear();
    _service.notifyListeners();
}

// Every agent but "codex" is named Claude Code, also before any expiry. `clearHalt` does not reset
// the agent, so the last one is still named after it.
QString CodingChatHalt::loginWho() const
{
    return _loginAgent == QStringLiteral("codex") ? QStringLiteral("Codex") : QStringLiteral("Claude Code");
}

QString CodingChatHalt::loginText() const
{
    return _loginAgent == QStringLiteral("codex") ? codexLoginText : claudeLoginText;
}
