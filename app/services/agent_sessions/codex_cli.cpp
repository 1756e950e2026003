/*
 * Builds the command lines for Codex and interprets the errors it prints. codexTurnArgs() joins
 * the options that codexMcpArgs() and codexSandboxArgs() derive from a folder's files, and
 * codexTaskArgs() makes a run with the prompt on the command line, its sandbox option chosen by
 * CodexCaps. On the way back codexError() extracts the message from an event, and codexLoginLine()
 * uses it to tell a lost sign-in from other trouble. Files that are missing or unreadable lead to
 * fewer options, not to a failure.
 */
#include "services/agent_sessions/codex_cli.h"

#include "services/agent_sessions/agent_step.h"
#include "services/agent_sessions/program_help.h"
#include "services/agents/agent_failure.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>


namespace {

// The Codex vendor's API host and its sign-in host, named in its "401 Unauthorized" lines.
const QString codexApiHost = QStringLiteral("api.openai.com");
const QString codexAuthHost = QStringLiteral("auth.openai.com");

// One instance serves both CodexCaps::of() and forget(), so forgetting affects the very help that
// of() reads. It is created on first use.
ProgramHelp &execHelp()
{
    static ProgramHelp help({QStringLiteral("exec"), QStringLiteral("--help")});
    return help;
}

// QDir::filePath returns an absolute name as it is, so the folder counts only for relative ones.
QString join(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

// Knows the Windows forms on any platform: "C:\repo", "C:/repo" and "\\server\share" are absolute,
// as is "/repo". "C:repo" is not, since a slash must follow the colon.
bool isAbsolute(const QString &path)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("\\\\")) || drive.match(path).hasMatch();
}

// Links followed when the path exists; as given otherwise.
QString resolved(const QString &path)
{
    // canonicalFilePath() returns an empty string for a path that does not exist, hence the
    // fallback.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : QDir::toNativeSeparators(canonical);
}

// A small file of the working copy (git's pointer files, ".mcp.json"): none when it is missing, a link,
// no regular file or past the cap.
std::optional<QString> readSmallText(const QString &path)
{
    try {
        const std::optional<QByteArray> bytes = files::readIfAny(path, files::Cap::manifest);
        if (!bytes)
            return std::nullopt;
        return QString::fromUtf8(*bytes);
    } catch (const FileError &) {
        // A refused file is logged and then treated like a missing one, so callers have a single
        // case to handle.
        logSwallowed("reading a file of the working copy");
        return std::nullopt;
    }
}

QString textOf(const Json &value) { return json::asText(&value); }

// The quotes belong to the argument, because "-c" takes a TOML value: "high" gives
// model_reasoning_effort="high".
QString effortSetting(const QString &effort)
{
    return QStringLiteral("model_reasoning_effort=\"") + effort + QLatin1Char('"');
}

} // namespace

QCoro::Task<CodexCaps> CodexCaps::of(QString executable)
{
    auto reading = execHelp().of(executable);
    const std::optional<QString> help = co_await std::move(reading);
    // An error page or a program that does not run: the sandbox option of every Codex since it had one.
    co_return help && help->contains(QLatin1String("Usage")) ? fromHelp(*help) : CodexCaps{};
}

CodexCaps CodexCaps::fromHelp(const QString &help)
{
    // Plain substring tests on the help text. An option counts as present wherever its name
    // occurs.
    return {help.contains(QLatin1String("--full-auto")), help.contains(QLatin1String("--sandbox"))};
}

void CodexCaps::forget() { execHelp().forget(); }

