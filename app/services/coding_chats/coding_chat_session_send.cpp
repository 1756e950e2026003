/*
 * Carries a message to the agent. send() refuses it or writes it into the chat, then _deliver()
 * starts a session through _startSession() if none is alive and hands the text over. Failures on
 * that way are thrown, and send() turns them into the service's status. _adopt() makes a new
 * session the current one before it starts, and _registerRun() lists it once it has started. The
 * service, the session, a pause or a continuation can change during a co_await, so they are tested
 * again after the waits that matter to them.
 */
#include "services/coding_chats/coding_chat_session.h"

#include "services/coding_chats/coding_service.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "core/text_cut.h"
#include "services/agent_sessions/agent_platform_env.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agent_sessions/claude_mcp_args.h"
#include "services/agent_sessions/codex_cli.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/agent_engines.h"
#include "services/agents/agent_launch.h"
#include "services/agents/ai_routing.h"
#include "services/agents/remote_conn.h"
#include "services/coding_chats/coding_failure.h"
#include "services/platform_client/trelk_api.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

using SendFailure = CodingFailure;

const QString cancelledText = QStringLiteral("Отправка отменена.");
const QString stoppedBeforeSendText = QStringLiteral("Сессия остановлена до отправки.");

QString workKeyOf(const ChatPtr &chat)
{
    return CodingEngines::isExpressChat(chat) ? QStringLiteral("express_build") : QStringLiteral("coding");
}

// Models and efforts go onto the command line as single words; one outside this form is left out.
bool plainWord(const QString &word)
{
    // The first character must be a letter or digit, so a word with a leading dash, which would
    // read as an option, fails, as does an empty one. "name/v1:large" passes.
    static const QRegularExpression form(QStringLiteral(R"(^[A-Za-z0-9][A-Za-z0-9._:/\[\]@+-]*$)"));
    return form.match(word).hasMatch();
}

QString statusOf(std::exception_ptr failure, const QString &agent)
{
    // The first handler that fits wins, so the wide ones must stay last. What is not a
    // std::exception ends as the cancelled text.
    try {
        std::rethrow_exception(failure);
    } catch (const ProcessStartError &error) {
        return agentStartFailure(error, AgentTune::family(agent));
    } catch (const AgentMissingException &error) {
        return error.message();
    } catch (const AppError &error) {
        return error.text();
    } catch (const std::exception &error) {
        return failureText(error);
    } catch (...) {
        return QStringLiteral("Exception: ") + cancelledText;
    }
}

// The model connection of an API session; a remote model that is not set up is refused here.
RemoteConn connectionFor(const AgentTune &tune, bool express)
{
    RemoteConn connection;
    // The platform's agent has its own connection. The express build takes the general settings,
    // where a model named by a remote tune replaces theirs and leaves the platform; other chats
    // use the connection chosen for coding.
    if (tune.agent == QStringLiteral("trelk")) {
        connection = RemoteConn::platformModel();
    } else if (express) {
        connection = RemoteConn::settings();
        if (tune.agent == QStringLiteral("remote") && !tune.model.isEmpty()) {
            connection.model = tune.model;
            connection.platform = false;
        }
    } else {
        connection = RemoteConn::of(QStringLiteral("coding"));
    }
    if (tune.agent == QStringLiteral("remote") && !connection.ready())
        throw SendFailure::plain(QStringLiteral("Удалённая модель не настроена: «Настройки» → «Работа с ИИ» — адрес API и модель"));
    return connection;
}

// What the session of the kind is made from; Claude Code's command line is the caller's.
SessionRequest sessionRequest(SessionKind kind, const AgentTune &tune, const QString &folder, const RemoteConn &connection,
                              bool express)
{
    SessionRequest request;
    request.kind = kind;
    request.tune = tune;
    request.folder = folder;
    request.env = agentPlatformEnv({tune.agent == QStringLiteral("claude-server"), tune.model});
    switch (kind) {
    case SessionKind::claude:
        break;
    case SessionKind::cli: {
        const AppSettings *settings = AppSettings::instance();
        request.arguments = TerminalAgentSession::splitCommand(settings ? settings->agentCli() : QString());
        break;
    }
    case SessionKind::kimi:
        request.program = AgentRunner::instance().kimiPath();
        break;
    case SessionKind::codex:
        request.program = AgentRunner::instance().codexPath();
        break;
    case SessionKind::api:
        request.connection = connection;
        // Set only when both hold: an express build, and a permission granted for this folder.
        request.approveCommands = express && CodingService::hooks().permissionsGranted(folder);
        break;
    }
    return request;
}

} // namespace

