// The run on Claude Code, on the custom command line and on Kimi Code, and the end every process run
// shares.
#include "services/agent_sessions/agent_run_paths.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/agent_sessions/agent_platform_env.h"
#include "services/agent_sessions/agent_run_process.h"
#include "services/agent_sessions/agent_run_wait.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agent_sessions/claude_login_line.h"
#include "services/agent_sessions/claude_mcp_args.h"
#include "services/agent_sessions/kimi_cli.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/agent_engines.h"
#include "services/agents/agent_launch.h"
#include "services/agents/ai_log_lines.h"
#include "services/agents/ai_routing.h"
#include "services/agents/secret_mask.h"
#include "services/agents/shell_env.h"

// Runs a task through a local command-line agent as a coroutine: the task file is written to the
// run's folder, a program is started, its output lines become notes and steps until the process
// ends, and the exit code sets the phase. The Claude and custom path and the Kimi path differ in
// arguments, line parsers and final-line test, but share begin, startProgram, endProcess and
// concludeRun in that order, with failRun taking what is thrown in between. All state lives in the
// runner, which may be destroyed during a co_await, so both paths test a QPointer to it after
// resuming, before they touch it again.
AgentRunPaths::Limits &AgentRunPaths::limits()
{
    static Limits all;
    return all;
}

// The strings come by value because the coroutine still needs them after the caller's own are
// gone. A custom run takes its program from the settings and is judged by its exit code alone; a
// Claude run can also be judged by its result line.
QCoro::Task<bool> AgentRunPaths::claude(QString task, QString dir, bool custom)
{
    AgentRunner &runner = _runner;
    const QPointer<AgentRunner> self(&runner);
    QString executable;
    // A missing program ends the run before begin() and before the task file is written, so
    // nothing has to be undone. A custom command is looked up later, inside the try.
    if (!custom) {
        executable = runner.binaryPath();
        if (executable.isEmpty()) {
            runner.setPhase(AgentPhase::failed,
                            AiRouting::express() ? QStringLiteral("Для этого нужен Claude Code — на этом компьютере он не найден")
                                                 : QStringLiteral("Программа агента не найдена. Подключите Claude Code или укажите адрес "
                                                                  "вызова: «Настройки» → «Работа с ИИ» → «Подключения»"));
            co_return false;
        }
    }
    AgentRunNotes &notes = *runner._notes;
    begin();
    try {
        auto writingTask = runner._taskFile.write(dir, task);
        co_await std::move(writingTask);
        if (!self)
            co_return false;
        const QString prompt = AgentTaskFile::prompt(runner._taskFile.name());
        QStringList arguments;
        if (custom) {
            const AppSettings *settings = AppSettings::instance();
            // The setting is split before the prompt is put in, so spaces in the prompt are never
            // taken for separators.
            const QStringList words = TerminalAgentSession::splitCommand(settings ? settings->agentCli() : QString());
            const QStringList command = AgentEngines::expand(words, prompt);
            // Both lists are tested: an empty setting must fail even if expanding it gave
            // something to run. The throw goes to the catch below, which sets the failed phase.
            if (command.isEmpty() || words.isEmpty())
                throw ProcessStartError("Команда агента пуста");
            auto resolving = TerminalAgentSession::resolveExecutable(command.first());
            executable = co_await std::move(resolving);
            if (!self)
                co_return false;
            // The first word is the program and the rest its arguments: `tool`, `-x`, `P` resolves
            // `tool` and passes `-x` and `P`.
            arguments = command.mid(1);
        } else {
            auto readingMcp = claudeMcpArgsOf(dir);
            const QStringList mcp = co_await std::move(readingMcp);
            if (!self)
                co_return false;
            // The line parsers and claudeFinal need one JSON object per line, which stream-json
            // gives; Claude Code accepts it with `-p` only together with `--verbose`. Nobody can
            // answer a question during the run, so edits are accepted in advance.
            arguments = QStringList{QStringLiteral("-p"), prompt, QStringLiteral("--output-format"), QStringLiteral("stream-json"),
                                    QStringLiteral("--verbose"), QStringLiteral("--permission-mode"), QStringLiteral("acceptEdits")}
                        + runner._tune.claudeArgs() + mcp;
        }
        // Only the program's name and the first two arguments reach the note, with the hidden
        // values masked; the rest is cut to an ellipsis.
        notes.add(AgentRunNotes::fileNameOf(executable) + QLatin1Char(' ') + SecretMask::command(arguments.mid(0, 2), notes.hidden())
                  + QStringLiteral("…"));
        const QString source = custom ? AgentRunNotes::fileNameOf(executable) : QStringLiteral("Claude Code");
        auto starting = startProgram(source, task, executable, arguments, dir, false);
        co_await std::move(starting);
        if (!self)
            co_return false;
        // The login message may come on either stream, so both handlers call this. A custom
        // command is left out: its program need not be Claude, so its lines prove nothing about
        // that login.
        auto checkLogin = [self, custom](const AgentLine &line) {
            if (self && !custom && claudeLoginLine(line))
                self->_loginExpired = QStringLiteral("claude");
        };
        const AgentRunProcess::LineHandler onOut = [self, source, checkLogin](const AgentLine &line) {
            if (!self)
                return;
            aiLogClaudeLine(source, self->context(), line);
            self->_notes->add(AgentRunNotes::agentLine(line));
            self->giveSteps(claudeSteps(line));
            checkLogin(line);
        };
        const AgentRunProcess::LineHandler onErr = [self, source, checkLogin](const AgentLine &line) {
            if (!self)
                return;
            self->_notes->stderrLine(source, line);
            checkLogin(line);
        };
        // With claudeFinal, a process that hangs after its result line is ended after the settle
        // time, and the line gives the code: `is_error` true makes it 1. If the process exits by
        // itself in that time, its own exit code counts. The custom command gets an empty test, so
        // its wait lasts until the exit.
        auto waiting = runner._process->waitForEnd(std::make_shared<AgentRunProcess::Wait>(), onErr, onOut,
                                                   custom ? AgentRunProcess::FinalTest() : AgentRunProcess::FinalTest(&claudeFinal),
                                                   notes.context());
        const int code = co_await std::move(waiting);
        if (!self)
            co_return false;
        // The process is forgotten and the task file removed while the phase is still running;
        // concludeRun then sets the closing phase.
        endProcess(source, code, dir);
        co_return concludeRun(code, QStringLiteral("Агент завершился с кодом ") + QString::number(code));
    } catch (const std::exception &) {
        if (self)
            failRun(std::current_exception(), custom ? QStringLiteral("cli") : QStringLiteral("claude"));
    }
    co_return false;
}

