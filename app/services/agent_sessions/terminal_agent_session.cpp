/*
 * Runs a command-line agent as a child process and translates between its line protocol and the
 * session's events. start launches the command and attaches line readers; standard output goes
 * through readOut to readJson, while send, interrupt and respondPermission write to standard
 * input. Permission requests stay pending until they are answered, cancelled or the process exits.
 * Launching, watching, killing and logging are kept in helpers that derived sessions reuse. Waits
 * may outlast the session, so coroutines and handlers hold a guarded pointer to it, and _stopped
 * makes a launch still under way discard its process.
 */
#include "services/agent_sessions/terminal_agent_session.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "platform/process_interrupt.h"
#include "platform/process_tree.h"
#include "services/agent_sessions/agent_output_lines.h"
#include "services/agent_sessions/claude_login_line.h"
#include "services/agents/ai_log_lines.h"
#include "services/agents/agent_launch.h"
#include "services/agents/agent_processes.h"
#include "services/agents/ai_log.h"
#include "services/agents/kill_tree.h"
#include "services/agents/program_search.h"
#include "services/agents/shell_env.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#ifdef Q_OS_WIN
#include "platform/system_code_page.h"
#include "services/agents/child_process.h"
#endif

QCoro::Task<QString> TerminalAgentSession::findOnPath(QString name) { return programs::findOnPath(std::move(name)); }

QCoro::Task<QString> TerminalAgentSession::resolveExecutable(QString name, bool useManualPath)
{
    return programs::find(std::move(name), useManualPath);
}

TerminalAgentSession::TerminalAgentSession(QString command, QString folder, QMap<QString, QString> env, QObject *parent)
    : QObject(parent), _command(std::move(command)), _folder(std::move(folder)), _env(std::move(env))
{
}

TerminalAgentSession::~TerminalAgentSession()
{
    // An owner that forgot to stop: the process must not outlive its session.
    if (_process && _process->state() != QProcess::NotRunning)
        runDetached(killProcess(_process->processId()), "agent session end");
}

QCoro::Task<void> TerminalAgentSession::start()
{
    // The first word is the program and the rest are its arguments; a blank command yields no
    // words and is refused before anything is looked up.
    const QStringList words = splitCommand(_command);
    if (words.isEmpty())
        throw ProcessStartError("Команда агента пуста");
    const QPointer<TerminalAgentSession> self(this);
    auto resolving = resolveExecutable(words.first());
    const QString executable = co_await std::move(resolving);
    if (!self)
        co_return;
    auto starting = startProcess(executable, words.mid(1));
    std::unique_ptr<QProcess> started = co_await std::move(starting);
    // An empty result means that the session was deleted or stopped meanwhile; startProcess has
    // then already disposed of any process.
    if (!started)
        co_return;
    QProcess *process = started.release();
    _process = process;
    // The reader lives with the process, so lines written just before the exit are still read.
    const QPointer<AgentOutputLines> lines = new AgentOutputLines(
        process, [self](const AgentLine &line) { if (self) self->readOut(line); },
        [self](const QString &line) { if (self) self->readErr(line); }, process);
    // Taken now, because QProcess reports 0 as its id once it has finished.
    const qint64 pid = process->processId();
    // The process itself is the context object, not the session, so the exit is still recorded
    // when the session has been deleted.
    connect(process, &QProcess::finished, process, [self, process, lines, pid](int exitCode, QProcess::ExitStatus status) {
        const int code = status == QProcess::CrashExit ? -1 : exitCode;
        // The exit comes after the last line, also one still being decoded.
        const auto exited = [self, process, pid, code] {
            // processExited records the end of the process itself; without a session only that
            // record is left to make.
            if (self)
                self->processExited(process, pid, code);
            else
                processEnded(pid);
            QTimer::singleShot(drain, process, &QObject::deleteLater);
        };
        // The reader is gone if stop deleted it; then there are no lines to wait for and the exit
        // is handled at once.
        if (lines)
            lines->finish(exited);
        else
            exited();
    });
}

