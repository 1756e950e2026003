// The runner's paths that do not speak Claude Code's protocol: Codex, Kimi Code and a remote model.
#include "services/agent_sessions/agent_runner.h"
#include "services/agent_sessions/agent_runner_wait.h"

#include "core/detached.h"
#include "core/json_text.h"
#include "core/time_limit.h"
#include "core/wake.h"
#include "services/agent_sessions/api_agent_session.h"
#include "services/agent_sessions/codex_cli.h"
#include "services/agent_sessions/kimi_cli.h"
#include "services/agents/agent_failure.h"
#include "services/agents/ai_log_lines.h"
#include "services/agents/shell_env.h"

#include <QDir>

namespace {

// Codex events may give the command as an array of words or as a single value: ["git", "status"]
// becomes "git status". A missing or null command gets a generic word, so the note is not left
// blank.
QString joinedCommand(const Json *command)
{
    if (!command || command->is_null())
        return QStringLiteral("команда");
    if (!command->is_array())
        return json::textForm(*command);
    QStringList words;
    for (const Json &word : *command)
        words << json::textForm(word);
    return words.join(QLatin1Char(' '));
}

// What a Codex run learnt from its lines, shared with its handlers and the reconnect timer.
struct CodexRun {
    // Set by the reconnect timer when it gives up on the run. It keeps an exit code of 0 from
    // counting as success when there is no verdict.
    bool forced = false;
    // The latest rate-limit reconnect message, kept as the reason shown if the run fails.
    QString lastReconnect;
    QString lastError;
    // The first final signal of the run; it stays empty until one arrives, and later signals do
    // not replace it.
    std::optional<bool> verdict;
    // Present from the first rate-limit reconnect until Codex makes progress or the wait ends.
    // Resetting it cancels the countdown.
    std::unique_ptr<LimitTimer> reconnect;

    void cancelReconnect() { reconnect.reset(); }
};

// The turn of a remote run, shared with the session's listener.
struct RemoteTurn : std::enable_shared_from_this<RemoteTurn> {
    Wake wake;
    bool ended = false;
    // The last complete text of the model. runRemote looks at its beginning to tell a failed
    // answer from a finished one.
    QString lastText;
};

} // namespace

