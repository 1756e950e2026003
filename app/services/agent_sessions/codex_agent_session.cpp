/*
 * Runs one Codex process per message and translates its JSON event lines into chat events. send()
 * resets the state of the turn, starts the process and writes the prompt; readOut() and readErr()
 * handle the lines, and exited() decides whether the session can go on. _process names the current
 * turn's process, and the handlers ignore lines and exits of another one. _outcome holds what
 * Codex itself said about the turn and outweighs the exit code. _threadId and the collaborators
 * outlive a turn, so the next process resumes the same thread.
 */
#include "services/agent_sessions/codex_agent_session.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/text_cut.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_step.h"
#include "services/agent_sessions/codex_cli.h"
#include "services/agents/ai_log.h"
#include "services/agents/ai_log_lines.h"

#include <QProcess>
#include <QRegularExpression>

#include <cmath>

namespace {

const QString codexPrefix = QStringLiteral("codex:");
constexpr qsizetype maxCollaboratorDescription = 160;

// Tests the shape only: four digits, two digits, two digits and a "T" at the very start. Leading
// spaces defeat it, so callers pass trimmed text.
bool startsWithStamp(const QString &line)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T"));
    return stamp.match(line).hasMatch();
}

} // namespace

// The prefix is cut off before storing: "codex:abc" leaves "abc" in _threadId, provided
// validResumeId accepts it. readOut() puts the prefix back when it announces a thread.
CodexAgentSession::CodexAgentSession(QString folder, QString executable, QString model, QString effort,
                                     const QString &storedSessionId, QMap<QString, QString> env, QObject *parent)
    : TerminalAgentSession(std::move(executable), std::move(folder), std::move(env), parent), _model(std::move(model)),
      _effort(std::move(effort))
{
    // A stored id that is no plain id starts a new thread rather than reach the command line.
    if (storedSessionId.startsWith(codexPrefix) && validResumeId(storedSessionId.mid(codexPrefix.size())))
        _threadId = storedSessionId.mid(codexPrefix.size());
}

QCoro::Task<void> CodexAgentSession::start()
{
    _alive = true;
    if (!_model.isEmpty())
        emit(AgentModelName{_model});
    co_return;
}

QCoro::Task<void> CodexAgentSession::send(QString text)
{
    const QPointer<CodexAgentSession> self(this);
    // Restarted before the folder is read, so the timings count the preparation and the program
    // start as well.
    _turnClock.restart();
    _firstEvent = false;
    // The stored values are readings of the clock just restarted; one left from the earlier turn
    // would give a wrong duration.
    _commandStarts.clear();
    timing(QStringLiteral("Отправка поручения"));
    logRequest(text);
    const QString dir = folder();
    // Reading ".mcp.json" and git's files may block, so it happens on a worker. The lambda holds
    // its own copy of the path and does not touch the session, which may be gone by then.
    auto readingFolder = onWorker([dir] { return std::make_pair(codexMcpArgs(dir), codexSandboxArgs(dir)); });
    const std::pair<QStringList, QStringList> folderArgs = co_await std::move(readingFolder);
    if (!self)
        co_return;
    const QStringList arguments = codexTurnArgs(_effort, folderArgs.first, _model, folderArgs.second, _threadId);
    auto starting = startProcess(command(), arguments);
    std::unique_ptr<QProcess> started = co_await std::move(starting);
    if (!started)
        co_return;
    QProcess *process = started.release();
    // A turn's process that still runs would be nobody's once another turn is current.
    if (_process && _process->state() != QProcess::NotRunning)
        runDetached(killProcess(_process->processId()), "Codex turn replaced");
    _process = process;
    _interrupted = false;
    // exited() prefers _outcome to the exit code, so a value left from the last turn would decide
    // this one.
    _outcome.reset();
    _lastError.clear();
    _loginReported = false;
    const QPointer<QProcess> guard(process);
    watchProcess(
        process, [self, guard](const AgentLine &line) { if (self && guard) self->readOut(guard, line); },
        [self, guard](const QString &line) { if (self && guard) self->readErr(guard, line); },
        [self, process](int exitCode) { if (self) self->exited(process, exitCode); });
    // The prompt goes in unchanged; closing the input tells Codex it is complete.
    const QByteArray message = text.toUtf8();
    // The count is in UTF-8 bytes, not characters: a Cyrillic letter counts as two. The error text
    // is taken before the channel is closed, so that closing cannot change it.
    const bool written = process->write(message) == message.size();
    const QString error = process->errorString();
    process->closeWriteChannel();
    if (!written)
        throw AppError(QStringLiteral("Не удалось передать поручение Codex: ") + error);
}