void TerminalAgentSession::processExited(QProcess *process, qint64 pid, int exitCode)
{
    logExit(exitCode);
    processEnded(pid);
    // Only the current process is cleared: after stop the pointer is already empty, and a newer
    // process must not be lost.
    if (_process == process)
        _process = nullptr;
    // Nobody is left to receive an answer, so all open requests are dropped together; the event
    // without an id stands for all of them.
    if (!_pendingPermissions.isEmpty()) {
        _pendingPermissions.clear();
        emit(AgentPermissionCancelled{std::nullopt});
    }
    emit(AgentExited{exitCode});
}

QCoro::Task<void> TerminalAgentSession::send(QString text)
{
    if (!_process || _process->state() != QProcess::Running)
        throw AppError(QStringLiteral("Агент завершился до передачи поручения."));
    QByteArray line;
    // In JSON mode the dump escapes line breaks inside the text, so a message of several lines
    // still takes one line on the wire.
    if (streamJson()) {
        Json block = Json::object();
        block["type"] = "text";
        block["text"] = json::str(text);
        Json message = Json::object();
        message["role"] = "user";
        message["content"] = Json::array({block});
        Json object = Json::object();
        object["type"] = "user";
        object["message"] = std::move(message);
        line = json::dump(object);
    } else {
        // Here a line break would end the message early, so each one becomes a space: "a\r\nb" is
        // sent as "a  b", with two spaces.
        line = QString(text).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8();
    }
    logRequest(text);
    // QProcess buffers what is written, so success means the line was accepted for sending, not
    // that the agent has read it.
    if (_process->write(line + '\n') < 0)
        throw AppError(QStringLiteral("Не удалось передать поручение агенту: ") + _process->errorString());
    co_return;
}

QCoro::Task<void> TerminalAgentSession::interrupt()
{
    if (!_process || _process->state() != QProcess::Running)
        co_return;
    if (!streamJson()) {
        // An agent without the JSON protocol is interrupted through the operating system; if that
        // does not work, its whole process tree is killed.
        if (!interruptProcess(_process->processId())) {
            auto killing = killProcess(_process->processId());
            co_await std::move(killing);
        }
        co_return;
    }
    // With the JSON protocol the interruption is a message and the process goes on running. The id
    // carries the current milliseconds to tell requests apart; readJson has no branch for a reply
    // to it.
    Json request = Json::object();
    request["subtype"] = "interrupt";
    Json object = Json::object();
    object["type"] = "control_request";
    object["request_id"] = json::str(QStringLiteral("stop_") + QString::number(QDateTime::currentMSecsSinceEpoch()));
    object["request"] = std::move(request);
    _process->write(json::dump(object) + '\n');
}

QCoro::Task<void> TerminalAgentSession::stop()
{
    // Set before anything else, so a startProcess that is still waiting abandons its process
    // instead of handing it over.
    _stopped = true;
    // The pointer is guarded because the process object may be deleted while the kill below is
    // waiting.
    QPointer<QProcess> process = std::exchange(_process, nullptr);
    if (!process)
        co_return;
    // No more lines for anybody; the exit is still recorded when the process dies.
    for (AgentOutputLines *lines : process->findChildren<AgentOutputLines *>())
        delete lines;
    auto killing = killReleased(process, true);
    co_await std::move(killing);
}

void TerminalAgentSession::respondPermission(const AgentPermissionRequest &request, bool allow, const PermissionAnswer &answer)
{
    // Removed first and regardless of the process state, so an answered request is not cancelled
    // later by processExited.
    _pendingPermissions.removeIf([&](const AgentPermissionRequest &r) { return r.requestId == request.requestId; });
    Json decision = Json::object();
    if (allow) {
        decision["behavior"] = "allow";
        // The agent is given the input to run with: the changed one when the answer carries it,
        // else the input it asked about.
        decision["updatedInput"] = answer.updatedInput ? *answer.updatedInput : request.input;
    } else {
        decision["behavior"] = "deny";
        decision["message"] = json::str(answer.denyMessage);
    }
    Json response = Json::object();
    // "success" says that the request was handled, and a refusal uses it too; the decision itself
    // is in "behavior".
    response["subtype"] = "success";
    response["request_id"] = json::str(request.requestId);
    response["response"] = std::move(decision);
    writeAnswer(response);
}