QCoro::Task<bool> AgentRunner::runCodex(QString task, QString dir)
{
    const QPointer<AgentRunner> self(this);
    const QString executable = codexPath();
    // Fails before the running phase and before the task file is written, so there is nothing to
    // clean up.
    if (executable.isEmpty()) {
        setPhase(AgentPhase::failed, QStringLiteral("Codex не найден. Установите: npm i -g @openai/codex, войдите: codex login — или "
                                                    "укажите адрес вызова: «Настройки» → «Работа с ИИ» → «Подключения»"));
        co_return false;
    }
    // Cleared before the phase changes, so listeners told of the new run do not see the old run's
    // notes.
    clearNotes();
    setPhase(AgentPhase::running);
    // Shared, because the line handlers and the timer hold it as well as this coroutine, whose
    // frame may go first.
    const auto run = std::make_shared<CodexRun>();
    try {
        // The task travels in a file and the prompt just names it, so the file has to exist before
        // the program starts.
        _taskFile.write(dir, task);
        auto reading = CodexCaps::of(executable);
        const CodexCaps caps = co_await std::move(reading);
        if (!self)
            co_return false;
        const QStringList arguments = codexTaskArgs(caps, QDir::toNativeSeparators(dir), _tune.effort, _tune.model, taskPrompt(_taskFile.name()));
        addNote(QStringLiteral("codex exec…"));
        const QString source = QStringLiteral("Codex");
        requestEntry(source, task);
        // The last argument closes the program's input right after the start, so a read from it
        // meets the end instead of waiting for text that nobody will type.
        auto starting = startProcess(executable, arguments, dir, {}, true);
        co_await std::move(starting);
        if (!self) {
            co_return false;
        }
        const auto wait = std::make_shared<Wait>();
        const LineHandler onOut = [self, run, wait](const AgentLine &line) {
            if (!self)
                return;
            aiLogCodexLine(self->_context, line);
            self->addNote(codexLine(line));
            self->giveSteps(codexSteps(line));
            // Only marks the sign-in as lost; run turns the mark into the failure text once this
            // path has returned.
            if (codexLoginLine(line))
                self->_loginExpired = QStringLiteral("codex");
            if (const QString error = codexError(line); !error.isEmpty())
                run->lastError = error;
            // The first verdict stands: after "turn.completed" has given true, a later
            // "turn.failed" leaves it true.
            if (!run->verdict)
                run->verdict = codexFinal(line);
            const Json *event = agentJsonLine(line);
            if (!event)
                return;
            // Decides whether Codex is stuck on its rate limit. An event that is not such a
            // reconnect cancels the countdown if it is an "item." event or a verdict is known;
            // other events leave it running, since they show no progress.
            const QString reconnect = codexReconnectMessage(*event);
            if (reconnect.isEmpty() || classifyAgentFailure(reconnect) != AgentFailure::rateLimit) {
                if (!run->verdict && !json::text(*event, "type").startsWith(QLatin1String("item.")))
                    return;
                run->cancelReconnect();
                // Real progress makes the old reconnect message irrelevant. Once there is a
                // verdict the message is kept, as it may still explain the failure.
                if (!run->verdict)
                    run->lastReconnect.clear();
                return;
            }
            run->lastReconnect = reconnect;
            // Further reconnects refresh the message but do not restart the countdown, so the
            // limit runs from the first one and a steady stream of them cannot prolong the run.
            if (run->reconnect)
                return;
            // On expiry the wait is completed from outside with false. waitForEnd then gives the
            // process its settle time and ends the tree if it is still there.
            run->reconnect = std::make_unique<LimitTimer>(limits().reconnect, [run, wait] {
                run->forced = true;
                wait->complete(false);
            });
        };
        const LineHandler onErr = [self, source](const AgentLine &line) {
            if (!self)
                return;
            self->noteStderr(source, line);
            if (codexLoginLine(line))
                self->_loginExpired = QStringLiteral("codex");
        };
        auto waiting = waitForEnd(wait, onErr, onOut, FinalTest(&codexFinal));
        const int code = co_await std::move(waiting);
        // The timer must not fire after the wait, where it would still set `forced` and distort
        // the decision below.
        run->cancelReconnect();
        if (!self)
            co_return false;
        // Cleanup comes before the phase test, so a stopped run also logs its exit and removes its
        // task file.
        endProcess(source, code, dir);
        // stop() has already set the phase to idle; a result written now would overwrite that.
        if (_phase != AgentPhase::running)
            co_return false;
        // A verdict outranks the exit code: true with exit code 1 is a success, false with exit
        // code 0 a failure. The exit code counts when there is no verdict and the timer did not
        // force the end.
        if (run->verdict == true || (!run->verdict && code == 0 && !run->forced)) {
            setPhase(AgentPhase::done);
            co_return true;
        }
        // After a forced end the reconnect message is the cause, so it is preferred to an earlier
        // error line; it also serves when no error line came. Recovery advice takes the place of
        // the plain exit-code sentence, and the reason, or else the last note, follows on its own
        // line.
        const QString reason = run->forced || run->lastError.isEmpty() ? run->lastReconnect : run->lastError;
        QString error = codexRecoveryText(reason);
        if (error.isEmpty())
            error = QStringLiteral("Codex завершился с кодом ") + QString::number(code) + QLatin1Char('.');
        if (!reason.isEmpty())
            error += QLatin1Char('\n') + reason;
        else if (!_notes.isEmpty())
            error += QLatin1Char('\n') + lastNote();
        setPhase(AgentPhase::failed, error);
        co_return false;
    } catch (const std::exception &) {
        // An exception leaves the timer running and holding the shared state, so it is cancelled
        // here as well. The error ends in the failed phase and is not thrown on to run.
        run->cancelReconnect();
        if (self)
            failRun(std::current_exception(), QStringLiteral("codex"));
    }
    co_return false;
}

