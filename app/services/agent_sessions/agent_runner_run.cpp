// The one-shot run of an agent task: the engine choice, the Claude Code and custom command-line path,
// the wait for a process's end, notes and their throttle.
#include "services/agent_sessions/agent_runner.h"
#include "services/agent_sessions/agent_runner_wait.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/file_text.h"
#include "core/json.h"
#include "core/text_cut.h"
#include "core/time_limit.h"
#include "core/wake.h"
#include "services/agent_sessions/agent_output_lines.h"
#include "services/agent_sessions/agent_platform_env.h"
#include "services/agent_sessions/api_agent_session.h"
#include "services/agent_sessions/claude_login.h"
#include "services/agent_sessions/claude_login_line.h"
#include "services/agent_sessions/claude_mcp_args.h"
#include "services/agent_sessions/codex_cli.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/agent_engines.h"
#include "services/agents/child_process.h"
#include "services/agents/agent_processes.h"
#include "services/agents/agent_registry.h"
#include "services/agents/ai_log.h"
#include "services/agents/ai_log_lines.h"
#include "services/agents/ai_routing.h"
#include "services/agents/kill_tree.h"
#include "services/agents/secret_mask.h"
#include "services/agents/shell_env.h"
#include "platform/process_tree.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>

#include <qcoro/qcorotimer.h>

namespace {

// How often the drain looks whether the agent's tree has ended.
constexpr std::chrono::milliseconds kDrainPoll{50};

// The last two non-empty components of the folder, joined by "/".
QString contextOf(const QString &dir)
{
    // Splits on both kinds of slash, whatever the platform. For "/home/demo/site" the parts are
    // home, demo and site, so the index is 1 and the result "demo/site". With fewer than two parts
    // the index stays at 0 and what there is gets returned.
    const QStringList parts = dir.split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    return parts.mid(std::max<qsizetype>(0, parts.size() - 2)).join(QLatin1Char('/'));
}

} // namespace