QStringList CodingChatSession::_command(const CodingChat &chat, const AgentTune &tune) const
{
    const AppSettings *settings = AppSettings::instance();
    const QString configured = settings ? settings->agentPath().trimmed() : QString();
    // A configured path counts only while a file is there; otherwise the bare name is left for the
    // system to find.
    QStringList words{!configured.isEmpty() && QFileInfo(configured).isFile() ? configured : QStringLiteral("claude")};
    // Both directions speak stream-json. Partial messages supply the pieces that _onDelta()
    // gathers; without that flag the text would arrive only whole. Permission questions come over
    // the same pipes instead of a terminal prompt.
    words << QStringLiteral("-p") << QStringLiteral("--input-format") << QStringLiteral("stream-json")
          << QStringLiteral("--output-format") << QStringLiteral("stream-json") << QStringLiteral("--verbose")
          << QStringLiteral("--include-partial-messages") << QStringLiteral("--permission-mode")
          << QStringLiteral("acceptEdits") << QStringLiteral("--permission-prompt-tool") << QStringLiteral("stdio");
    if (plainWord(tune.model))
        words << QStringLiteral("--model") << tune.model;
    if (plainWord(tune.effort))
        words << QStringLiteral("--effort") << tune.effort;
    // A chat keeps one id whichever engine made it, so after a change of engine it may belong to
    // another agent, which Claude Code could not resume.
    if (CodingSessions::validSessionId(chat.sessionId) && !foreignToClaude(chat.sessionId))
        words << QStringLiteral("--resume") << chat.sessionId;
    return words;
}

QCoro::Task<void> CodingChatSession::ensureSkills(QString folder)
{
    const QPointer<CodingService> self(&_service);
    // The lambdas below take copies of locals, never the coroutine's own parameters (g++ 12).
    const QString root = folder;
    const QString relative = QStringLiteral(".claude/skills/mockup-to-ui/SKILL.md");
    // Skills are an aid: a failure to fetch or write one is logged, and the session starts without
    // it.
    try {
        // Only a skill that is missing is fetched; one that lies outside the folder through a link is left alone.
        auto looking = onWorker([root, relative] {
            // No value means the path leads outside the folder; that counts as not missing, so
            // nothing is fetched.
            const std::optional<QString> skill = files::inside(root, relative);
            return skill && files::kindOf(*skill) == files::Kind::Missing;
        });
        const bool missing = co_await std::move(looking);
        if (missing) {
            auto fetching = TrelkApi::uiKitSkill();
            const QString text = co_await std::move(fetching);
            auto writing = onWorker([root, relative, bytes = text.toUtf8()] {
                // A skill that appeared meanwhile is the folder's own.
                if (files::makeFolderUnder(root, QStringLiteral(".claude/skills/mockup-to-ui")) && files::kindUnder(root, relative) == files::Kind::Missing)
                    (void)files::replaceUnder(root, relative, bytes);
            });
            co_await std::move(writing);
        }
    } catch (...) {
        logSwallowed("ui kit skill");
    }
    // Tested before `_service` is used again, as the fetch may outlast the service.
    if (!self)
        co_return;
    if (CodingService::hooks().writeDesignSkills.installed()) {
        auto writingSkills = bestEffort(CodingService::hooks().writeDesignSkills(_service._project.id, folder), "design skills");
        const bool written = co_await std::move(writingSkills);
        Q_UNUSED(written);
    }
}