QCoro::Task<bool> AgentRunner::runKimi(QString task, QString dir)
{
    const QPointer<AgentRunner> self(this);
    auto computing = bestEffort(ShellEnv::path(), "merged PATH");
    co_await std::move(computing);
    if (!self)
        co_return false;
    const QString executable = kimiPath();
    if (executable.isEmpty()) {
        setPhase(AgentPhase::failed, QStringLiteral("Kimi не найден — подключите в «Настройки» → «Работа с ИИ» → «Подключения»"));
        co_return false;
    }
    // The PATH was awaited above: a second run may have begun meanwhile.
    if (running())
        co_return false;
    // Nothing suspends between the running() test above and the phase change, so no other run can
    // slip in between.
    clearNotes();
    setPhase(AgentPhase::running);
    try {
        _taskFile.write(dir, task);
        auto reading = KimiCaps::of(executable);
        const KimiCaps caps = co_await std::move(reading);
        if (!self)
            co_return false;
        const QStringList arguments = kimiTaskArgs(taskPrompt(_taskFile.name()), caps, _tune.model);
        addNote(QStringLiteral("kimi -p…"));
        const QString source = QStringLiteral("Kimi");
        requestEntry(source, task);
        auto starting = startProcess(executable, arguments, dir, {}, true);
        co_await std::move(starting);
        if (!self)
            co_return false;
        // The handlers log, note and report steps but do not judge the run; for Kimi the exit code
        // alone decides.
        const LineHandler onOut = [self](const AgentLine &line) {
            if (!self)
                return;
            aiLogKimiLine(self->_context, line);
            self->addNote(kimiLine(line));
            self->giveSteps(kimiSteps(line));
        };
        const LineHandler onErr = [self, source](const AgentLine &line) {
            if (self)
                self->noteStderr(source, line);
        };
        // With an empty FinalTest no output line can complete the wait, so it lasts until the
        // process exits.
        auto waiting = waitForEnd(std::make_shared<Wait>(), onErr, onOut, FinalTest());
        const int code = co_await std::move(waiting);
        if (!self)
            co_return false;
        endProcess(source, code, dir);
        // A phase other than running means stop() came during the wait; concludeRun would replace
        // its idle phase.
        if (_phase != AgentPhase::running)
            co_return false;
        co_return concludeRun(code, kimiExitText(code));
    } catch (const std::exception &) {
        if (self)
            failRun(std::current_exception(), QStringLiteral("kimi"));
    }
    co_return false;
}

QCoro::Task<bool> AgentRunner::runRemote(QString task, QString dir, RemoteConn conn, AgentRunOptions options)
{
    const QPointer<AgentRunner> self(this);
    if (!conn.ready()) {
        setPhase(AgentPhase::failed, QStringLiteral("Удалённая модель не настроена: «Настройки» → «Работа с ИИ» — адрес API и модель"));
        co_return false;
    }
    clearNotes();
    setPhase(AgentPhase::running);
    QDir().mkpath(dir);
    // Nobody is there to approve a command: only those the task allows run.
    ApiAgentCommandRules rules{options.commands ? options.allowedCommands : QList<PermissionRule>{}, true};
    // This path starts no agent process: the session works inside the application. It is a child
    // of the runner, so it is deleted with it, and the exits taken when the runner is gone have no
    // release to do.
    auto *session = new ApiAgentSession(rules, conn, dir, ApiAgentOptions{options.commands, {}}, this);
    session->setContext(_context);
    // Lets stop() reach the session while the turn is under way.
    _apiSession = session;
    const auto turn = std::make_shared<RemoteTurn>();
    const int subscription = session->events().listen(this, [self, turn](const AgentEvent &event) {
        if (!self)
            return;
        if (const auto *tool = std::get_if<AgentToolUse>(&event)) {
            // The note shows the file's name when the tool has a path, otherwise its search
            // pattern: "Read" with "src/app/main.cpp" gives "· Read main.cpp". With an empty
            // subject, trimmed() drops the space left at the end.
            QString subject;
            if (const Json *path = json::field(tool->input, "file_path"); path && !path->is_null())
                subject = fileNameOf(json::textForm(*path));
            else
                subject = json::text(tool->input, "pattern");
            self->addNote(QString(QStringLiteral("· ") + tool->name + QLatin1Char(' ') + subject).trimmed());
            self->giveSteps({AgentStep{tool->name, tool->input, {}}});
        } else if (const auto *delta = std::get_if<AgentTextDelta>(&event)) {
            // A delta is a fragment, so it becomes a note only; lastText has to hold a whole text
            // for the prefix test at the end.
            self->addNote(delta->text.trimmed());
        } else if (const auto *text = std::get_if<AgentText>(&event)) {
            turn->lastText = text->text;
            self->addNote(text->text);
            if (const QString trimmed = text->text.trimmed(); !trimmed.isEmpty())
                self->giveSteps({AgentStep{{}, Json::object(), trimmed}});
        } else if (std::holds_alternative<AgentTurnDone>(event) && !turn->ended) {
            // The flag is set at once and the wake is sent from the event loop. Resumed right
            // here, the coroutine would cancel this subscription while its listener is still
            // running.
            turn->ended = true;
            QTimer::singleShot(0, [turn] { turn->wake.fire(); });
        }
    });
    addNote(conn.label());
    // The subscription goes first, so no late event reaches the listener. _apiSession is cleared
    // only if it still points to this session, and deleteLater lets session code that is still on
    // the stack finish. It uses `this`, so callers make sure the runner is alive.
    const auto release = [this, session, subscription] {
        session->events().cancel(subscription);
        if (_apiSession == session)
            _apiSession = nullptr;
        session->deleteLater();
    };
    try {
        auto starting = session->start();
        co_await std::move(starting);
        if (!self)
            co_return false;
        auto sending = session->send(task);
        co_await std::move(sending);
        if (!self)
            co_return false;
        // Waits on the flag, not on the wake alone: the turn may have ended during send, and then
        // there is nothing left to wait for.
        while (!turn->ended)
            co_await turn->wake.wait();
        if (!self)
            co_return false;
    } catch (...) {
        // The session is released before the error passes on to run, which removes the registry
        // entry and throws it to its own caller.
        if (self)
            release();
        throw;
    }
    release();
    if (_phase != AgentPhase::running)
        co_return false;
    // A failed request arrives as ordinary text, recognised by its opening words. The whole text
    // becomes the error.
    if (turn->lastText.startsWith(QStringLiteral("Удалённая модель не ответила"))) {
        setPhase(AgentPhase::failed, turn->lastText);
        co_return false;
    }
    setPhase(AgentPhase::done);
    co_return true;
}

