/*
 * Drives a Kimi Code chat in one of two modes, picked in start from what the program's help
 * offers. In stream mode one process stays up and send writes JSON lines to its input; in turn
 * mode send starts a process per message, and that process's exit ends the turn. Output lines
 * become agent events, and a conversation id found in them is kept so that the next process
 * resumes the same conversation. start has to finish before send, which picks its path by the
 * capabilities read there.
 */
#include "services/agent_sessions/kimi_agent_session.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/agents/ai_log_lines.h"

#include <QDir>
#include <QProcess>

namespace {

const QString kimiPrefix = QStringLiteral("kimi:");

} // namespace

KimiAgentSession::KimiAgentSession(QString folder, QString executable, QString model, const QString &storedSessionId,
                                   QMap<QString, QString> env, QObject *parent)
    : TerminalAgentSession(std::move(executable), std::move(folder), std::move(env), parent), _model(std::move(model))
{
    // "kimi:" alone continues the folder's latest session; an id that is no plain id starts a new one.
    if (storedSessionId == kimiPrefix)
        _continue = true;
    else if (storedSessionId.startsWith(kimiPrefix) && validResumeId(storedSessionId.mid(kimiPrefix.size())))
        _sessionId = storedSessionId.mid(kimiPrefix.size());
}

QCoro::Task<void> KimiAgentSession::start()
{
    // The session may be deleted while the help is being read, so self is checked before any
    // member is touched again.
    const QPointer<KimiAgentSession> self(this);
    auto reading = KimiCaps::of(command());
    const KimiCaps caps = co_await std::move(reading);
    if (!self)
        co_return;
    _caps = caps;
    _alive = true;
    if (!_model.isEmpty())
        emit(AgentModelName{_model});
    // Turn mode has no process yet: the session counts as alive from here on, and the first
    // process comes with the first send.
    if (!streamMode())
        co_return;
    // A new conversation gets its id before the process starts, so the id is already announced and
    // goes to that process as --session.
    if (_sessionId.isEmpty() && !_continue)
        foundSessionId(newKimiSessionId());
    auto starting = startProcess(kimiSessionArgs(_model, _continue, _sessionId));
    co_await std::move(starting);
}

QCoro::Task<void> KimiAgentSession::send(QString text)
{
    logRequest(text);
    if (streamMode()) {
        if (!_process || _process->state() != QProcess::Running)
            throw AppError(QStringLiteral("Kimi завершился до передачи поручения."));
        Json line = Json::object();
        line["role"] = "user";
        line["content"] = json::str(text);
        if (_process->write(json::dump(line) + '\n') < 0)
            throw AppError(QStringLiteral("Не удалось передать поручение Kimi: ") + _process->errorString());
        co_return;
    }
    QString message = text;
    // In turn mode the prompt is a command-line argument, and the system limits the length of
    // those. The size counts UTF-16 units: 8000 still go as an argument, 8001 go through the file.
    if (text.size() > longMessage) {
        const QPointer<KimiAgentSession> self(this);
        const QString dir = folder();
        // The folder may be reached through a link of the user's: the file goes where it leads.
        const QByteArray bytes = text.toUtf8();
        auto working = onWorker([dir, bytes] { files::replaceUnderOrThrow(dir, messageFile, bytes); });
        co_await std::move(working);
        if (!self)
            co_return;
        // The file name is written out in this text and must stay equal to messageFile, or the
        // agent looks for a file that was not written.
        message = QStringLiteral("Прочитай файл .trelk-message.md в этой папке — в нём сообщение целиком — и выполни написанное в нём.");
    }
    auto starting = startProcess(kimiTurnArgs(message, _caps, _model, _continue, _sessionId));
    co_await std::move(starting);
}

QCoro::Task<void> KimiAgentSession::startProcess(QStringList arguments)
{
    const QPointer<KimiAgentSession> self(this);
    auto starting = TerminalAgentSession::startProcess(command(), arguments);
    std::unique_ptr<QProcess> started = co_await std::move(starting);
    // Nothing comes back when the session was deleted or stopped during the start.
    if (!started)
        co_return;
    QProcess *process = started.release();
    _process = process;
    _interrupted = false;
    const QPointer<QProcess> guard(process);
    // The line handlers hold guarded pointers to both session and process. The exit handler can
    // use the plain process pointer, because watchProcess schedules the deletion only after
    // calling it.
    watchProcess(
        process, [self, guard](const AgentLine &line) { if (self && guard) self->readOut(guard, line); },
        [self, guard](const QString &line) { if (self && guard) self->readErr(guard, line); },
        [self, process](int exitCode) { if (self) self->exited(process, exitCode); });
}

