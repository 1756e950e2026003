/*
 * Reads the acceptance commands from a version's run file and proves the version by running them
 * one after another as child processes. fromRecipe checks the whole recipe first, so verify can
 * rely on each command having a program name. verify then reads the environment, checks the
 * endpoints, reports the start of the scenario and runs the commands. The first failure throws and
 * ends the run, so a record exists only when all commands have exited with 0.
 */
#include "services/express/local_acceptance.h"

#include "core/dates.h"
#include "core/worker.h"
#include "core/files.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/agent_launch.h"
#include "services/agents/child_process.h"
#include "services/agents/shell_env.h"
#include "services/express/acceptance_command_error.h"
#include "services/express/express_environment.h"
#include "services/express/express_paths.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>

#include <memory>

namespace {

const QString noScenario = QStringLiteral("Добавьте в run.json сценарий acceptance со списком команд проверки готовности и результата.");
const QString badCommands = QStringLiteral("В acceptance.commands нужны команды проверки в виде списков аргументов.");

Json argvJson(const QStringList &arguments)
{
    Json list = Json::array();
    for (const QString &argument : arguments)
        list.push_back(json::str(argument));
    return list;
}

// JSON keeps the borders between arguments visible: the pair "a", "b c" stays distinct from the
// three arguments "a", "b", "c", which joining with spaces would lose.
QString compact(const QStringList &arguments) { return QString::fromUtf8(json::dump(argvJson(arguments))); }

// The last characters of a command's output, decoded as it arrives (a character split between two
// reads is kept whole).
struct OutputTail {
    // The decoder carries an unfinished character over to the next read, so one instance has to
    // serve a command's whole output.
    QStringDecoder decoder{QStringDecoder::Utf8};
    QString text;
    void add(const QByteArray &bytes)
    {
        text += decoder.decode(bytes);
        // Trimmed after each piece, so a talkative command cannot grow the text without bound.
        // With 3900 characters held and 300 arriving, the first 200 of the 4200 are dropped.
        if (text.size() > LocalAcceptance::outputTail)
            text = text.right(LocalAcceptance::outputTail);
    }
};

} // namespace

LocalAcceptance::Limits &LocalAcceptance::limits()
{
    // One instance for the whole process: a change made through the reference applies to the
    // commands started after it, because verify reads the limits anew for each command.
    static Limits all;
    return all;
}

LocalAcceptance LocalAcceptance::fromRecipe(const QString &runJson)
{
    const std::optional<Json> file = json::parse(runJson.toUtf8());
    if (!file || !file->is_object())
        throw AcceptanceRecipeError(noScenario);
    const Json *acceptance = json::field(*file, "acceptance");
    if (!acceptance || !acceptance->is_object())
        throw AcceptanceRecipeError(noScenario);
    const Json *scenario = json::field(*acceptance, "scenario");
    // Trimming serves only the test for blank text; the scenario is stored with its spaces as
    // written.
    if (!scenario || !scenario->is_string() || json::toQString(*scenario).trimmed().isEmpty())
        throw AcceptanceRecipeError(noScenario);
    const Json *commands = json::field(*acceptance, "commands");
    if (!commands || !commands->is_array() || commands->empty())
        throw AcceptanceRecipeError(badCommands);
    LocalAcceptance recipe;
    recipe.scenario = json::toQString(*scenario);
    for (const Json &command : *commands) {
        if (!command.is_array() || command.empty())
            throw AcceptanceRecipeError(badCommands);
        QStringList arguments;
        for (const Json &argument : command) {
            if (!argument.is_string())
                throw AcceptanceRecipeError(badCommands);
            arguments << json::toQString(argument);
        }
        // Only the program name must not be blank. Later arguments may be empty strings and are
        // passed on as they are.
        if (arguments.first().trimmed().isEmpty())
            throw AcceptanceRecipeError(badCommands);
        recipe.commands << arguments;
    }
    // An absent mode or a different word leaves the recipe not isolated.
    recipe.isolated = json::string(*acceptance, "mode") == QLatin1String("isolated");
    return recipe;
}

LocalAcceptance LocalAcceptance::load(const QString &folder)
{
    return fromRecipe(files::readTextOrEmpty(ExpressPaths::existing(folder, QStringLiteral("run.json")), files::Cap::manifest));
}

QString LocalAcceptance::description() const
{
    QStringList lines;
    // The order of the commands is part of the text, so two recipes with the same commands in
    // another order compare as different.
    for (const QStringList &command : commands)
        lines << compact(command);
    return lines.join(QLatin1Char('\n'));
}

