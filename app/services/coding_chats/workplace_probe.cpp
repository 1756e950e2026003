// The programs the workplace check starts: version probes, the agent's sign-in probe and the console window.
#include "services/coding_chats/workplace.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "platform/system_code_page.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agent_setup/console_windows.h"
#include "services/agents/agent_engines.h"
#include "services/agents/child_process.h"
#include "services/agents/shell_env.h"

namespace {

const QString loginPrompt = QStringLiteral("Ответь одним словом: готов");

// How the agent of the chosen engine is asked for one word, and what the user runs to sign in.
struct LoginProbe {
    QStringList command;
    QMap<QString, QString> environment;
    // Empty for an agent run through the user's own command line, so its failed row offers no
    // sign-in command.
    QString fix;
};

// Whatever is not codex, kimi or a command-line agent gets the claude probe. "remote" does not
// come this far, because `agentLogin` answers for it first.
LoginProbe loginProbeFor(const QString &engine)
{
    const AppSettings *settings = AppSettings::instance();
    if (engine == QLatin1String("codex"))
        return {{Workplace::agentProgram(settings ? settings->codexPath() : QString(), QStringLiteral("codex")), QStringLiteral("exec"),
                 QStringLiteral("--skip-git-repo-check"), loginPrompt},
                {},
                QStringLiteral("codex login")};
    if (engine == QLatin1String("kimi"))
        return {{Workplace::agentProgram(settings ? settings->kimiPath() : QString(), QStringLiteral("kimi")), QStringLiteral("--print"),
                 QStringLiteral("-p"), loginPrompt},
                {},
                QStringLiteral("kimi login")};
    if (AgentEngines::viaCli()) {
        return {AgentEngines::expand(TerminalAgentSession::splitCommand(settings->agentCli()), loginPrompt), {}, {}};
    }
    // One turn is enough for a one-word answer, and the strict option keeps MCP servers configured
    // elsewhere from being loaded for the probe.
    return {{QStringLiteral("claude"), QStringLiteral("-p"), loginPrompt, QStringLiteral("--max-turns"), QStringLiteral("1"),
             QStringLiteral("--strict-mcp-config")},
            AgentEngines::claudeServerEnv(),
            QStringLiteral("claude   (в терминале — затем /login)")};
}

// The reply itself is not compared with the requested word. Exit code 0 is not enough either:
// output such as "Please run /login" still means no sign-in. The output is lowercased first, so
// the markers must be written in lower case. A timeout fails through its non-zero code.
bool signedIn(const std::optional<std::pair<int, QString>> &result)
{
    if (!result || result->first != 0)
        return false;
    const QString output = result->second.toLower();
    for (const char *marker : {"invalid api key", "/login", "not logged in", "please run"})
        if (output.contains(QLatin1String(marker)))
            return false;
    return true;
}

} // namespace

// One object shared by the whole process and handed out by reference, so a change affects the
// probes that read their limit after it.
Workplace::Limits &Workplace::limits()
{
    static Limits current;
    return current;
}

QCoro::Task<std::optional<std::pair<int, QString>>> Workplace::_probe(QStringList command,
                                                                      std::optional<std::chrono::milliseconds> limit,
                                                                      QMap<QString, QString> extraEnv)
{
    // `first()` below needs at least one word.
    if (command.isEmpty())
        co_return std::nullopt;
    try {
        auto resolving = TerminalAgentSession::resolveExecutable(command.first());
        const QString program = co_await std::move(resolving);
        auto computing = ShellEnv::env(std::move(extraEnv));
        const QMap<QString, QString> environment = co_await std::move(computing);
        ChildRun run;
        run.program = program;
        run.arguments = command.mid(1);
        run.environment = environment;
        // `tool` passes no limit and gets the version one; `agentLogin` passes its own, longer by
        // default.
        run.limit = limit.value_or(limits().version);
        auto running = ChildProcess::run(std::move(run));
        const ChildOutcome outcome = co_await std::move(running);
        switch (outcome.end) {
        case ChildOutcome::End::FailedToStart:
            co_return std::nullopt;
        case ChildOutcome::End::TimedOut:
            // Output gathered before the limit is dropped; callers recognise this case by the code
            // alone.
            co_return std::make_pair(timedOut, QString());
        // A crash is passed on like an ordinary exit, with its code and whatever was printed.
        case ChildOutcome::End::Crashed:
        case ChildOutcome::End::Exited:
            break;
        }
        const QString out = QString::fromStdU16String(fromSystemCodePage(outcome.out.toStdString()));
        const QString err = QString::fromStdU16String(fromSystemCodePage(outcome.err.toStdString()));
        // Standard output comes first, so `versionOf` prefers a version found there. The line
        // break keeps the streams apart: "1.2" and "3.4" joined directly would read as version
        // 1.23.4.
        co_return std::make_pair(outcome.exitCode, out + QLatin1Char('\n') + err);
    } catch (...) {
        // Errors while resolving the program or computing its environment also end here, so
        // callers see them as a program that could not be started.
        logSwallowed("workplace probe");
        co_return std::nullopt;
    }
}

QCoro::Task<WorkplaceCheck> Workplace::agentLogin()
{
    WorkplaceCheck row;
    row.key = QStringLiteral("agent-login");
    row.label = QStringLiteral("Агент вошёл в аккаунт");
    row.note = QStringLiteral("без входа агент не работает");
    const QString engine = AgentEngines::engine();
    if (engine == QLatin1String("remote")) {
        // A model behind an interface has no sign-in of its own: it needs its address and model.
        row.ok = AgentEngines::remoteReady();
        if (!row.ok)
            row.problem = QStringLiteral("не заданы адрес API и модель: «Настройки» → «Работа с ИИ»");
        co_return row;
    }
    LoginProbe probe = loginProbeFor(engine);
    auto probing = _probe(probe.command, limits().login, probe.environment);
    const std::optional<std::pair<int, QString>> result = co_await std::move(probing);
    row.ok = signedIn(result);
    if (!row.ok) {
        // The same text covers a missing program, a timeout, a failed exit and a sign-in message,
        // since `signedIn` gives only yes or no.
        row.problem = QStringLiteral("агент не отвечает: войдите в аккаунт");
        row.fix = probe.fix;
    }
    co_return row;
}

QCoro::Task<void> Workplace::openTerminal(QString folder)
{
    try {
        // A false result and an exception both end in the log, so the caller cannot tell whether a
        // window opened.
        auto opening = ConsoleWindows::openShellIn(std::move(folder));
        if (!co_await std::move(opening))
            qWarning("no console window opened for the workplace");
    } catch (...) {
        logSwallowed("workplace console window");
    }
}