void TerminalAgentSession::writeAnswer(const Json &response)
{
    // Unlike send, an answer to a process that no longer runs is dropped without an error, since
    // there is nobody waiting for it.
    if (!_process || _process->state() != QProcess::Running)
        return;
    AiLog::instance().add(logSource(), AiLogKind::request, QStringLiteral("Ответ на запрос разрешения"), pretty(response),
                          {{}, _context, _meta});
    Json object = Json::object();
    object["type"] = "control_response";
    object["response"] = response;
    _process->write(json::dump(object) + '\n');
}

std::optional<qint64> TerminalAgentSession::pid() const { return runningPid(_process); }

bool TerminalAgentSession::alive() const { return _process && _process->state() == QProcess::Running; }

void TerminalAgentSession::readOut(const AgentLine &line)
{
    aiLogClaudeLine(logSource(), _context, line);
    const QString trimmed = line.text().trimmed();
    // The sign-in event comes in addition: the same line still goes on to be shown as status or
    // read as JSON.
    if (claudeLoginLine(line))
        emit(AgentLoginExpired{trimmed, QStringLiteral("claude")});
    // Plain text is shown as status. A line that begins with "{" but does not parse to an object
    // is left out of the events, though it is already in the log.
    if (!trimmed.startsWith(QLatin1Char('{'))) {
        if (!trimmed.isEmpty())
            emit(AgentStatus{trimmed});
        return;
    }
    const std::optional<Json> &object = line.json();
    if (!object || !object->is_object())
        return;
    _subagents.feed(*object);
    readJson(*object);
}

void TerminalAgentSession::readErr(const QString &line)
{
    // logStderr returns false for a blank line, which then causes no event either.
    if (!logStderr(line))
        return;
    const QString trimmed = line.trimmed();
    emit(AgentStatus{trimmed});
    if (claudeLoginLine(trimmed))
        emit(AgentLoginExpired{trimmed, QStringLiteral("claude")});
}

void TerminalAgentSession::readJson(const Json &object)
{
    const QString type = json::string(object, "type");
    const Json *parent = json::field(object, "parent_tool_use_id");
    // Messages of a subagent carry the id of the tool call that started it; a missing or null id
    // means the main agent.
    const bool mainAgent = !parent || parent->is_null();
    if (type == QLatin1String("system")) {
        const QString sessionId = json::string(object, "session_id");
        // The id is taken from system messages of any subtype, while the model and server list
        // below are read from "init" only.
        if (!sessionId.isEmpty())
            emit(AgentSessionId{sessionId});
        if (json::string(object, "subtype") != QLatin1String("init"))
            return;
        const QString model = json::string(object, "model");
        if (!model.isEmpty())
            emit(AgentModelName{model});
        QStringList servers;
        const Json *list = json::field(object, "mcp_servers");
        if (list && list->is_array())
            for (const Json &server : *list)
                if (server.is_object())
                    servers << json::string(server, "name") + QStringLiteral(" (") + json::string(server, "status") + QLatin1Char(')');
        const QString mcp = servers.join(QStringLiteral(", "));
        // The list is announced when it differs from the last one shown, so repeated "init"
        // messages with the same servers, such as "files (connected)", stay silent.
        if (!mcp.isEmpty() && mcp != _lastMcp) {
            _lastMcp = mcp;
            emit(AgentStatus{QStringLiteral("MCP: ") + mcp});
        }
    } else if (type == QLatin1String("assistant")) {
        const Json *found = json::field(object, "message");
        const Json message = found && found->is_object() ? *found : Json::object();
        const Json *usage = json::field(message, "usage");
        // A subagent's usage is left out, so the figure follows the main conversation alone.
        if (usage && usage->is_object() && mainAgent) {
            qint64 tokens = 0;
            // Cached input counts too: 12 new, 1000 written to the cache and 20000 read from it
            // make 21012. Output tokens are not part of the sum.
            for (const char *key : {"input_tokens", "cache_creation_input_tokens", "cache_read_input_tokens"})
                tokens += qint64(json::number(*usage, key));
            if (tokens > 0)
                emit(AgentUsage{tokens});
        }
        const Json *content = json::field(message, "content");
        if (!content || !content->is_array())
            return;
        // One message may hold several blocks, and the events keep their order. Texts and tool
        // calls of subagents are reported here too, in contrast to usage and deltas.
        for (const Json &block : *content) {
            if (!block.is_object())
                continue;
            const QString kind = json::string(block, "type");
            if (kind == QLatin1String("text")) {
                const QString text = json::string(block, "text").trimmed();
                if (!text.isEmpty())
                    emit(AgentText{text});
            } else if (kind == QLatin1String("tool_use")) {
                const Json *input = json::field(block, "input");
                emit(AgentToolUse{json::string(block, "name", QStringLiteral("?")),
                                  input && input->is_object() ? *input : Json::object()});
            }
        }
    } else if (type == QLatin1String("result")) {
        emit(AgentTurnDone{});
    } else if (type == QLatin1String("stream_event")) {
        // Partial text is forwarded for the main agent only; otherwise the pieces of several
        // agents would mix in one stream.
        if (!mainAgent)
            return;
        const Json event = json::object(object, "event");
        const Json delta = json::object(event, "delta");
        const QString text = json::string(delta, "text");
        if (json::string(event, "type") == QLatin1String("content_block_delta")
            && json::string(delta, "type") == QLatin1String("text_delta") && !text.isEmpty())
            emit(AgentTextDelta{text});
    } else if (type == QLatin1String("control_request")) {
        readControlRequest(object);
    } else if (type == QLatin1String("control_cancel_request")) {
        const Json *id = json::field(object, "request_id");
        const std::optional<QString> requestId = id && id->is_string() ? std::optional(json::toQString(*id)) : std::nullopt;
        // A cancellation without a string id drops every pending request, and the event then
        // carries no id, as it does in processExited.
        _pendingPermissions.removeIf([&](const AgentPermissionRequest &r) { return !requestId || r.requestId == *requestId; });
        emit(AgentPermissionCancelled{requestId});
    }
}