QString AgentRunner::fileNameOf(const QString &path)
{
    // lastIndexOf gives -1 for a missing separator, so a bare name starts at index 0 and comes
    // back whole. In "a/b\c.txt" the later separator is at 3, and the name starts at 4: "c.txt". A
    // path that ends in a separator gives an empty name.
    return path.mid(std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/'))) + 1);
}

AgentRunner::Limits &AgentRunner::limits()
{
    // A single set of limits shared by all runners and returned by reference, so a change made
    // through it affects the timers created afterwards.
    static Limits all;
    return all;
}

AgentRunner::~AgentRunner()
{
    // An owner that goes while its agent works: the agent must not outlive the run.
    if (_process && _process->state() != QProcess::NotRunning) {
        // The readers go before the kill, so no more output reaches handlers that belong to this
        // runner. findChildren returns a separate list, which stays valid while the children are
        // deleted.
        for (AgentOutputLines *lines : _process->findChildren<AgentOutputLines *>())
            delete lines;
        // A destructor cannot await, so the kill runs detached with the process id passed by
        // value.
        runDetached(killTree(_process->processId()), "agent run end");
    }
}

RemoteConn AgentRunner::connectionOf(const QString &engine, const std::optional<RemoteConn> &conn)
{
    if (conn)
        return *conn;
    if (engine == QLatin1String("remote"))
        return RemoteConn::settings();
    return RemoteConn::of(QStringLiteral("coding"));
}

// Tests run from top to bottom and the first hit wins. "claude" is the one value that ignores the
// coding engine entirely; with an empty value the coding engine is tested for codex, remote and
// kimi, then for the command line, and Claude is what remains.
AgentRunner::Path AgentRunner::pathOf(const QString &engine, const std::optional<RemoteConn> &)
{
    const QString coding = AgentEngines::engine();
    const bool claude = engine == QLatin1String("claude");
    if (engine == QLatin1String("codex") || (engine.isEmpty() && coding == QLatin1String("codex")))
        return Path::codex;
    if (engine == QLatin1String("remote") || (!claude && coding == QLatin1String("remote")))
        return Path::remote;
    if (engine == QLatin1String("kimi") || (!claude && coding == QLatin1String("kimi")))
        return Path::kimi;
    if (!claude && AgentEngines::viaCli())
        return Path::cli;
    return Path::claude;
}

QString AgentRunner::agentOf(const QString &engine, const std::optional<RemoteConn> &conn)
{
    switch (pathOf(engine, conn)) {
    case Path::codex:
        return QStringLiteral("codex");
    case Path::remote:
        // The remote path is listed under one of two ids, depending on whether the connection is
        // marked as the platform's. run treats both as remote when it picks the tuning.
        return connectionOf(engine, conn).platform ? QStringLiteral("trelk") : QStringLiteral("remote");
    case Path::kimi:
        return QStringLiteral("kimi");
    case Path::cli:
        return QStringLiteral("cli");
    case Path::claude:
        break;
    }
    return AgentEngines::engine() == QLatin1String("claude-server") ? QStringLiteral("claude-server") : QStringLiteral("claude");
}

QCoro::Task<bool> AgentRunner::run(QString task, QString dir, QString context, QString work, AgentRunOptions options)
{
    // The phase turns to running inside the chosen path, after its checks for a program or a
    // connection, not here.
    if (running())
        co_return false;
    // Stored before anything is logged, since the registry entry and the log entries carry it.
    _context = context.isEmpty() ? contextOf(dir) : context;
    _stopped = false;
    _loginExpired.clear();
    const QString agent = agentOf(options.engine, options.conn);
    const RemoteConn conn = connectionOf(options.engine, options.conn);
    const QString workKey = work.isEmpty() ? QStringLiteral("coding") : work;
    // A remote model takes its tuning from the connection itself; the other agents take theirs
    // from the kind of work and the agent id.
    _tune = agent == QLatin1String("remote") || agent == QLatin1String("trelk") ? AgentTune::remote(conn)
                                                                                 : AgentTune::of(workKey, agent);
    const QPointer<AgentRunner> self(this);
    const AgentRunRef entry = AgentRegistry::instance().add(
        AgentRunInfo{agent, _tune.model, _tune.effort, workKey, _context, dir},
        [self]() -> std::optional<qint64> {
            // The process object may outlive its program for the drain time, so its state is
            // tested too; without a running program there is no id to show.
            if (self && self->_process && self->_process->state() != QProcess::NotRunning)
                return self->_process->processId();
            return std::nullopt;
        },
        [self] { return self && self->running(); }, [self] { return stopFromRegistry(self); });
    bool result = false;
    try {
        switch (pathOf(options.engine, options.conn)) {
        case Path::codex: {
            auto running = runCodex(task, dir);
            result = co_await std::move(running);
            break;
        }
        case Path::remote: {
            auto running = runRemote(task, dir, conn, options);
            result = co_await std::move(running);
            break;
        }
        case Path::kimi: {
            auto running = runKimi(task, dir);
            result = co_await std::move(running);
            break;
        }
        case Path::cli:
        case Path::claude: {
            // pathOf is asked a second time, but nothing suspends between the switch and this
            // call, so both answers come from the same settings.
            auto running = runClaude(task, dir, pathOf(options.engine, options.conn) == Path::cli);
            result = co_await std::move(running);
            break;
        }
        }
    } catch (...) {
        // The entry must go before the error leaves, or the registry would keep a run that nobody
        // can end.
        AgentRegistry::instance().remove(entry);
        throw;
    }
    AgentRegistry::instance().remove(entry);
    if (!self)
        co_return false;
    // stop() left the phase idle, and here a stop through the registry becomes a failure with an
    // explanation. This has to follow the path's end, as the path may set a phase of its own.
    if (_stopped) {
        setPhase(AgentPhase::failed, QStringLiteral("Агент остановлен вручную («Работа с ИИ» → «Запущенные агенты»)"));
        co_return false;
    }
    if (!_loginExpired.isEmpty()) {
        const bool codex = _loginExpired == QLatin1String("codex");
        setPhase(AgentPhase::failed,
                 codex ? QStringLiteral("Codex не вошёл в аккаунт ChatGPT — нажмите «Войти заново»: откроется терминал и страница входа")
                       : QStringLiteral("Вход в Claude Code истёк — нажмите «Войти заново»: откроется терминал и страница входа"));
        // The report goes to the login of the engine whose output showed the loss, together with
        // the context of the run it broke.
        ClaudeLogin::of(_loginExpired).report(_context);
        co_return false;
    }
    co_return result;
}

// The pointer is taken by value, so the coroutine has its own copy and still works when the
// registry's callback that started it is gone.
QCoro::Task<void> AgentRunner::stopFromRegistry(QPointer<AgentRunner> runner)
{
    if (!runner)
        co_return;
    runner->_stopped = true;
    auto stopping = runner->stop();
    co_await std::move(stopping);
}

QCoro::Task<void> AgentRunner::stop()
{
    const QPointer<AgentRunner> self(this);
    // Before the kill lands, so a path that sees the end also sees the stop.
    if (_phase == AgentPhase::running)
        setPhase(AgentPhase::idle);
    if (const QPointer<ApiAgentSession> session = _apiSession) {
        auto stopping = session->stop();
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    // Neither _process nor _pid is cleared here: the path waiting in waitForEnd sees the exit and
    // does that through endProcess. A program still being started is not in _process yet;
    // startProcess ends it when it finds the phase changed.
    if (_process && _process->state() != QProcess::NotRunning) {
        auto killing = killTree(_process->processId());
        co_await std::move(killing);
    }
}

QCoro::Task<bool> AgentRunner::runClaude(QString task, QString dir, bool custom)
{
    const QPointer<AgentRunner> self(this);
    QString executable;
    // Claude Code is looked up before the run begins. A custom command is resolved later, inside
    // the try, because its arguments contain the prompt with the task file's name.
    if (!custom) {
        executable = binaryPath();
        if (executable.isEmpty()) {
            setPhase(AgentPhase::failed,
                     AiRouting::express() ? QStringLiteral("Для этого нужен Claude Code — на этом компьютере он не найден")
                                          : QStringLiteral("Программа агента не найдена. Подключите Claude Code или укажите адрес "
                                                           "вызова: «Настройки» → «Работа с ИИ» → «Подключения»"));
            co_return false;
        }
    }
    clearNotes();
    setPhase(AgentPhase::running);
    try {
        _taskFile.write(dir, task);
        QStringList arguments;
        if (custom) {
            const AppSettings *settings = AppSettings::instance();
            // Missing settings count as an empty command. It is thrown as a start error, so
            // failRun words it like a program that could not be started.
            const QStringList words = TerminalAgentSession::splitCommand(settings ? settings->agentCli() : QString());
            const QStringList command = AgentEngines::expand(words, taskPrompt(_taskFile.name()));
            if (command.isEmpty() || words.isEmpty())
                throw ProcessStartError("Команда агента пуста");
            auto resolving = TerminalAgentSession::resolveExecutable(command.first());
            executable = co_await std::move(resolving);
            if (!self)
                co_return false;
            arguments = command.mid(1);
        } else {
            // "stream-json" prints one JSON event per line, which agentLine, claudeSteps and
            // claudeFinal rely on; with "-p" Claude Code requires "--verbose" for it.
            // "acceptEdits" lets it edit files without asking, as nobody is there to answer.
            arguments = QStringList{QStringLiteral("-p"), taskPrompt(_taskFile.name()), QStringLiteral("--output-format"),
                                    QStringLiteral("stream-json"), QStringLiteral("--verbose"), QStringLiteral("--permission-mode"),
                                    QStringLiteral("acceptEdits")}
                        + _tune.claudeArgs() + claudeMcpArgs(dir);
        }
        // Shows just the program and its first two arguments, masked first, because a custom
        // command may contain the server token.
        addNote(fileNameOf(executable) + QLatin1Char(' ') + SecretMask::command(arguments.mid(0, 2), _hidden) + QStringLiteral("…"));
        const QString source = custom ? fileNameOf(executable) : QStringLiteral("Claude Code");
        requestEntry(source, task);
        auto starting = startProcess(executable, arguments, dir, {}, false);
        co_await std::move(starting);
        if (!self)
            co_return false;
        // Applied to both streams, but not for a custom command, whose output says nothing about
        // the Claude Code sign-in.
        auto checkLogin = [self, custom](const AgentLine &line) {
            if (self && !custom && claudeLoginLine(line))
                self->_loginExpired = QStringLiteral("claude");
        };
        const LineHandler onOut = [self, source, checkLogin](const AgentLine &line) {
            if (!self)
                return;
            aiLogClaudeLine(source, self->_context, line);
            self->addNote(agentLine(line));
            self->giveSteps(claudeSteps(line));
            checkLogin(line);
        };
        const LineHandler onErr = [self, source, checkLogin](const AgentLine &line) {
            if (!self)
                return;
            self->noteStderr(source, line);
            checkLogin(line);
        };
        // A custom command has no known closing line, so only its exit ends the wait. Claude Code
        // may also end it with its "result" event.
        auto waiting = waitForEnd(std::make_shared<Wait>(), onErr, onOut, custom ? FinalTest() : FinalTest(&claudeFinal));
        const int code = co_await std::move(waiting);
        if (!self)
            co_return false;
        endProcess(source, code, dir);
        co_return concludeRun(code, QStringLiteral("Агент завершился с кодом ") + QString::number(code));
    } catch (const std::exception &) {
        if (self)
            failRun(std::current_exception(), custom ? QStringLiteral("cli") : QStringLiteral("claude"));
    }
    co_return false;
}

// Starts the program and hands it to the runner. The members are not touched until the runner has
// been tested after the last await, so a runner deleted meanwhile does no harm here.
QCoro::Task<void> AgentRunner::startProcess(QString executable, QStringList arguments, QString dir,
                                            QMap<QString, QString> extra, bool closeInput)
{
    const QPointer<AgentRunner> self(this);
    QMap<QString, QString> overrides = agentPlatformEnv();
    // Inserted second, so a value in `extra` replaces the platform's value for the same name.
    overrides.insert(extra);
    auto preparing = ShellEnv::env(overrides);
    const QMap<QString, QString> environment = co_await std::move(preparing);
    auto starting = ChildProcess::start(executable, arguments, environment, dir);
    std::unique_ptr<QProcess> started = co_await std::move(starting);
    // From here no smart pointer owns the process: it deletes itself through the connection below,
    // so it can outlive the runner and still deliver its last output.
    QProcess *process = started.release();
    // Taken now because QProcess reports 0 once the program has ended, while the journal and the
    // kill still need the id.
    const qint64 pid = process->processId();
    runDetached(AgentProcesses::started(pid, executable, dir), "agent process journal");
    // The process lives until its streams have had their time after the exit.
    QObject::connect(process, &QProcess::finished, process, [process] { QTimer::singleShot(agentDrain, process, &QObject::deleteLater); });
    // With the runner gone, nobody else would end the program that has just started.
    if (!self) {
        runDetached(killTree(pid), "agent run end");
        co_return;
    }
    if (closeInput)
        process->closeWriteChannel();
    // The id is kept beside the pointer, which becomes null when the process object deletes
    // itself.
    _process = process;
    _pid = pid;
    // A stop that came while the program was starting found nothing to end; the program ends now.
    if (_phase != AgentPhase::running)
        runDetached(killTree(pid), "agent run stopped while starting");
}

// Waits for the exit or a final output line, whichever comes first, then gives the process time to
// settle and its descendants time to drain before killing what is left. Returns the exit code, -1
// for a crash, or 0 or 1 from the final signal when the process had to be killed.
QCoro::Task<int> AgentRunner::waitForEnd(std::shared_ptr<Wait> wait, LineHandler onErr, LineHandler onOut, FinalTest isFinal)
{
    const QPointer<AgentRunner> self(this);
    const QPointer<QProcess> process = _process;
    if (!process)
        throw AppError(QStringLiteral("stdio is not connected"));
    const qint64 pid = _pid;
    // A child of the process, so it may disappear along with it; the QPointer makes the later uses
    // notice that.
    const QPointer<AgentOutputLines> lines = new AgentOutputLines(
        process,
        [wait, onOut, isFinal](const AgentLine &line) {
            // Once the wait is over, lines still arriving are dropped, so they cannot add notes to
            // a later run.
            if (wait->ended)
                return;
            // The handler runs before the final test, so what it records, such as the verdict in
            // runCodex, is there when the wait is completed.
            onOut(line);
            if (isFinal)
                if (const std::optional<bool> final = isFinal(line))
                    wait->complete(*final);
        },
        [wait, onErr](const AgentLine &line) {
            if (!wait->ended)
                onErr(line);
        },
        process);
    // Can be reached both from the signal and from the state test below. The exit code is stored
    // only when the reader has finished, so the test is repeated inside `done`, and the first code
    // stays.
    const auto exited = [wait, lines](int code) {
        if (wait->exitCode)
            return;
        // The exit counts once the last line is handed on, also one still being decoded.
        const auto done = [wait, code] {
            if (wait->exitCode)
                return;
            wait->exitCode = code;
            wait->streamsDone = true;
            wait->wakeSoon();
        };
        if (lines)
            lines->finish(done);
        else
            done();
    };
    // The reader is the connection's context, so deleting it also ends the connection. A crash
    // counts as -1, which keeps it from passing as exit code 0.
    QObject::connect(process, &QProcess::finished, lines, [exited](int code, QProcess::ExitStatus status) {
        exited(status == QProcess::CrashExit ? -1 : code);
    });
    // A program that ended before the connection was made does not signal again, so its state is
    // read once here; otherwise the wait would not end.
    if (process->state() == QProcess::NotRunning)
        exited(process->exitStatus() == QProcess::CrashExit ? -1 : process->exitCode());

    // Tested in a loop because a wake says only that something changed, not what.
    while (!wait->exitCode && !wait->final)
        co_await wait->wake.wait();
    int code = 0;
    // The final line came first. If the process exits within the settle time, its own code is
    // used, so a final true followed by exit code 2 returns 2. Otherwise the timer sets timedOut
    // and the loop ends.
    if (!wait->exitCode) {
        const LimitTimer settle(limits().settle, [wait] {
            wait->timedOut = true;
            wait->wake.fire();
        });
        while (!wait->exitCode && !wait->timedOut)
            co_await wait->wake.wait();
    }
    if (wait->exitCode) {
        code = *wait->exitCode;
    } else {
        AiLog::instance().add(QStringLiteral("Helper"), AiLogKind::info, QStringLiteral("Процесс агента не закрылся сам"),
                              QStringLiteral("работа закончена — гасим его с потомками"), {{}, self ? self->_context : QString(), {}});
        auto killing = killTree(pid);
        co_await std::move(killing);
        // The code of a killed process would say nothing about the work, so the final signal
        // supplies it: true gives 0, false gives 1.
        code = wait->final.value_or(false) ? 0 : 1;
    }
    // What the agent started may still hold its output after the agent's own exit: it gets the drain
    // time to end, and what is left then goes with the tree. The process object stops reading at the
    // exit, so the streams' end shows as the end of the tree.
    const LimitTimer drainEnd(limits().drain, [] {});
    // Goes on while the reader is unfinished or a process of the tree lives, but not past the
    // drain limit. If both have ended already, there is no pause at all.
    while ((!wait->streamsDone || processTreeRuns(pid)) && !drainEnd.passed()) {
        auto pausing = QCoro::sleepFor(kDrainPoll);
        co_await std::move(pausing);
    }
    // What outlived the drain limit is ended here, so the run leaves no process of the tree behind
    // to work on in the folder.
    if (processTreeRuns(pid)) {
        auto ending = killTree(pid);
        co_await std::move(ending);
    }
    // Set before the reader is deleted, so its callbacks see the end. If the process object has
    // already taken the reader with it, the pointer is null and the delete does nothing.
    wait->ended = true;
    delete lines.data();
    co_return code;
}

void AgentRunner::clearProcess()
{
    // An id of 0 means that nothing was started or that it is cleared already, so a second call
    // writes no second journal entry. The process object is only let go here; it deletes itself
    // after the drain time.
    if (_pid != 0)
        runDetached(AgentProcesses::exited(_pid), "agent process journal");
    _process = nullptr;
    _pid = 0;
}

// Common cleanup of the process paths once waitForEnd has returned. The task file goes last, when
// the agent that reads it has ended.
void AgentRunner::endProcess(const QString &source, int code, const QString &dir)
{
    clearProcess();
    exitEntry(source, code);
    _taskFile.remove(dir);
}

// Judges a run by its exit code alone; runCodex does not use it, as its verdict may outweigh the
// code. On failure the last note is added as the likely cause: code 2 after the note "disk full"
// gives "Агент завершился с кодом 2: disk full".
bool AgentRunner::concludeRun(int code, const QString &failure)
{
    if (code == 0) {
        setPhase(AgentPhase::done);
        return true;
    }
    QString error = failure;
    if (!_notes.isEmpty())
        error += QStringLiteral(": ") + lastNote();
    setPhase(AgentPhase::failed, error);
    return false;
}

void AgentRunner::failRun(std::exception_ptr failure, const QString &engine)
{
    // Rethrown so that the handlers can sort it by type. The first match wins, so the general
    // std::exception comes last. A start error also drops the process and gets a text that depends
    // on the engine.
    try {
        std::rethrow_exception(failure);
    } catch (const ProcessStartError &error) {
        clearProcess();
        setPhase(AgentPhase::failed, agentStartFailure(error, engine));
    } catch (const AppError &error) {
        setPhase(AgentPhase::failed, error.text());
    } catch (const std::exception &error) {
        setPhase(AgentPhase::failed, QString::fromUtf8(error.what()));
    }
}

// Blank lines are neither logged nor noted, since addNote ignores an empty text too. The log gets
// the whole trimmed line, while the note is masked and cut.
void AgentRunner::noteStderr(const QString &source, const QString &line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty())
        stderrEntry(source, trimmed);
    addNote(trimmed);
}

// Three outcomes: a line not starting with "{" gives null and its text in `plain`; one that starts
// with "{" but is not valid JSON gives null and an empty `plain`, so broken JSON is not shown;
// otherwise the object is returned.
const Json *AgentRunner::noteObject(const AgentLine &line, QString &plain)
{
    const QString trimmed = line.text().trimmed();
    if (!trimmed.startsWith(QLatin1Char('{'))) {
        plain = trimmed;
        return nullptr;
    }
    plain.clear();
    return agentJsonLine(line);
}

void AgentRunner::requestEntry(const QString &source, const QString &task) const
{
    AiLog::instance().add(source, AiLogKind::request, QStringLiteral("Задание (файл ") + _taskFile.name() + QLatin1Char(')'), task,
                          {{}, _context, _tune.line()});
}

void AgentRunner::exitEntry(const QString &source, int code) const
{
    // Codes other than 0, including the -1 of a crash, are logged as errors.
    AiLog::instance().add(source, code == 0 ? AiLogKind::info : AiLogKind::error, QStringLiteral("Процесс завершился"),
                          QStringLiteral("код ") + QString::number(code), {{}, _context, {}});
}

void AgentRunner::stderrEntry(const QString &source, const QString &trimmed) const
{
    AiLog::instance().add(source, AiLogKind::info, QStringLiteral("stderr"), trimmed, {{}, _context, {}});
}

void AgentRunner::giveSteps(const QList<AgentStep> &steps)
{
    if (!onStep)
        return;
    // A copy: the owner may replace its callback from inside it.
    const auto callback = onStep;
    for (const AgentStep &step : steps)
        callback(step);
}

void AgentRunner::setPhase(AgentPhase phase, const QString &error)
{
    _phase = phase;
    _error = error;
    // The notification below already covers the notes waiting for the timer, so the timer and its
    // pending mark are dropped. The next note is then announced at once.
    if (_notifyTimer)
        _notifyTimer->stop();
    _notifyPending = false;
    notifyChanged();
}

void AgentRunner::addNote(const QString &text)
{
    if (text.isEmpty())
        return;
    // Only what the note keeps is searched for secrets, with a margin past its end that no secret
    // outgrows, so a long text costs no more than a short one.
    constexpr qsizetype maskMargin = 4096;
    const QString kept = textcut::left(text, maxNoteChars + maskMargin);
    const QString shown = SecretMask::apply(kept, _hidden);
    // Two tests decide about the ellipsis, since masking can shorten the text: a long text cut to
    // `kept` may fit the limit after masking and is still incomplete.
    _notes.append(shown.size() > maxNoteChars || kept.size() < text.size() ? textcut::left(shown, maxNoteChars) + QStringLiteral("…")
                                                                            : shown);
    // Notes are added one at a time, so removing the oldest one is enough to stay within the
    // limit.
    if (_notes.size() > maxNotes)
        _notes.removeFirst();
    notifyNotes();
}

void AgentRunner::clearNotes()
{
    _notes.clear();
    // Each run hides the server token as it is stored when the run starts: a custom command may carry it.
    _hidden = AgentEngines::tokenForms();
}

// The first note is announced at once and starts the timer; those that come while it runs only set
// the mark. With a throttle of 250 ms, notes at 0, 50 and 100 ms cause two announcements, at 0 and
// at about 250.
void AgentRunner::notifyNotes()
{
    if (!_notifyTimer) {
        _notifyTimer = new QTimer(this);
        _notifyTimer->setSingleShot(true);
        connect(_notifyTimer, &QTimer::timeout, this, [this] {
            // Clears the mark before listeners are told; if no note came in the meantime, nothing
            // is announced.
            if (std::exchange(_notifyPending, false))
                notifyChanged();
        });
    }
    if (_notifyTimer->isActive()) {
        _notifyPending = true;
        return;
    }
    notifyChanged();
    _notifyTimer->start(notifyThrottle);
}

// The "result" event closes a Claude Code run: with "is_error" true it gives false. Other lines
// give an empty value and leave the wait open.
std::optional<bool> AgentRunner::claudeFinal(const AgentLine &line)
{
    const Json *object = agentJsonLine(line);
    if (!object || json::string(*object, "type") != QLatin1String("result"))
        return std::nullopt;
    return !json::boolean(*object, "is_error");
}

QString AgentRunner::agentLine(const AgentLine &line)
{
    QString plain;
    const Json *object = noteObject(line, plain);
    if (!object)
        return plain;
    const QString type = json::string(*object, "type");
    if (type == QLatin1String("result"))
        return json::boolean(*object, "is_error") ? QStringLiteral("Агент закончил (с ошибкой)") : QStringLiteral("Агент закончил (готово)");
    if (type != QLatin1String("assistant") && type != QLatin1String("user"))
        return {};
    const Json message = json::object(*object, "message");
    // The first text or tool block makes the note and the rest of the message is not noted: a text
    // "Reading" followed by a tool call gives "Reading". Other kinds of blocks are passed over,
    // and a message without either gives an empty note, which addNote drops.
    for (const Json &block : json::array(message, "content")) {
        if (!block.is_object())
            continue;
        const QString kind = json::string(block, "type");
        if (kind == QLatin1String("text"))
            return json::string(block, "text").trimmed();
        if (kind == QLatin1String("tool_use"))
            return QStringLiteral("· ") + json::string(block, "name");
    }
    return {};
}