QCoro::Task<bool> CodingChatSession::send(QString text, CodingSendOptions options)
{
    text = text.trimmed();
    if (text.isEmpty())
        co_return false;
    const QPointer<CodingService> self(&_service);
    if (!_service._store.current()) {
        auto making = _service.newChat();
        co_await std::move(making);
        if (!self)
            co_return false;
    }
    // Held from here on, so the message stays with this chat even if the user opens another during
    // the waits.
    const ChatPtr chat = _service._store.current();
    if (_service.developmentPaused()) {
        _service._status = QStringLiteral("Разработка на паузе. Снимите паузу, чтобы отправить поручение.");
        _service.notifyListeners();
        co_return false;
    }
    const ContinuationPtr pending = AgentResume::instance().forChat(_service._project.id, _service._lane, chat->id);
    // While a continuation is planned, only the message that delivers it may pass; another would
    // run ahead of it.
    if (pending && pending != options.continuation) {
        _service._status = QStringLiteral("Для этого чата запланировано автопродолжение после лимита. Дождитесь сброса или отмените его.");
        _service.notifyListeners();
        co_return false;
    }
    // In the chat that is working the refusal is silent; from another chat the status names the
    // one to wait for.
    const auto refusedWhileBusy = [this, &chat]() {
        if (!_busy)
            return false;
        if (!_sessionChat || _sessionChat->id != chat->id) {
            _service._status = QStringLiteral("Агент ещё работает в чате «") + (_sessionChat ? _sessionChat->title : QString())
                      + QStringLiteral("» — дождитесь конца хода или остановите его там");
            _service.notifyListeners();
        }
        return true;
    };
    if (refusedWhileBusy())
        co_return false;
    // The service runs one session at a time and it belongs to one chat, so another chat's session
    // is ended before this one gets its own.
    if (_session && (!_sessionChat || _sessionChat->id != chat->id)) {
        auto stopping = stop();
        co_await std::move(stopping);
        if (!self)
            co_return false;
        // Another send may have begun while the old session ended.
        if (refusedWhileBusy())
            co_return false;
    }
    // Cleared only after the refusals above, so a refused message does not lift a halt or a limit
    // note.
    _service._status.clear();
    _service._limits.clearNote();
    _service._halt.forget();
    _service._limits.clearRetry();
    _failure = AgentFailure::other;

    chat->messages.append(CodingMsg(QStringLiteral("user"), text, {}, options.label, CodingService::now()));
    // Only a title that still has the default beginning is replaced, and only by the first
    // message. Text longer than `titleLength` is cut to it and gets an ellipsis.
    if (chat->title.startsWith(QStringLiteral("Чат ")) && chat->messages.size() == 1)
        chat->title = text.size() <= CodingService::titleLength ? text : textcut::left(text, CodingService::titleLength) + QStringLiteral("…");

    const bool express = CodingEngines::isExpressChat(chat);
    // The microseconds tell apart two ticks of one chat. Other chats get an empty id, which
    // silences the tick log.
    _tickId = express ? chat->id + QLatin1Char('/') + QString::number(std::chrono::duration_cast<std::chrono::microseconds>(
                                                                          std::chrono::system_clock::now().time_since_epoch())
                                                                          .count())
                      : QString();
    if (!_tickId.isEmpty()) {
        std::optional<std::chrono::microseconds> elapsed;
        // The time since the previous turn ended; before the first finished turn there is none to
        // log.
        if (_turnEndedAt)
            elapsed = std::chrono::milliseconds(_turnEndedAt->msecsTo(CodingService::now()));
        const AppSettings *settings = AppSettings::instance();
        logTickPhase(QStringLiteral("Выдача тика"), elapsed,
                     options.wakeReason + QStringLiteral(" · windows · Helper ") + (settings ? settings->lastVersion() : QString()));
    }

    const QString workKey = workKeyOf(chat);
    const AgentTune tune = express ? CodingService::hooks().expressTune(_service._project.id).value_or(AgentTune::of(workKey))
                                   : AgentTune::of(workKey, CodingEngines::engineFor(_service._project.id, false));
    // A live session goes on with the tune it was started with, so changed settings show only once
    // a new one starts.
    if (!hasLiveSession())
        _tune = tune;
    _sessionChat = chat;
    // Nothing is awaited between the last busy check and this line, so two sends cannot both get
    // past it.
    _busy = true;
    _service.notifyListeners();
    _service._store.queueSave(chat);

    try {
        auto delivering = _deliver(chat, text, workKey, tune, std::move(options));
        co_await std::move(delivering);
    } catch (...) {
        // True even now: the message was already in the chat when the service went away.
        if (!self)
            co_return true;
        _service._status = statusOf(std::current_exception(), tune.agent);
        // No turn end will come for a message that was not delivered, so the flag is lowered here;
        // otherwise later sends would be refused.
        _busy = false;
        // For the same reason a review waiting on this turn is given up.
        _service._reviews.forgetReviewOf(chat);
        _service.notifyListeners();
    }
    co_return true;
}