void TerminalAgentSession::readControlRequest(const Json &object)
{
    const QString requestId = json::string(object, "request_id");
    const Json *found = json::field(object, "request");
    const Json request = found && found->is_object() ? *found : Json::object();
    const QString subtype = json::string(request, "subtype");
    // Other requests are answered with an error under their own id, so the agent is not left
    // waiting for a reply.
    if (subtype != QLatin1String("can_use_tool")) {
        Json response = Json::object();
        response["subtype"] = "error";
        response["request_id"] = json::str(requestId);
        response["error"] = json::str(QStringLiteral("unsupported request: ") + subtype);
        writeAnswer(response);
        return;
    }
    QList<PermissionRule> suggestions;
    const Json *offered = json::field(request, "permission_suggestions");
    if (offered && offered->is_array())
        for (const Json &suggestion : *offered) {
            // Of the offered suggestions only those that add "allow" rules are kept; one such
            // suggestion may contribute several rules.
            if (json::string(suggestion, "type") != QLatin1String("addRules") || json::string(suggestion, "behavior") != QLatin1String("allow"))
                continue;
            const Json *rules = json::field(suggestion, "rules");
            if (!rules || !rules->is_array())
                continue;
            for (const Json &rule : *rules) {
                const Json *tool = json::field(rule, "toolName");
                if (!tool || !tool->is_string())
                    continue;
                const Json *content = json::field(rule, "ruleContent");
                // A rule without text content keeps an empty optional and so names the tool alone:
                // toolName "Bash" with ruleContent "npm test" gives both parts, toolName "Read" by
                // itself gives only the name.
                suggestions << PermissionRule{json::toQString(*tool),
                                              content && content->is_string() ? std::optional(json::toQString(*content)) : std::nullopt};
            }
        }
    const Json *input = json::field(request, "input");
    AgentPermissionRequest asked{requestId, json::string(request, "tool_name", QStringLiteral("?")),
                                 json::string(request, "description"), input && input->is_object() ? *input : Json::object(),
                                 suggestions};
    // Stored before the event goes out, so respondPermission finds the request however soon the
    // answer comes.
    _pendingPermissions.append(asked);
    emit(std::move(asked));
}