// The program is looked up only after the merged PATH has been awaited. The phase is not yet
// running during that wait, so begin() has to come after the second check of running().
QCoro::Task<bool> AgentRunPaths::kimi(QString task, QString dir)
{
    AgentRunner &runner = _runner;
    const QPointer<AgentRunner> self(&runner);
    auto computing = bestEffort(ShellEnv::path(), "merged PATH");
    co_await std::move(computing);
    if (!self)
        co_return false;
    const QString executable = runner.kimiPath();
    if (executable.isEmpty()) {
        runner.setPhase(AgentPhase::failed, QStringLiteral("Kimi не найден — подключите в «Настройки» → «Работа с ИИ» → «Подключения»"));
        co_return false;
    }
    // The PATH was awaited above: a second run may have begun meanwhile.
    if (runner.running())
        co_return false;
    AgentRunNotes &notes = *runner._notes;
    begin();
    try {
        auto writingTask = runner._taskFile.write(dir, task);
        co_await std::move(writingTask);
        if (!self)
            co_return false;
        // The capabilities are read from the same program that will be started, and the arguments
        // are built to fit them.
        auto reading = KimiCaps::of(executable);
        const KimiCaps caps = co_await std::move(reading);
        if (!self)
            co_return false;
        const QStringList arguments = kimiTaskArgs(AgentTaskFile::prompt(runner._taskFile.name()), caps, runner._tune.model);
        notes.add(QStringLiteral("kimi -p…"));
        const QString source = QStringLiteral("Kimi");
        // The input is closed once the program has started, so a read from it meets the end of
        // input instead of waiting for text that never comes.
        auto starting = startProgram(source, task, executable, arguments, dir, true);
        co_await std::move(starting);
        if (!self)
            co_return false;
        const AgentRunProcess::LineHandler onOut = [self](const AgentLine &line) {
            if (!self)
                return;
            aiLogKimiLine(self->context(), line);
            self->_notes->add(kimiLine(line));
            self->giveSteps(kimiSteps(line));
        };
        const AgentRunProcess::LineHandler onErr = [self, source](const AgentLine &line) {
            if (self)
                self->_notes->stderrLine(source, line);
        };
        // There is no final-line test here: only the exit ends the wait, and the settle time never
        // applies.
        auto waiting = runner._process->waitForEnd(std::make_shared<AgentRunProcess::Wait>(), onErr, onOut, AgentRunProcess::FinalTest(),
                                                   notes.context());
        const int code = co_await std::move(waiting);
        if (!self)
            co_return false;
        endProcess(source, code, dir);
        // A stop during the wait has already moved the phase away from running; concludeRun would
        // overwrite it with done or failed.
        if (!runner.running())
            co_return false;
        co_return concludeRun(code, kimiExitText(code));
    } catch (const std::exception &) {
        if (self)
            failRun(std::current_exception(), QStringLiteral("kimi"));
    }
    co_return false;
}