QCoro::Task<void> CodingChatSession::_deliver(ChatPtr chat, QString text, QString workKey, AgentTune tune, CodingSendOptions options)
{
    const QPointer<CodingService> self(&_service);
    const ContinuationPtr continuation = options.continuation;
    // False for an ordinary message, which carries no continuation.
    const auto continuationGone = [&continuation] {
        return continuation && !AgentResume::instance().current(continuation);
    };
    if (_service.developmentPaused() || continuationGone())
        throw SendFailure::cancelled(cancelledText);
    // The tune tells what a new session would use, but a live one keeps the connection it began
    // with, so both are asked.
    const bool onPlatformModel = tune.agent == QStringLiteral("trelk")
                                 || (hasLiveSession() && _sessionParts.connection && _sessionParts.connection->platform);
    if (AiRouting::localOnly() && onPlatformModel)
        throw SendFailure::cancelled(QStringLiteral("Выбрана работа без модели Trelk, а эта сессия закреплена за ней. Остановите сессию и выберите своего агента для работы."));

    if (!hasLiveSession()) {
        auto starting = _startSession(chat, workKey, tune, continuation);
        co_await std::move(starting);
        if (!self)
            co_return;
    }

    // Read anew, because stop() may have taken the session away while it was starting.
    const QPointer<TerminalAgentSession> session = _session;
    if (!session)
        throw SendFailure::cancelled(stoppedBeforeSendText);
    // Starting can take long enough for a pause or a cancelled continuation to arrive, so both are
    // asked again just before the text leaves.
    if (_service.developmentPaused())
        throw SendFailure::cancelled(QStringLiteral("Разработка на паузе."));
    if (continuationGone())
        throw SendFailure::cancelled(QStringLiteral("Автопродолжение отменено."));
    // Set before the text is handed over, so the turn it begins already carries this tick.
    if (_sessionParts.kind == SessionKind::codex && _sessionParts.setTickId)
        _sessionParts.setTickId(_tickId);
    auto handing = session->send(text);
    co_await std::move(handing);
    // Reached only when the hand-over did not throw; a failed message leaves the callback
    // uncalled.
    if (self && options.onDelivered)
        options.onDelivered();
}

