// The run on Codex: its verdict from its lines, and the reconnect wait after a rate limit.
#include "services/agent_sessions/agent_run_paths.h"

#include "core/json.h"
#include "core/time_limit.h"
#include "services/agent_sessions/agent_run_process.h"
#include "services/agent_sessions/agent_run_wait.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agent_sessions/codex_cli.h"
#include "services/agents/agent_failure.h"
#include "services/agents/ai_log_lines.h"

#include <QDir>

namespace {

// What a Codex run learnt from its lines, shared with its handlers and the reconnect timer.
struct CodexRun {
    // Set when the reconnect timer ended the wait; an exit code of 0 then no longer counts as
    // success.
    bool forced = false;
    // The latest rate-limit message, kept as the failure reason until new work shows that the
    // connection is back.
    QString lastReconnect;
    QString lastError;
    // Empty until a final line comes; the first one stands.
    std::optional<bool> verdict;
    // While set, further reconnect messages do not start another timer. Its callback holds this
    // object, so the two keep each other alive until cancelReconnect().
    std::unique_ptr<LimitTimer> reconnect;

    void cancelReconnect() { reconnect.reset(); }
};

} // namespace

// Codex is judged by its lines first and by its exit code only when they gave no verdict. The
// handlers, the timer and this coroutine share `run` and `wait` through shared pointers, as a
// handler may be called after the coroutine has ended.
QCoro::Task<bool> AgentRunPaths::codex(QString task, QString dir)
{
    AgentRunner &runner = _runner;
    const QPointer<AgentRunner> self(&runner);
    const QString executable = runner.codexPath();
    if (executable.isEmpty()) {
        runner.setPhase(AgentPhase::failed, QStringLiteral("Codex не найден. Установите: npm i -g @openai/codex, войдите: codex login — или "
                                                           "укажите адрес вызова: «Настройки» → «Работа с ИИ» → «Подключения»"));
        co_return false;
    }
    AgentRunNotes &notes = *runner._notes;
    begin();
    const auto run = std::make_shared<CodexRun>();
    try {
        auto writingTask = runner._taskFile.write(dir, task);
        co_await std::move(writingTask);
        if (!self)
            co_return false;
        auto reading = CodexCaps::of(executable);
        const CodexCaps caps = co_await std::move(reading);
        if (!self)
            co_return false;
        const QStringList arguments = codexTaskArgs(caps, QDir::toNativeSeparators(dir), runner._tune.effort, runner._tune.model,
                                                    AgentTaskFile::prompt(runner._taskFile.name()));
        notes.add(QStringLiteral("codex exec…"));
        const QString source = QStringLiteral("Codex");
        auto starting = startProgram(source, task, executable, arguments, dir, true);
        co_await std::move(starting);
        if (!self)
            co_return false;
        // Made here and not inside the call, because the reconnect timer has to complete the same
        // wait.
        const auto wait = std::make_shared<AgentRunProcess::Wait>();
        const AgentRunProcess::LineHandler onOut = [self, run, wait](const AgentLine &line) {
            if (!self)
                return;
            aiLogCodexLine(self->context(), line);
            self->_notes->add(AgentRunNotes::codexLine(line));
            self->giveSteps(codexSteps(line));
            if (codexLoginLine(line))
                self->_loginExpired = QStringLiteral("codex");
            if (const QString error = codexError(line); !error.isEmpty())
                run->lastError = error;
            if (!run->verdict)
                run->verdict = codexFinal(line);
            const Json *event = agentJsonLine(line);
            if (!event)
                return;
            const QString reconnect = codexReconnectMessage(*event);
            // Only a reconnect message classified as a rate limit starts the timer; one with
            // another cause is handled like an ordinary event.
            if (reconnect.isEmpty() || classifyAgentFailure(reconnect) != AgentFailure::rateLimit) {
                // Before a verdict only an `item.` event proves that Codex is working again:
                // `item.completed` cancels the timer, while `turn.started` leaves it counting.
                // After a verdict any other event cancels it.
                if (!run->verdict && !json::text(*event, "type").startsWith(QLatin1String("item.")))
                    return;
                run->cancelReconnect();
                // Once there is a verdict the message stays, since it may be the only reason a
                // failed turn can show.
                if (!run->verdict)
                    run->lastReconnect.clear();
                return;
            }
            run->lastReconnect = reconnect;
            // The time counts from the first message: with 75 seconds, messages at 0, 30 and 60
            // still end the wait at 75.
            if (run->reconnect)
                return;
            // Completes the wait as a failing final line would: the process gets the settle time
            // to exit, then its tree is ended.
            run->reconnect = std::make_unique<LimitTimer>(limits().reconnect, [run, wait] {
                run->forced = true;
                wait->complete(false);
            });
        };
        const AgentRunProcess::LineHandler onErr = [self, source](const AgentLine &line) {
            if (!self)
                return;
            self->_notes->stderrLine(source, line);
            if (codexLoginLine(line))
                self->_loginExpired = QStringLiteral("codex");
        };
        auto waiting = runner._process->waitForEnd(wait, onErr, onOut, AgentRunProcess::FinalTest(&codexFinal), notes.context());
        const int code = co_await std::move(waiting);
        // Comes before the test of `self`, because it also breaks the cycle between `run` and its
        // timer, which must happen when the runner is gone too.
        run->cancelReconnect();
        if (!self)
            co_return false;
        endProcess(source, code, dir);
        // A stopped run keeps the phase the stop gave it.
        if (!runner.running())
            co_return false;
        // The verdict outranks the exit code: `turn.completed` with code 1 is done, `turn.failed`
        // with code 0 is failed. Without a verdict, code 0 is done unless the timer ended the
        // wait.
        if (run->verdict == true || (!run->verdict && code == 0 && !run->forced)) {
            runner.setPhase(AgentPhase::done);
            co_return true;
        }
        // After a forced end the reconnect message is the cause, even if an older error was seen;
        // otherwise it only stands in for a missing error.
        const QString reason = run->forced || run->lastError.isEmpty() ? run->lastReconnect : run->lastError;
        QString error = codexRecoveryText(reason);
        if (error.isEmpty())
            error = QStringLiteral("Codex завершился с кодом ") + QString::number(code) + QLatin1Char('.');
        // Without a reason the last note is added: code 2 gives the sentence with 2 and the note
        // on the next line.
        if (!reason.isEmpty())
            error += QLatin1Char('\n') + reason;
        else if (!notes.list().isEmpty())
            error += QLatin1Char('\n') + notes.last();
        runner.setPhase(AgentPhase::failed, error);
        co_return false;
    } catch (const std::exception &) {
        run->cancelReconnect();
        if (self)
            failRun(std::current_exception(), QStringLiteral("codex"));
    }
    co_return false;
}

std::optional<bool> AgentRunPaths::codexFinal(const AgentLine &line)
{
    const Json *event = agentJsonLine(line);
    if (!event)
        return std::nullopt;
    const QString type = json::string(*event, "type");
    if (type == QLatin1String("turn.completed"))
        return true;
    if (type == QLatin1String("turn.failed"))
        return false;
    // The other event shape carries its type one level down: `{"msg":{"type":"task_complete"}}`
    // gives true. `msg` may be something other than an object, so that is tested before its type
    // is read.
    const Json *msg = json::field(*event, "msg");
    if (msg && msg->is_object() && json::string(*msg, "type") == QLatin1String("task_complete"))
        return true;
    return std::nullopt;
}