// The order matters: "resume" must follow "exec" directly, and the options come before the
// positional arguments. With thread "abc" the line starts with "exec resume" and ends with "-- abc
// -".
QStringList codexTurnArgs(const QString &effort, const QStringList &mcpArgs, const QString &model,
                          const QStringList &sandboxArgs, const QString &threadId)
{
    QStringList arguments{QStringLiteral("exec")};
    if (!threadId.isEmpty())
        arguments << QStringLiteral("resume");
    arguments << QStringLiteral("--skip-git-repo-check") << QStringLiteral("--json") << sandboxArgs << mcpArgs;
    if (!model.isEmpty())
        arguments << QStringLiteral("-m") << model;
    if (!effort.isEmpty())
        arguments << QStringLiteral("-c") << effortSetting(effort);
    // "--" ends the options, so the id after it is read as a plain argument even if it began with
    // a dash.
    if (!threadId.isEmpty())
        arguments << QStringLiteral("--") << threadId;
    // The final "-" tells Codex to read the prompt from standard input, where
    // CodexAgentSession::send() writes it.
    return arguments << QStringLiteral("-");
}

QStringList codexTaskArgs(const CodexCaps &caps, const QString &folder, const QString &effort, const QString &model,
                          const QString &prompt)
{
    QStringList arguments{QStringLiteral("exec")};
    // "--full-auto" is used only when the help lists it without "--sandbox". With both or neither
    // listed, the explicit sandbox option is taken.
    if (caps.fullAuto && !caps.sandbox)
        arguments << QStringLiteral("--full-auto");
    else
        arguments << QStringLiteral("--sandbox") << QStringLiteral("workspace-write");
    arguments << QStringLiteral("--skip-git-repo-check") << QStringLiteral("--json") << QStringLiteral("-C") << folder;
    if (!model.isEmpty())
        arguments << QStringLiteral("-m") << model;
    if (!effort.isEmpty())
        arguments << QStringLiteral("-c") << effortSetting(effort);
    // The prompt is the last argument here, so nothing is expected on standard input.
    return arguments << prompt;
}

QStringList codexSandboxArgs(const QString &folder)
{
    // Given as "-c" settings instead of the "--sandbox" option, so the same list fits a new turn
    // and a resumed one.
    QStringList arguments{QStringLiteral("-c"), QStringLiteral("sandbox_mode=\"workspace-write\""), QStringLiteral("-c"),
                          QStringLiteral("sandbox_workspace_write.network_access=true")};
    const QStringList roots = codexGitRoots(folder);
    if (!roots.isEmpty()) {
        // A JSON array of strings is also a valid TOML array, and the JSON writer does the
        // escaping that Windows backslashes need. One root gives writable_roots=["/repo/.git"].
        Json list = Json::array();
        for (const QString &root : roots)
            list.push_back(json::str(root));
        arguments << QStringLiteral("-c")
                  << QStringLiteral("sandbox_workspace_write.writable_roots=") + QString::fromUtf8(json::dump(list));
    }
    return arguments;
}

// Finds the git folders a commit has to write to. For a linked worktree these lie outside the
// working folder: "/work/w1/.git" is a file with "gitdir: /work/main/.git/worktrees/w1", whose
// "commondir" holds "../..". The result is "/work/main/.git" followed by
// "/work/main/.git/worktrees/w1".
QStringList codexGitRoots(const QString &folder)
{
    const QString dotGit = join(folder, QStringLiteral(".git"));
    const QFileInfo info(dotGit);
    // An ordinary clone: ".git" is the folder itself and there is no pointer to follow.
    if (info.isDir())
        return {dotGit};
    if (!info.isFile())
        return {};
    const std::optional<QString> pointer = readSmallText(dotGit);
    if (!pointer)
        return {};
    static const QRegularExpression gitdir(QStringLiteral("gitdir:[ \\t]*([^\\r\\n]*)"));
    const QRegularExpressionMatch match = gitdir.match(*pointer);
    if (!match.hasMatch())
        return {};
    QString gitFolder = match.captured(1).trimmed();
    if (gitFolder.isEmpty())
        return {};
    // A relative pointer counts from the folder that holds the ".git" file, not from the program's
    // current directory.
    if (!isAbsolute(gitFolder))
        gitFolder = join(folder, gitFolder);
    // Links are resolved in both paths, so that the comparison with the common folder below works
    // on real locations.
    const QString git = resolved(gitFolder);
    const QString commonFile = join(git, QStringLiteral("commondir"));
    // Without a "commondir" the git folder stands on its own, as that of a submodule does.
    if (!QFileInfo(commonFile).isFile())
        return {git};
    const std::optional<QString> common = readSmallText(commonFile);
    // A "commondir" that exists but is empty or unreadable gives no roots at all, not the git
    // folder alone.
    if (!common || common->trimmed().isEmpty())
        return {};
    QString commonFolder = common->trimmed();
    // This path is relative to the git folder, unlike the pointer above: "../.." from
    // ".git/worktrees/w1" leads to ".git".
    if (!isAbsolute(commonFolder))
        commonFolder = join(git, commonFolder);
    commonFolder = resolved(commonFolder);
    // Avoids naming the same folder twice when "commondir" points back to the git folder.
    if (commonFolder == git)
        return {git};
    return {commonFolder, git};
}