// The parameters are taken by value because the coroutine still uses them after it has been
// suspended, when a caller's references could be gone.
QCoro::Task<Json> LocalAcceptance::verify(QString folder, QString commit, bool isolatedRun, std::function<void()> onScenario,
                                          std::function<void(QString)> progress) const
{
    const LocalAcceptance recipe = *this; // the caller's object may go while the commands run
    // The task goes into a named local before it is awaited, as do the others below, which keeps
    // temporary callables out of the co_await expression.
    auto reading = onWorker([folder] { return ExpressEnvironment::read(folder); });
    const Json environment = co_await std::move(reading);
    // Runs before onScenario, so a failed endpoint throws before the caller hears that the
    // scenario has begun. Isolation is decided here by the isolatedRun argument, not by the
    // recipe's own flag.
    auto reaching = ExpressEnvironment::checkEndpoints(environment, !isolatedRun, true);
    co_await std::move(reaching);
    if (onScenario)
        onScenario();

    // Matches curl's wording for a refused connection, for loopback hosts only; group 1 is the
    // host and group 2 the port.
    static const QRegularExpression refused(QStringLiteral("Failed to connect to (127\\.0\\.0\\.1|localhost|::1) port (\\d+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    Json checks = Json::array();
    const qsizetype total = recipe.commands.size();
    for (qsizetype i = 0; i < total; ++i) {
        const QStringList arguments = recipe.commands.at(i);
        const QString label = QStringLiteral("Проверка ") + QString::number(i + 1) + QStringLiteral(" из ") + QString::number(total)
                              + QStringLiteral(" · ") + arguments.join(QLatin1Char(' '));
        if (progress)
            progress(label);
        auto resolving = TerminalAgentSession::resolveExecutable(arguments.first());
        const QString program = co_await std::move(resolving);
        auto computing = ShellEnv::env();
        const QMap<QString, QString> overrides = co_await std::move(computing);
        // Shared with the output callback, so the buffer lives as long as either the callback or
        // this loop step needs it.
        auto tail = std::make_shared<OutputTail>();
        ChildRun command{program, arguments.mid(1), overrides, folder, limits().command, {}, {}, true, false};
        command.onOutput = [tail](const QByteArray &piece) { tail->add(piece); };
        command.settle = limits().streams;
        auto running = ChildProcess::run(std::move(command));
        const ChildOutcome outcome = co_await std::move(running);
        const QString output = tail->text;
        // The "18 minutes" in this message is fixed text that matches the default limit of 1080
        // seconds; change the two together. The stream limit below is computed instead: 10000 ms
        // is shown as 10.
        if (outcome.end == ChildOutcome::End::TimedOut)
            throw AcceptanceCommandError(label + QStringLiteral(" не завершилась за 18 минут.\n") + output, QStringLiteral("command_timeout"));
        // Tested before the exit code, so a command that exits with 0 but leaves a process holding
        // its output still fails.
        if (outcome.leftRunning)
            throw AcceptanceCommandError(label + QStringLiteral(" завершилась, но оставила запущенный процесс, который держал её вывод дольше ")
                                             + QString::number(limits().streams.count() / 1000) + QStringLiteral(" с; он остановлен.\n") + output,
                                         QStringLiteral("command_timeout"));
        if (outcome.end == ChildOutcome::End::FailedToStart)
            throw AcceptanceCommandError(QStringLiteral("Команда ") + compact(arguments) + QStringLiteral(" не запустилась: ") + outcome.error,
                                         QStringLiteral("command_failed"));
        const int code = outcome.exitCode;
        // An end other than a normal exit fails even when the code is 0.
        if (outcome.end != ChildOutcome::End::Exited || code != 0) {
            QString message;
            QString kind = QStringLiteral("command_failed");
            std::optional<int> port;
            const QRegularExpressionMatch match = refused.match(output);
            if (match.hasMatch()) {
                kind = QStringLiteral("service_unreachable");
                port = match.captured(2).toInt();
                message = QStringLiteral("Локальный сервис не отвечает на ") + match.captured(1) + QLatin1Char(':') + match.captured(2)
                          + QStringLiteral(". Запустите приёмку с подготовкой компонентов.\n");
            }
            message += QStringLiteral("Команда ") + compact(arguments) + QStringLiteral(" завершилась с кодом ") + QString::number(code)
                       + QStringLiteral(".\n") + output;
            throw AcceptanceCommandError(message, kind, code, port);
        }
        // The code can be a constant because a command with another one has already thrown.
        checks.push_back(Json{{"argv", argvJson(arguments)}, {"exit_code", 0}});
    }
    // The two true values are constants for the same reason: reaching this point means that the
    // endpoint check and the commands did not throw. The time is that of the end of the run.
    co_return Json{{"commit_sha", json::str(commit)},
                   {"components_ready", true},
                   {"scenario_passed", true},
                   {"scenario", json::str(recipe.scenario)},
                   {"command", json::str(recipe.description())},
                   {"checks", checks},
                   {"os", "windows"},
                   {"architecture", json::str(ExpressEnvironment::abi())},
                   {"checked_at", json::str(dates::isoUtc(QDateTime::currentDateTimeUtc()))}};
}