void CodexAgentSession::readOut(QProcess *process, const AgentLine &line)
{
    if (process != _process)
        return;
    // Logged before any parsing, so lines that are no JSON reach the log too.
    aiLogCodexLine(context(), line);
    const QString trimmed = line.text().trimmed();
    if (trimmed.isEmpty())
        return;
    // Checked before the JSON test because a sign-in notice may come as plain text. For such a
    // line codexError() gives "" and reportLogin() falls back to its own wording.
    if (codexLoginLine(line))
        reportLogin(codexError(line));
    const Json *event = agentJsonLine(line);
    if (!event) {
        emit(AgentStatus{trimmed});
        return;
    }
    if (!_firstEvent) {
        _firstEvent = true;
        timing(QStringLiteral("Первое событие Codex"));
    }
    const QString type = json::string(*event, "type");
    const Json item = json::object(*event, "item");
    // Called for whatever event carries an item; items of other types are dropped inside.
    trackCollaborators(item);
    if (type == QLatin1String("thread.started")) {
        const QString thread = json::asText(json::field(*event, "thread_id"));
        // A resumed thread reports the id already held; only a different one is announced.
        if (validResumeId(thread) && thread != _threadId) {
            _threadId = thread;
            emit(AgentSessionId{codexPrefix + thread});
        }
    } else if (type == QLatin1String("item.started") || type == QLatin1String("item.completed")) {
        readItem(item, type == QLatin1String("item.started"));
    } else if (type == QLatin1String("turn.completed")) {
        const Json *usage = json::field(*event, "usage");
        const Json *tokens = usage && usage->is_object() ? json::field(*usage, "input_tokens") : nullptr;
        if (tokens && tokens->is_number()) {
            // The fraction is cut, not rounded: 1234.9 is reported as 1234, while 0.5 becomes 0
            // and is not reported.
            const double value = std::trunc(tokens->get<double>());
            if (value > 0)
                emit(AgentUsage{qint64(value)});
        }
        turnEnded(process, Outcome::succeeded);
    } else if (type == QLatin1String("turn.failed")) {
        reportError(line);
        turnEnded(process, Outcome::failed);
    } else if (type == QLatin1String("error")) {
        // An "error" event alone does not end the turn. Codex may go on after it, so the result is
        // left to a later turn event or to the exit code.
        reportError(line);
    }
}

void CodexAgentSession::readErr(QProcess *process, const QString &line)
{
    if (process != _process || !logStderr(line))
        return;
    const QString trimmed = line.trimmed();
    // A sign-in line without a stamp produces two events, the login notice here and the status
    // below.
    if (codexLoginLine(trimmed))
        reportLogin(trimmed);
    // Codex's own stamped log lines are for the log only.
    if (!startsWithStamp(trimmed))
        emit(AgentStatus{trimmed});
}