void KimiAgentSession::readOut(QProcess *process, const AgentLine &line)
{
    // Late lines of a process that stop has let go or a newer turn has replaced are dropped.
    if (process != _process)
        return;
    aiLogKimiLine(context(), line);
    const QString trimmed = line.text().trimmed();
    if (trimmed.isEmpty())
        return;
    const std::optional<Json> message = trimmed.startsWith(QLatin1Char('{')) ? line.json() : std::nullopt;
    if (!message || !message->is_object()) {
        emit(AgentStatus{trimmed});
        return;
    }
    // Read before the role check, so a message of any role can deliver the id.
    if (const Json *id = json::field(*message, "session_id"); id && id->is_string())
        foundSessionId(json::toQString(*id));
    if (json::string(*message, "role") != QLatin1String("assistant"))
        return;
    const Json *content = json::field(*message, "content");
    const QString text = content ? kimiText(*content) : QString();
    if (!text.isEmpty())
        emit(AgentText{text});
    const Json *calls = json::field(*message, "tool_calls");
    bool anyCall = false;
    if (calls && calls->is_array())
        for (const Json &call : *calls) {
            const KimiToolCall tool = kimiToolCall(call);
            const auto [name, input] = kimiToolView(tool.name, tool.input);
            emit(AgentToolUse{name, input});
            anyCall = true;
        }
    // A stream-mode process does not exit between turns, so an assistant message without tool
    // calls marks the end of the turn. In turn mode exited reports it.
    if (!anyCall && streamMode())
        emit(AgentTurnDone{});
}

void KimiAgentSession::readErr(QProcess *process, const QString &line)
{
    if (process != _process || !logStderr(line))
        return;
    const QString trimmed = line.trimmed();
    const QString id = kimiSessionIn(trimmed);
    if (!id.isEmpty())
        foundSessionId(id);
    emit(AgentStatus{trimmed});
}

void KimiAgentSession::exited(QProcess *process, int exitCode)
{
    // Logged before the check below, so the exit of a stopped or replaced process is recorded too.
    logExit(exitCode, kimiExitText(exitCode));
    if (process != _process)
        return;
    _process = nullptr;
    const bool interrupted = std::exchange(_interrupted, false);
    if (!streamMode()) {
        removeMessageFile();
        if (exitCode == 0 || interrupted) {
            // A first turn that succeeded without naming an id can only be resumed as the folder's
            // latest session: the bare "kimi:" is announced for storing, and the next turn runs
            // with --continue.
            if (exitCode == 0 && _sessionId.isEmpty() && !_continue) {
                _continue = true;
                emit(AgentSessionId{kimiPrefix});
            }
            emit(AgentTurnDone{});
            return;
        }
        _alive = false;
    }
    emit(AgentExited{interrupted ? 0 : exitCode});
}

void KimiAgentSession::foundSessionId(const QString &id)
{
    // Text that is no valid id is ignored, and so is a repeat of the known id, so a change is
    // announced once.
    if (!validResumeId(id) || id == _sessionId)
        return;
    _sessionId = id;
    _continue = false;
    emit(AgentSessionId{kimiPrefix + id});
}

QCoro::Task<void> KimiAgentSession::interrupt()
{
    // The turn's exit that follows is no failure.
    _interrupted = _interrupted || runningPid(_process).has_value();
    // _process stays set here, unlike in stop, so exited still recognises the process and can
    // finish the turn.
    auto killing = killReleased(_process);
    co_await std::move(killing);
}

QCoro::Task<void> KimiAgentSession::stop()
{
    _alive = false;
    _stopped = true;
    removeMessageFile();
    // With _process cleared first, exited only logs this process's end and emits nothing.
    auto killing = killReleased(std::exchange(_process, nullptr), true);
    co_await std::move(killing);
}

bool KimiAgentSession::alive() const
{
    if (streamMode())
        return _process && _process->state() == QProcess::Running;
    return _alive;
}

void KimiAgentSession::removeMessageFile() const
{
    const QString dir = folder();
    runDetached(onWorker([dir] { files::removeUnder(dir, messageFile); }), "removing Kimi's message file");
}