QCoro::Task<void> CodingChatSession::_startSession(ChatPtr chat, QString workKey, AgentTune tune, ContinuationPtr continuation)
{
    const QPointer<CodingService> self(&_service);
    const bool express = CodingEngines::isExpressChat(chat);
    const QString folder = _service.workDir();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw SendFailure::plain(QStringLiteral("Сначала выберите папку проекта во вкладке «Файлы» (кнопка «Синхронизация»)"));
    auto preparing = ensureSkills(folder);
    co_await std::move(preparing);
    if (!self)
        co_return;

    AgentRunner &runner = AgentRunner::instance();
    // The express build needs the agent of its own tune; elsewhere the routing names one for the
    // kind of work, and an empty name means there is nothing to look for.
    const QString needed = express ? tune.agent : AiRouting::needsAgent(workKey);
    if (!needed.isEmpty()) {
        auto checking = runner.agentFound(needed);
        const bool found = co_await std::move(checking);
        if (!self)
            co_return;
        if (!found)
            throw AgentMissingException(needed);
    }

    const RemoteConn connection = connectionFor(tune, express);

    const SessionKind kind = CodingSessions::kindFor(tune.agent);
    // The check above asked for the routing's agent, which may differ from the one this tune
    // starts.
    if (!express && (kind == SessionKind::kimi || kind == SessionKind::codex)) {
        auto checking = runner.agentFound(tune.agent);
        const bool found = co_await std::move(checking);
        if (!self)
            co_return;
        if (!found)
            throw AgentMissingException(tune.agent);
    }

    // The project's MCP servers are read from its folder on a worker.
    QStringList mcpArguments;
    if (kind == SessionKind::claude) {
        auto reading = claudeMcpArgsOf(folder);
        mcpArguments = co_await std::move(reading);
        if (!self)
            co_return;
    }

    SessionRequest request = sessionRequest(kind, tune, folder, connection, express);
    // An id of a wrong form is dropped, and the request carries none.
    request.sessionId = CodingSessions::validSessionId(chat->sessionId) ? chat->sessionId : QString();
    request.projectId = _service._project.id;
    if (kind == SessionKind::claude)
        request.arguments = _command(*chat, tune) + mcpArguments;
    CodingSession made = CodingSessions::create(request);
    if (kind == SessionKind::api) {
        // The tune is rebuilt from the connection really used, so that the label and the
        // registered run agree with it.
        tune = AgentTune::remote(made.connection.value_or(connection));
        // _deliver() reads this connection to learn whether a live session works on the platform's
        // model.
        if (!made.connection)
            made.connection = connection;
    }
    _tune = tune;
    made.session->setContext(_service._project.name + QStringLiteral(" · ") + chat->title);
    if (kind != SessionKind::api)
        made.session->setMeta(tune.line());

    // Adopted before the start, so that events sent while starting reach the chat and stop() can
    // find the session. `made` is moved from here on and must not be read.
    const QPointer<TerminalAgentSession> session = _adopt(std::move(made), chat);
    // After this throw the session stays adopted though not started; the next _adopt() or stop()
    // disposes of it.
    if (_service.developmentPaused() || _session != session || (continuation && !AgentResume::instance().current(continuation)))
        throw SendFailure::cancelled(cancelledText);
    auto starting = session->start();
    co_await std::move(starting);
    if (!self)
        co_return;
    // While this session was starting, stop() may have removed it or another one may have taken
    // its place. The members no longer lead to it, so it is ended here through the local pointer.
    if (_session != session) {
        if (session) {
            auto stopping = session->stop();
            co_await std::move(stopping);
            if (session)
                session->deleteLater();
        }
        throw SendFailure::cancelled(stoppedBeforeSendText);
    }
    // Comes after the start, so a start that throws leaves no run in the registry.
    _registerRun(session, AgentRunInfo{tune.agent, tune.model, tune.effort, workKey, session->context(), folder});
}

QPointer<TerminalAgentSession> CodingChatSession::_adopt(CodingSession made, const ChatPtr &chat)
{
    // A failed session of an earlier send gives way to this one.
    _dropSession();
    // Ownership leaves the smart pointer here, and `_session` does not delete what it points to.
    // From now on a deleteLater() in _dropSession(), stop() or _startSession() must free it.
    const QPointer<TerminalAgentSession> session = made.session.release();
    _session = session;
    _sessionParts = std::move(made);
    _sessionChat = chat;
    // The status and token count belonged to the previous session; an old status would otherwise
    // be added to this one's exit text.
    _lastStatus.clear();
    _contextTokens = 0;
    // Weak, so the subscription does not keep the chat alive.
    const std::weak_ptr<CodingChat> weakChat = chat;
    _subscription = session->events().listen(&_service, [this, session, weakChat](const AgentEvent &event) {
        const ChatPtr forChat = weakChat.lock();
        // Events of a session that has been replaced, or whose chat is gone, are dropped.
        if (session && _session == session && forChat)
            _onEvent(forChat, event);
    });
    return session;
}

void CodingChatSession::_registerRun(const QPointer<TerminalAgentSession> &session, const AgentRunInfo &info)
{
    // The registry keeps the callbacks below and may call them after the service or the session is
    // gone, hence the guarded pointers.
    const QPointer<CodingService> self(&_service);
    _dropRun();
    // The second callback reports work only while this session is still the current one; the third
    // stops it as a stop by hand, so the halt is recorded.
    _run = AgentRegistry::instance().add(
        info, [session]() -> std::optional<qint64> { return session ? session->pid() : std::nullopt; },
        [self, session]() { return self && self->_live._busy && self->_live._session == session; },
        [self]() -> QCoro::Task<void> {
            if (self) {
                auto stopping = self->_halt.stopByHand();
                co_await std::move(stopping);
            }
        });
    // Reported once in the life of this object, not for each session it starts.
    if (!_startReported) {
        _startReported = true;
        runDetached(TrelkApi::appEvent(_service._project.id, QStringLiteral("app.coding.start")), "app.coding.start");
    }
}