// Turns the URL servers of ".mcp.json" into "-c" settings. A file that is missing, malformed or
// without an "mcpServers" object gives no arguments.
QStringList codexMcpArgs(const QString &folder)
{
    const std::optional<QString> text = readSmallText(QDir(folder).filePath(QStringLiteral(".mcp.json")));
    if (!text)
        return {};
    const std::optional<Json> config = json::parse(text->toUtf8());
    const Json *servers = config ? json::field(*config, "mcpServers") : nullptr;
    if (!servers || !servers->is_object())
        return {};
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]+$"));
    // Matches a header that names an environment variable: "Bearer ${DOCS_TOKEN}" captures
    // DOCS_TOKEN.
    static const QRegularExpression bearerVariable(QStringLiteral("^Bearer\\s+\\$\\{(\\w+)\\}$"));
    QStringList arguments;
    for (auto it = servers->begin(); it != servers->end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        const Json &server = it.value();
        const Json *url = json::field(server, "url");
        // Servers without a URL, such as those started by a command, are left out. The name
        // becomes part of a dotted TOML key, so one with a dot, space or quote would change the
        // key's meaning and is skipped.
        if (!url || !url->is_string() || !plainName.match(name).hasMatch())
            continue;
        // The JSON form of the URL brings its own quotes and escapes, which TOML reads as a
        // string.
        arguments << QStringLiteral("-c") << QStringLiteral("mcp_servers.") + name + QStringLiteral(".url=") + QString::fromUtf8(json::dump(*url));
        const Json *headers = json::field(server, "headers");
        const Json *authorization = headers ? json::field(*headers, "Authorization") : nullptr;
        // The server's URL is already in the list at this point; only its authorization is left
        // out.
        if (!authorization || !authorization->is_string())
            continue;
        const QRegularExpressionMatch bearer = bearerVariable.match(textOf(*authorization).trimmed());
        // Only the variable's name goes on the command line, and Codex reads the value from its
        // environment. A token written out in the header does not match and is not passed on.
        if (bearer.hasMatch())
            arguments << QStringLiteral("-c")
                      << QStringLiteral("mcp_servers.") + name + QStringLiteral(".bearer_token_env_var=\"") + bearer.captured(1)
                             + QLatin1Char('"');
    }
    return arguments;
}

