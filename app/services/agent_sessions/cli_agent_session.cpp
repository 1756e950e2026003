/*
 * Turns one run of the user's command into one chat turn. send() expands the template, starts the
 * program and hands its lines to callbacks that mask and emit them; exited() then closes the turn
 * with the collected answer. _process marks the current run, and the callbacks compare against it,
 * so a replaced or stopped program can no longer add to the chat. start() has to come before
 * send(), because a process that comes up while _started is false is abandoned.
 */
#include "services/agent_sessions/cli_agent_session.h"

#include "core/detached.h"
#include "platform/process_interrupt.h"
#include "services/agent_sessions/agent_output_lines.h"
#include "services/agents/agent_engines.h"
#include "services/agents/child_process.h"
#include "services/agents/ai_log.h"
#include "services/agents/secret_mask.h"

#include <QProcess>

CliAgentSession::CliAgentSession(QString commandTemplate, QString folder, QMap<QString, QString> env, QObject *parent)
    : TerminalAgentSession(std::move(commandTemplate), std::move(folder), std::move(env), parent)
{
}

QCoro::Task<void> CliAgentSession::start()
{
    _started = true;
    co_return;
}

QCoro::Task<void> CliAgentSession::send(QString text)
{
    const QPointer<CliAgentSession> self(this);
    // Split once, then filled element by element: whatever the message holds, it stays one argument.
    const QStringList words = splitCommand(command());
    // expanded.first() below needs at least one element, so an empty template has to fail here.
    if (words.isEmpty())
        throw ProcessStartError("Команда агента пуста");
    const QStringList expanded = AgentEngines::expand(words, text);
    auto resolving = resolveExecutable(expanded.first());
    const QString executable = co_await std::move(resolving);
    // The session may have been deleted during the await; no member may be touched before this
    // check.
    if (!self)
        co_return;
    logRequest(text);
    // The server token may stand on the command line: whatever the program says back shows it hidden.
    _hidden = AgentEngines::tokenForms();
    auto starting = startProcess(executable, expanded.mid(1));
    std::unique_ptr<QProcess> started = co_await std::move(starting);
    if (!started)
        co_return;
    QProcess *process = started.release();
    // stop() may have run while the program was starting. It had no process to kill then, so the
    // late one is given up here.
    if (!_started) {
        ChildProcess::abandon(process, "agent session end");
        co_return;
    }
    // Works on the old _process, so it must run before the new one is stored.
    dropOutput();
    // A program that still runs would be nobody's once another message is current.
    if (_process && _process->state() != QProcess::NotRunning)
        runDetached(killProcess(_process->processId()), "agent program replaced");
    _process = process;
    _answer.clear();
    // The prompt is on the command line; a program that also reads its input must not wait for more.
    process->closeWriteChannel();
    const QPointer<QProcess> guard(process);
    watchProcess(
        process,
        [self, guard](const QString &line) {
            if (!self || !guard || guard != self->_process)
                return;
            const QString shown = SecretMask::apply(line, self->_hidden);
            self->_answer += shown + QLatin1Char('\n');
            self->emit(AgentTextDelta{shown + QLatin1Char('\n')});
        },
        [self, guard](const QString &line) {
            if (self && guard && guard == self->_process && self->logStderr(line))
                self->emit(AgentStatus{SecretMask::apply(line.trimmed(), self->_hidden)});
        },
        [self, process](int exitCode) {
            if (self)
                self->exited(process, exitCode);
        });
}

void CliAgentSession::exited(QProcess *process, int exitCode)
{
    // The exit of a replaced or stopped program must not end the turn of the current one.
    if (process != _process)
        return;
    dropOutput();
    _process = nullptr;
    QString answer = std::exchange(_answer, QString()).trimmed();
    // Logged before the fallback text is filled in, so the log shows an empty answer as empty.
    AiLog::instance().add(logSource(), exitCode == 0 ? AiLogKind::response : AiLogKind::error,
                          QStringLiteral("Ответ · код ") + QString::number(exitCode), answer, {{}, context(), {}});
    if (answer.isEmpty())
        answer = exitCode != 0 ? QStringLiteral("Программа агента завершилась с кодом ") + QString::number(exitCode)
                               : QStringLiteral("Готово.");
    // A failed exit also ends as a finished turn: _started stays true and the next message can be
    // sent.
    emit(AgentText{answer});
    emit(AgentTurnDone{});
}

void CliAgentSession::dropOutput()
{
    if (!_process)
        return;
    for (AgentOutputLines *lines : _process->findChildren<AgentOutputLines *>())
        delete lines;
}

QCoro::Task<void> CliAgentSession::interrupt()
{
    if (!_process || _process->state() == QProcess::NotRunning)
        co_return;
    // _process is kept in both cases, so the exit still reaches exited() and closes the turn.
    if (!interruptProcess(_process->processId())) {
        auto killing = killProcess(_process->processId());
        co_await std::move(killing);
    }
}

QCoro::Task<void> CliAgentSession::stop()
{
    dropOutput();
    _started = false;
    _stopped = true;
    // With _process cleared first, a late exit no longer matches in exited() and emits nothing.
    auto killing = killReleased(std::exchange(_process, nullptr));
    co_await std::move(killing);
}