// Reads two event shapes: {"type":"turn.failed"} gives false, and {"msg":{"type":"task_complete"}}
// gives true. Lines that settle nothing give an empty value, so the wait goes on.
std::optional<bool> AgentRunner::codexFinal(const AgentLine &line)
{
    const Json *event = agentJsonLine(line);
    if (!event)
        return std::nullopt;
    const QString type = json::string(*event, "type");
    if (type == QLatin1String("turn.completed"))
        return true;
    if (type == QLatin1String("turn.failed"))
        return false;
    const Json *msg = json::field(*event, "msg");
    if (msg && msg->is_object() && json::string(*msg, "type") == QLatin1String("task_complete"))
        return true;
    return std::nullopt;
}

// Turns an output line into at most one note. An empty result means there is nothing to show, and
// addNote ignores it.
QString AgentRunner::codexLine(const AgentLine &line)
{
    QString plain;
    const Json *event = noteObject(line, plain);
    if (!event)
        return plain;
    const QString type = json::text(*event, "type");
    if (type == QLatin1String("item.started") || type == QLatin1String("item.completed")) {
        const Json item = json::object(*event, "item");
        const QString kind = json::text(item, "type");
        // Started and completed events describe the same item. The message is taken when complete,
        // as its text is final then, and the command when started, so the user sees it while it
        // runs; neither is noted twice.
        if (kind == QLatin1String("agent_message") && type == QLatin1String("item.completed"))
            return json::text(item, "text").trimmed();
        if (kind == QLatin1String("command_execution") && type == QLatin1String("item.started"))
            return QStringLiteral("· ") + json::text(item, "command", QStringLiteral("команда"));
        if (kind == QLatin1String("file_change")) {
            // Paths are cut to file names: changes to "src/a.cpp" and "b.h" give "· файлы: a.cpp,
            // b.h". A malformed entry adds an empty name instead of breaking the list.
            QStringList names;
            for (const Json &change : json::array(item, "changes"))
                names << (change.is_object() ? fileNameOf(json::text(change, "path")) : QString());
            return QStringLiteral("· файлы: ") + names.join(QStringLiteral(", "));
        }
        return {};
    }
    if (type == QLatin1String("turn.failed")) {
        // The error may be an object with a message or a bare value; both forms end up in the
        // note.
        const Json *error = json::field(*event, "error");
        QString message;
        if (error && error->is_object())
            message = json::text(*error, "message");
        else if (error)
            message = json::textForm(*error);
        return QStringLiteral("Codex: ошибка — ") + message;
    }
    if (type == QLatin1String("error"))
        return QStringLiteral("Codex: ") + json::text(*event, "message");
    if (type == QLatin1String("turn.completed"))
        return QStringLiteral("Агент закончил (готово)");
    // The other event shape carries its type inside "msg". It is tried after the top-level types,
    // and lines without such an object give no note.
    const Json *msg = json::field(*event, "msg");
    if (!msg || !msg->is_object())
        return {};
    const QString kind = json::text(*msg, "type");
    if (kind == QLatin1String("agent_message"))
        return json::text(*msg, "message").trimmed();
    if (kind == QLatin1String("exec_command_begin"))
        return QStringLiteral("· ") + joinedCommand(json::field(*msg, "command"));
    if (kind == QLatin1String("error"))
        return QStringLiteral("Codex: ") + json::text(*msg, "message");
    if (kind == QLatin1String("task_complete"))
        return QStringLiteral("Агент закончил (готово)");
    return {};
}