// Must come before startProgram, whose check of running() would otherwise end the new program at
// once. The notes are reset first, so whoever reacts to the running phase does not see those of
// the last run.
void AgentRunPaths::begin()
{
    _runner._notes->begin();
    _runner.setPhase(AgentPhase::running);
}

// A program that cannot be started throws through the co_await into the caller's catch. After the
// last await nothing of the runner is touched, so only the caller has to test whether it still
// exists.
QCoro::Task<void> AgentRunPaths::startProgram(QString source, QString task, QString executable, QStringList arguments, QString dir,
                                              bool closeInput)
{
    AgentRunner &runner = _runner;
    const QPointer<AgentRunner> self(&runner);
    // Logged before the start, so the request is on record even when the program fails to start.
    runner._notes->requestEntry(source, runner._taskFile.name(), runner._tune.line(), task);
    // The lambda is asked after the program has started. If it says no, the tree is ended but the
    // process stays set, so waitForEnd still sees its exit.
    auto starting = runner._process->start(executable, arguments, dir, {}, closeInput, [self] { return self && self->running(); });
    co_await std::move(starting);
}

// Call it only after waitForEnd has returned: clearing drops the pointer and the id by which
// stop() and runningPid() find the process.
void AgentRunPaths::endProcess(const QString &source, int code, const QString &dir)
{
    _runner._process->clear();
    _runner._notes->exitEntry(source, code);
    _runner._taskFile.remove(dir);
}

bool AgentRunPaths::concludeRun(int code, const QString &failure)
{
    if (code == 0) {
        _runner.setPhase(AgentPhase::done);
        return true;
    }
    QString error = failure;
    // For code 3 and a last note `no access` the text ends in `3: no access`; without notes it
    // ends after the number.
    if (!_runner.notes().isEmpty())
        error += QStringLiteral(": ") + _runner._notes->last();
    _runner.setPhase(AgentPhase::failed, error);
    return false;
}

// Rethrows the stored exception to sort it by type, with the general handler last because it would
// match the others too. The callers pass on only what they caught as std::exception, so one of the
// handlers always matches.
void AgentRunPaths::failRun(std::exception_ptr failure, const QString &engine)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ProcessStartError &error) {
        // A program that did not start never reaches endProcess, so the process is forgotten here.
        _runner._process->clear();
        _runner.setPhase(AgentPhase::failed, agentStartFailure(error, engine));
    } catch (const AppError &error) {
        _runner.setPhase(AgentPhase::failed, error.text());
    } catch (const std::exception &error) {
        _runner.setPhase(AgentPhase::failed, failureText(error));
    }
}

// `{"type":"result","is_error":false}` gives true, the same line with `is_error` true gives false,
// and a line of another type or without JSON gives none, which lets the wait go on.
std::optional<bool> AgentRunPaths::claudeFinal(const AgentLine &line)
{
    const Json *object = agentJsonLine(line);
    if (!object || json::string(*object, "type") != QLatin1String("result"))
        return std::nullopt;
    return !json::boolean(*object, "is_error");
}