QString codexError(const AgentLine &line)
{
    const Json *event = agentJsonLine(line);
    if (!event)
        return {};
    const QString type = json::string(*event, "type");
    if (type == QLatin1String("turn.failed")) {
        const Json *error = json::field(*event, "error");
        if (!error || error->is_null())
            return {};
        // The error may be a bare value instead of an object; its text is then the whole message.
        if (!error->is_object())
            return textOf(*error).trimmed();
        const Json *message = json::field(*error, "message");
        const QString text = message && !message->is_null() ? textOf(*message).trimmed() : QString();
        QStringList parts;
        if (!text.isEmpty())
            parts << text;
        // Codes are added only if the message does not hold them yet: "Quota exceeded" with status
        // 429 gives "Quota exceeded 429", while "Error 429" stays as it is. The login and failure
        // checks work on text alone, so the codes have to be in it.
        for (const char *key : {"code", "status", "status_code"}) {
            const Json *value = json::field(*error, key);
            if (value && !value->is_null() && !text.contains(textOf(*value)))
                parts << textOf(*value);
        }
        if (const Json *retry = json::field(*error, "retry_after"); retry && !retry->is_null())
            parts << QStringLiteral("Retry-After: ") + textOf(*retry);
        return parts.join(QLatin1Char(' '));
    }
    if (type == QLatin1String("error")) {
        // A reconnect notice has the type of an error but is not final, so it gives "" like a line
        // without an error.
        if (!codexReconnectMessage(*event).isEmpty())
            return {};
        const Json *message = json::field(*event, "message");
        return message && !message->is_null() ? textOf(*message).trimmed() : QString();
    }
    return {};
}

QString codexReconnectMessage(const Json &event)
{
    if (json::string(event, "type") != QLatin1String("error"))
        return {};
    const Json *message = json::field(event, "message");
    const QString text = message && !message->is_null() ? textOf(*message).trimmed() : QString();
    // The test is case-sensitive and looks at the start only; an error that mentions reconnecting
    // further on remains an error.
    return text.startsWith(QLatin1String("Reconnecting")) ? text : QString();
}

bool codexLoginLine(const AgentLine &line)
{
    const QString trimmed = line.text().trimmed();
    if (trimmed.isEmpty())
        return false;
    // An event is judged by its error text alone. An agent's message that merely quotes "codex
    // login" would otherwise look like a lost sign-in.
    if (trimmed.startsWith(QLatin1Char('{'))) {
        const QString error = codexError(line);
        return !error.isEmpty() && isCodexLoginText(error);
    }
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T"));
    // Stamped lines are Codex's own log and may mention sign-in trouble without the turn being
    // affected.
    if (stamp.match(trimmed).hasMatch())
        return false;
    return isCodexLoginText(trimmed);
}

bool isCodexLoginText(const QString &text)
{
    // Long texts are more likely quoted content than a notice, and one naming "MCP" may concern a
    // server's sign-in instead of Codex's own.
    if (text.size() >= 2000 || text.contains(QLatin1String("MCP")))
        return false;
    // "401 Unauthorized" counts only when one of the two hosts follows on the same line within 200
    // characters, so a 401 from elsewhere is not taken for a lost sign-in. The hosts are escaped
    // because a dot in a pattern matches any character.
    static const QRegularExpression pattern(
        QStringLiteral("Not logged in|Please (?:log|sign) ?in|(?:log|sign) ?in again|codex login|Missing bearer"
                       "|401 Unauthorized[^\\r\\n]{0,200}?(?:%1|%2)|refresh[_ ]token|token_expired|invalid_grant")
            .arg(QRegularExpression::escape(codexApiHost), QRegularExpression::escape(codexAuthHost)),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

// Gives advice for the two limit cases only. An empty result means there is none for this text,
// which includes a lost sign-in.
QString codexRecoveryText(const QString &text)
{
    switch (classifyAgentFailure(text)) {
    case AgentFailure::rateLimit:
        return QStringLiteral("Codex временно ограничил запросы (429). Подождите и повторите действие или выберите "
                              "другого агента в настройках.");
    case AgentFailure::quota:
        return QStringLiteral("Лимит Codex исчерпан. Проверьте лимит аккаунта или выберите другого агента в настройках.");
    case AgentFailure::login:
    case AgentFailure::other:
        break;
    }
    return {};
}

// Goes by the prefix alone. An id without one, the empty id included, is not foreign.
bool foreignToClaude(const QString &sessionId)
{
    return sessionId.startsWith(QLatin1String("codex:")) || sessionId.startsWith(QLatin1String("kimi:"));
}