QString TerminalAgentSession::logSource() const
{
    const QStringList words = splitCommand(_command);
    QString program = words.isEmpty() ? QString() : words.first();
    // Both separators are checked, so "C:\Tools\claude.exe" and "/usr/bin/claude" both end up as
    // "Claude Code". With no separator the cut starts at 0 and keeps the whole word.
    program = program.mid(std::max(program.lastIndexOf(QLatin1Char('\\')), program.lastIndexOf(QLatin1Char('/'))) + 1);
    if (program.startsWith(QLatin1String("claude")))
        return QStringLiteral("Claude Code");
    return program.isEmpty() ? QStringLiteral("агент") : program;
}

// The command text itself decides the mode, and with it how send frames a message and how
// interrupt works.
bool TerminalAgentSession::streamJson() const { return _command.contains(QLatin1String("stream-json")); }

// Splits at spaces outside quotes and drops the quotes: run "a b" gives run and a b, and x"y z"
// gives the single argument xy z. Backslashes are ordinary characters, so Windows paths survive.
// An unclosed quote reaches to the end of the text, and an empty pair of quotes yields no
// argument.
QStringList TerminalAgentSession::splitCommand(const QString &text)
{
    QStringList arguments;
    QString current;
    std::optional<QChar> quote;
    for (const QChar c : text.trimmed()) {
        // Inside quotes only the same quote character closes, so the other kind can be part of an
        // argument.
        if (quote) {
            if (c == *quote)
                quote.reset();
            else
                current += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(' ')) {
            if (!current.isEmpty())
                arguments << std::exchange(current, QString());
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        arguments << current;
    return arguments;
}

bool TerminalAgentSession::validResumeId(const QString &id)
{
    // The first character must be a letter or digit, so an id passed on a command line cannot be
    // read as an option. The length is 1 to 200 characters, and \z, unlike $, does not accept a
    // trailing line break.
    static const QRegularExpression form(QStringLiteral("\\A[A-Za-z0-9][A-Za-z0-9._-]{0,199}\\z"));
    return form.match(id).hasMatch();
}

QCoro::Task<QString> TerminalAgentSession::neutralCwd()
{
    // The home folder is looked for in HOME, then in USERPROFILE, and the temporary folder stands
    // in when both are empty.
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = qEnvironmentVariable("USERPROFILE");
    if (home.isEmpty())
        home = QDir::tempPath();
    const QString folder = QDir(home).filePath(QStringLiteral(".trelk-helper-neutral"));
    auto working = onWorker([folder] { return files::kindOf(folder) == files::Kind::Dir || files::makeFolder(folder); });
    const bool made = co_await std::move(working);
    // When the folder neither exists nor can be made, the temporary folder itself is returned, so
    // the caller always gets a path.
    co_return QDir::toNativeSeparators(made ? folder : QDir::tempPath());
}

void TerminalAgentSession::emit(AgentEvent event) { _events.add(std::move(event)); }

// Returns a started process that the caller owns, or nothing if the session was deleted or stopped
// on the way.
QCoro::Task<std::unique_ptr<QProcess>> TerminalAgentSession::startProcess(QString executable, QStringList arguments,
                                                                          QMap<QString, QString> extraEnv)
{
    const QPointer<TerminalAgentSession> self(this);
    // Copied before the first wait, because the members are gone if the session is deleted
    // meanwhile.
    const QString folder = _folder;
    QMap<QString, QString> extra = _env;
    // Values for this one start replace the session's own: A=1 in _env and A=2 in extraEnv give
    // A=2.
    extra.insert(extraEnv);
    auto preparing = ShellEnv::env(extra);
    const QMap<QString, QString> environment = co_await std::move(preparing);
    if (!self || _stopped)
        co_return std::unique_ptr<QProcess>();
    auto starting = ChildProcess::start(executable, arguments, environment, folder);
    std::unique_ptr<QProcess> process = co_await std::move(starting);
    // Recorded as soon as the process exists and before the check below, so a process about to be
    // abandoned is in the journal too.
    runDetached(AgentProcesses::started(process->processId(), executable, folder), "agent process journal");
    // Checked again because the session may have ended during the start itself; ownership then
    // passes to abandon, and the caller gets nothing.
    if (!self || _stopped) {
        ChildProcess::abandon(process.release(), "agent session end");
        co_return std::unique_ptr<QProcess>();
    }
    co_return process;
}

void TerminalAgentSession::processEnded(qint64 pid) { runDetached(AgentProcesses::exited(pid), "agent process journal"); }

QCoro::Task<void> TerminalAgentSession::killProcess(qint64 pid)
{
    auto killing = killTree(pid);
    co_await std::move(killing);
    // Recorded only after the wait for the kill. The handler of the finished signal reports the
    // same id on its own.
    processEnded(pid);
}

std::optional<qint64> TerminalAgentSession::runningPid(const QProcess *process)
{
    // A process that is still starting counts as running here, whereas alive asks for the Running
    // state.
    if (!process || process->state() == QProcess::NotRunning)
        return std::nullopt;
    return process->processId();
}

QCoro::Task<void> TerminalAgentSession::killReleased(QPointer<QProcess> process, bool closeInput)
{
    // A root that has ended may have left its group running: the stop is for the whole tree.
    const qint64 root = process ? startedProcessId(*process) : 0;
    // The id was read before this wait, since the process object may be deleted during it; from
    // here on the tree is known by its id alone.
    auto looking = treeRuns(root);
    const bool runs = co_await std::move(looking);
    if (!runs)
        co_return;
    // Checked afresh after the wait. Both stop methods ask for the input to be closed, so the
    // agent sees its end before the kill; Kimi's interrupt leaves it open.
    if (closeInput && process && process->state() == QProcess::Running)
        process->closeWriteChannel();
    auto killing = killProcess(root);
    co_await std::move(killing);
}

// Gives derived sessions the same wiring that start sets up for the base class, but leaves
// _process and the exit event to the given handler. The process must already be running, since its
// id is read at once.
void TerminalAgentSession::watchProcess(QProcess *process, AgentOutputLines::LineHandler onOut,
                                        AgentOutputLines::LineHandler onErr, std::function<void(int exitCode)> exited)
{
    const qint64 pid = process->processId();
    // The reader is a child of the process and is deleted with it; the guarded pointer notices if
    // it goes earlier.
    const QPointer<AgentOutputLines> lines = new AgentOutputLines(process, std::move(onOut), std::move(onErr), process);
    QObject::connect(process, &QProcess::finished, process,
                     [process, lines, pid, exited = std::move(exited)](int exitCode, QProcess::ExitStatus status) {
                         // The journal is updated at once, without waiting for the remaining
                         // lines.
                         processEnded(pid);
                         const int code = status == QProcess::CrashExit ? -1 : exitCode;
                         // The exit comes after the last line, also one still being decoded.
                         const auto done = [process, exited, code] {
                             exited(code);
                             // Deletion is put off until after the handler, so the process pointer
                             // is still valid inside it.
                             QTimer::singleShot(drain, process, &QObject::deleteLater);
                         };
                         if (lines)
                             lines->finish(done);
                         else
                             done();
                     });
}

void TerminalAgentSession::logRequest(const QString &text) const
{
    AiLog::instance().add(logSource(), AiLogKind::request, QStringLiteral("Сообщение агенту"), text, {{}, _context, _meta});
}

void TerminalAgentSession::logExit(int exitCode, const QString &meaning) const
{
    QString body = QStringLiteral("код ") + QString::number(exitCode);
    // The meaning is optional: code 3 alone gives "код 3", and with a meaning a dash and the text
    // follow.
    if (!meaning.isEmpty())
        body += QStringLiteral(" — ") + meaning;
    // Each code other than 0 is logged as an error, including the -1 that stands for a crash.
    AiLog::instance().add(logSource(), exitCode == 0 ? AiLogKind::info : AiLogKind::error, QStringLiteral("Процесс завершился"),
                          body, {{}, _context, {}});
}

bool TerminalAgentSession::logStderr(const QString &line) const
{
    // The result tells the caller whether the line held anything, so blank lines are neither
    // logged nor processed further.
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return false;
    AiLog::instance().add(logSource(), AiLogKind::info, QStringLiteral("stderr"), trimmed, {{}, _context, {}});
    return true;
}