void CodexAgentSession::readItem(const Json &item, bool started)
{
    const QString type = json::string(item, "type");
    // Durations are measured only while a tick id is set, as timing() writes nothing without one.
    if (type == QLatin1String("command_execution") && !_tickId.isEmpty()) {
        const Json *idValue = json::field(item, "id");
        const QString id = idValue && idValue->is_string() ? json::toQString(*idValue) : QString();
        if (!id.isEmpty()) {
            if (started) {
                _commandStarts.insert(id, _turnClock.elapsed());
            } else if (_commandStarts.contains(id)) {
                // take() also removes the entry, so a repeated completion is not measured twice. A
                // command started at 1500 ms and completed at 4200 ms gives 2700.
                const qint64 ms = _turnClock.elapsed() - _commandStarts.take(id);
                const Json *code = json::field(item, "exit_code");
                timing(QStringLiteral("Выполнение команды"), ms, json::asText(json::field(item, "command")),
                       code && code->is_number_integer() ? std::optional(code->get<qint64>()) : std::nullopt);
            }
        }
    }
    if (type == QLatin1String("agent_message")) {
        const QString text = json::asText(json::field(item, "text")).trimmed();
        // Taken from the completed item only, so the message appears once and with its final text.
        if (!started && !text.isEmpty())
            emit(AgentText{text});
    } else if (type == QLatin1String("command_execution")) {
        // Shown at the start, so the chat names the command while it is still running.
        if (started)
            emit(AgentToolUse{QStringLiteral("Bash"), Json{{"command", json::asText(json::field(item, "command")).toStdString()}}});
    } else if (type == QLatin1String("file_change")) {
        // Unlike commands, file changes are shown at completion, one event for each changed path.
        if (started)
            return;
        // Only the kind "add" becomes "Write"; any other kind, a deletion included, is shown as
        // "Edit".
        for (const Json &change : json::array(item, "changes"))
            if (change.is_object())
                emit(AgentToolUse{json::string(change, "kind") == QLatin1String("add") ? QStringLiteral("Write") : QStringLiteral("Edit"),
                                  Json{{"file_path", json::asText(json::field(change, "path")).toStdString()}}});
    } else if (type == QLatin1String("mcp_tool_call")) {
        if (!started)
            return;
        const Json *server = json::field(item, "server");
        const Json *tool = json::field(item, "tool");
        // Builds Claude Code's form of the name: server "docs" and tool "search" give
        // "mcp__docs__search". A missing server reads as "mcp" and a missing tool as "?".
        const QString name = QStringLiteral("mcp__") + (server && !server->is_null() ? json::asText(server) : QStringLiteral("mcp"))
                             + QStringLiteral("__") + (tool && !tool->is_null() ? json::asText(tool) : QStringLiteral("?"));
        emit(AgentToolUse{name, json::object(item, "arguments")});
    } else if (type == QLatin1String("web_search")) {
        if (started)
            emit(AgentToolUse{QStringLiteral("WebSearch"), Json{{"query", json::asText(json::field(item, "query")).toStdString()}}});
    } else if (type == QLatin1String("error")) {
        const QString message = json::asText(json::field(item, "message")).trimmed();
        if (!started && !message.isEmpty())
            emit(AgentStatus{message});
    }
}

// Keeps the list of unfinished collaborators up to date from one item. The ids come from the
// receivers first and then from the keys of the state table, each taken once, so an agent named in
// only one of the two is still seen.
void CodexAgentSession::trackCollaborators(const Json &item)
{
    if (json::string(item, "type") != QLatin1String("collab_tool_call"))
        return;
    QString description = json::asText(json::field(item, "prompt")).trimmed();
    if (description.isEmpty())
        description = QStringLiteral("Поручение Codex");
    const Json *states = json::field(item, "agents_states");
    QStringList ids;
    for (const Json &id : json::array(item, "receiver_thread_ids"))
        if (id.is_string() && !ids.contains(json::toQString(id)))
            ids << json::toQString(id);
    if (states && states->is_object())
        for (auto it = states->begin(); it != states->end(); ++it)
            if (const QString id = QString::fromStdString(it.key()); !ids.contains(id))
                ids << id;
    for (const QString &id : ids) {
        if (id.isEmpty())
            continue;
        const Json *state = states && states->is_object() ? json::field(*states, id.toStdString().c_str()) : nullptr;
        // A state may be an object with a "status" field or the bare status itself; both forms are
        // read.
        const QString status = state && state->is_object() ? json::asText(json::field(*state, "status")) : json::asText(state);
        // Only these three words end a collaborator. An unknown status keeps it listed.
        if (status == QLatin1String("completed") || status == QLatin1String("shutdown") || status == QLatin1String("not_found")) {
            _collaborators.remove(id);
            _collaboratorOrder.removeAll(id);
        } else if (!_collaborators.contains(id)) {
            // The first description stays: later items for a listed id do not replace it. The hash
            // and the order list must change together, since collaborators() walks the list and
            // looks the texts up in the hash.
            _collaborators.insert(id, textcut::left(description, maxCollaboratorDescription));
            _collaboratorOrder << id;
        }
    }
}

QList<CodexCollaborator> CodexAgentSession::collaborators() const
{
    QList<CodexCollaborator> out;
    for (const QString &id : _collaboratorOrder)
        out << CodexCollaborator{id, _collaborators.value(id)};
    return out;
}

void CodexAgentSession::reportError(const AgentLine &line)
{
    // Reconnect notices read as "" here: Codex retries by itself.
    const QString error = codexError(line);
    if (error.isEmpty())
        return;
    // The latest error wins; exitText() shows it if the process then fails.
    _lastError = error;
    emit(AgentStatus{error});
}

void CodexAgentSession::reportLogin(const QString &text)
{
    // One notice per turn, though the same trouble may show up on both output streams; send()
    // clears the flag.
    if (_loginReported)
        return;
    _loginReported = true;
    emit(AgentLoginExpired{text.isEmpty() ? QStringLiteral("Codex: нужен вход") : text, QStringLiteral("codex")});
}

void CodexAgentSession::turnEnded(QProcess *process, Outcome outcome)
{
    // The first reported end wins: a "turn.failed" after a "turn.completed" leaves the turn
    // succeeded.
    if (!_outcome) {
        timing(outcome == Outcome::succeeded ? QStringLiteral("Codex завершил поручение") : QStringLiteral("Codex сообщил о сбое"));
        _outcome = outcome;
    }
    // Codex sometimes lingers after its last event; the turn must not hang on it. A second end of the
    // same turn keeps the limit that the first one set.
    if (_settling && !_settling->passed() && _settled == process)
        return;
    _settled = process;
    // The callback looks at _settled through a guarded pointer, so a process already deleted reads
    // as null. It also has to be the current one still, so the timer of an old turn does not kill
    // the process of a newer one.
    _settling.emplace(_limits.settle, [this] {
        const QPointer<QProcess> guard = _settled;
        if (guard && guard == _process && guard->state() != QProcess::NotRunning)
            runDetached(killProcess(guard->processId()), "Codex settle");
    });
}

void CodexAgentSession::exited(QProcess *process, int exitCode)
{
    // Logged before the check below, so the exit of a replaced process is recorded too.
    logExit(exitCode, exitText(exitCode));
    if (process != _process)
        return;
    _process = nullptr;
    const bool interrupted = std::exchange(_interrupted, false);
    // Codex's own report counts first. A turn reported as completed and then killed for lingering
    // exits with an error code, yet is no failure; the code decides only when no end was reported.
    const bool failed = _outcome ? *_outcome == Outcome::failed : exitCode != 0;
    if (failed && !interrupted) {
        _alive = false;
        // Codex may report a failed turn and still exit with 0. That is passed on as 1, so that
        // the receiver does not take it for success.
        emit(AgentExited{exitCode == 0 ? 1 : exitCode});
        return;
    }
    emit(AgentTurnDone{});
}

QString CodexAgentSession::exitText(int code) const
{
    if (code == 0)
        return {};
    // An error Codex reported says more than the general hint below: "stream closed" becomes
    // "Codex: stream closed".
    if (!_lastError.isEmpty())
        return QStringLiteral("Codex: ") + _lastError;
    return QStringLiteral("Codex: ход не удался — проверьте вход (codex login), лимит подписки ChatGPT и сеть");
}

void CodexAgentSession::timing(const QString &phase, std::optional<qint64> ms, const std::optional<QString> &command,
                               std::optional<qint64> exitCode) const
{
    if (_tickId.isEmpty())
        return;
    Json body = Json::object();
    body["tick_id"] = json::str(_tickId);
    // Without a given duration the time since send() is used. The validity check matters because
    // elapsed() is undefined on a clock that was never started.
    body["ms"] = ms ? *ms : (_turnClock.isValid() ? _turnClock.elapsed() : 0);
    if (command)
        body["command"] = json::str(*command);
    if (exitCode)
        body["exit_code"] = *exitCode;
    if (!_model.isEmpty())
        body["model"] = json::str(_model);
    AiLog::instance().add(logSource(), AiLogKind::info, phase, QString::fromUtf8(json::dump(body)), {{}, context(), {}});
}

QCoro::Task<void> CodexAgentSession::interrupt()
{
    // The turn's exit that follows is no failure.
    _interrupted = _interrupted || runningPid(_process).has_value();
    // _process stays set here, unlike in stop(), so exited() still matches it and emits the end of
    // the turn.
    auto killing = killReleased(_process);
    co_await std::move(killing);
}

QCoro::Task<void> CodexAgentSession::stop()
{
    _alive = false;
    _stopped = true;
    // Clearing _process first makes a later exit fail the comparison in exited(), so a stopped
    // session reports neither a finished turn nor a failure.
    auto killing = killReleased(std::exchange(_process, nullptr));
    co_await std::move(killing);
}
