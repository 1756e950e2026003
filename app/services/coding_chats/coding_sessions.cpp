/*
 * Builds the live agent session for a request through a table that maps each session kind to a
 * maker function. The table is one process-wide map, filled with the built-in makers on first use,
 * so installing, resetting, checking and creating all work on the same state. The usual path turns
 * the agent's name into a kind, then calls create, which checks the table, runs the maker and
 * stamps the kind on the result. A maker fills only the readers its kind has. The map has no lock,
 * so a change to it must not overlap another use.
 */
#include "services/coding_chats/coding_sessions.h"

#include "core/app_error.h"
#include "services/agent_sessions/api_agent_session.h"
#include "services/agent_sessions/cli_agent_session.h"
#include "services/agent_sessions/codex_agent_session.h"
#include "services/agent_sessions/kimi_agent_session.h"
#include "services/agent_sessions/kimi_cli.h"
#include "services/agent_sessions/terminal_agent_session.h"

#include <QPointer>
#include <QRegularExpression>

#include <map>

namespace {

CodingSession makeClaude(const SessionRequest &request)
{
    // No text comes back when an argument holds both quote marks. Throwing here keeps a command
    // whose words would split differently from ever reaching a session.
    const std::optional<QString> line = CodingSessions::joinCommand(request.arguments);
    if (!line)
        throw AppError(QStringLiteral("Команда агента содержит недопустимые символы"));
    CodingSession made;
    made.kind = SessionKind::claude;
    made.session = std::make_unique<TerminalAgentSession>(*line, request.folder, request.env);
    return made;
}

CodingSession makeKimi(const SessionRequest &request)
{
    CodingSession made;
    // The kind stays at its default here, because create sets it after the maker returns.
    made.session = std::make_unique<KimiAgentSession>(request.folder, request.program, request.tune.model, request.sessionId,
                                                      request.env);
    made.exitText = kimiExitText;
    return made;
}

CodingSession makeCodex(const SessionRequest &request)
{
    auto session = std::make_unique<CodexAgentSession>(request.folder, request.program, request.tune.model, request.tune.effort,
                                                       request.sessionId, request.env);
    // The readers below may be copied out and outlive the session, so they hold a guarded pointer:
    // once the session is destroyed they give empty values or do nothing.
    const QPointer<CodexAgentSession> codex(session.get());
    CodingSession made;
    made.lastError = [codex] { return codex ? codex->lastError() : QString(); };
    made.threadId = [codex] { return codex ? codex->threadId() : QString(); };
    made.setTickId = [codex](const QString &tickId) { if (codex) codex->setTickId(tickId); };
    made.interruptedSubagents = [codex] {
        QList<QMap<QString, QString>> out;
        if (codex)
            for (const CodexCollaborator &collaborator : codex->collaborators())
                out << QMap<QString, QString>{{QStringLiteral("description"), collaborator.description},
                                              {QStringLiteral("agentId"), collaborator.agentId}};
        return out;
    };
    // Ownership moves to the base-class pointer, through which callers reach the session; the
    // object's address stays the same, so the guarded pointer in the readers remains valid.
    made.session = std::move(session);
    return made;
}

CodingSession makeCli(const SessionRequest &request)
{
    const std::optional<QString> line = CodingSessions::joinCommand(request.arguments);
    if (!line)
        throw AppError(QStringLiteral("Команда агента содержит недопустимые символы"));
    CodingSession made;
    made.session = std::make_unique<CliAgentSession>(*line, request.folder, request.env);
    return made;
}

CodingSession makeApi(const SessionRequest &request)
{
    ApiAgentCommandRules rules;
    // Approved commands run without asking; otherwise each one not covered waits for the user's answer.
    if (request.approveCommands)
        rules.granted << PermissionRule{QStringLiteral("Bash"), std::nullopt};
    CodingSession made;
    made.session = std::make_unique<ApiAgentSession>(rules, request.connection, request.folder,
                                                     ApiAgentOptions{true, request.projectId});
    made.connection = request.connection;
    return made;
}

// Builds a fresh map on each call, which lets reset restore a maker that install has replaced.
std::map<SessionKind, CodingSessions::Maker> builtIn()
{
    return {{SessionKind::claude, makeClaude}, {SessionKind::codex, makeCodex}, {SessionKind::kimi, makeKimi},
            {SessionKind::cli, makeCli}, {SessionKind::api, makeApi}};
}

std::map<SessionKind, CodingSessions::Maker> &makers()
{
    // Created on the first call, so install works even from another file's static initialiser.
    static std::map<SessionKind, CodingSessions::Maker> table = builtIn();
    return table;
}

} // namespace

// The match is exact and case-sensitive, and any other name, an empty one included, falls through
// to claude. A new agent name therefore needs its own branch, or it silently runs as that kind.
SessionKind CodingSessions::kindFor(const QString &agent)
{
    if (agent == QStringLiteral("trelk") || agent == QStringLiteral("remote"))
        return SessionKind::api;
    if (agent == QStringLiteral("kimi"))
        return SessionKind::kimi;
    if (agent == QStringLiteral("codex"))
        return SessionKind::codex;
    if (agent == QStringLiteral("cli"))
        return SessionKind::cli;
    return SessionKind::claude;
}

QString CodingSessions::kindName(SessionKind kind)
{
    switch (kind) {
    case SessionKind::claude: return QStringLiteral("Claude Code");
    case SessionKind::codex: return QStringLiteral("Codex");
    case SessionKind::kimi: return QStringLiteral("Kimi Code");
    case SessionKind::cli: return QStringLiteral("своя программа");
    case SessionKind::api: return QStringLiteral("API-агент");
    }
    return {};
}

// Replaces the kind's maker. Installing an empty function makes installed() answer false for that
// kind.
void CodingSessions::install(SessionKind kind, Maker maker)
{
    makers()[kind] = std::move(maker);
}

void CodingSessions::reset()
{
    makers() = builtIn();
}

bool CodingSessions::installed(SessionKind kind)
{
    // Uses find because operator[] would add an empty entry for a kind that is only being asked
    // about.
    const auto it = makers().find(kind);
    return it != makers().end() && it->second;
}

CodingSession CodingSessions::create(const SessionRequest &request)
{
    // Must come before the call below: an empty std::function would throw std::bad_function_call
    // instead of the message meant for the user.
    if (!installed(request.kind))
        throw AppError(QStringLiteral("Сессия «%1» в этой версии программы ещё не поддерживается").arg(kindName(request.kind)));
    CodingSession made = makers()[request.kind](request);
    made.kind = request.kind;
    return made;
}

// One prefix at most is removed before the check: "kimi:abc" is checked as "abc", and
// "codex:kimi:x" as "kimi:x".
bool CodingSessions::validSessionId(const QString &id)
{
    for (const QLatin1String prefix : {QLatin1String("codex:"), QLatin1String("kimi:")})
        if (id.startsWith(prefix))
            return TerminalAgentSession::validResumeId(id.mid(prefix.size()));
    return TerminalAgentSession::validResumeId(id);
}

// Each word gets the first form that fits: bare, in double quotes, or in single quotes. The words
// run, a b and say "x" become run "a b" 'say "x"'. No escapes are added, and an empty list gives
// empty text, not a failure.
std::optional<QString> CodingSessions::joinCommand(const QStringList &arguments)
{
    QStringList words;
    for (const QString &argument : arguments) {
        // An empty argument is not plain, so it becomes a pair of quotes; bare, it would vanish in
        // the joined line.
        const bool plain = !argument.isEmpty()
                           && std::none_of(argument.begin(), argument.end(), [](QChar c) {
                                  return c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'');
                              });
        if (plain)
            words << argument;
        else if (!argument.contains(QLatin1Char('"')))
            words << QLatin1Char('"') + argument + QLatin1Char('"');
        else if (!argument.contains(QLatin1Char('\'')))
            words << QLatin1Char('\'') + argument + QLatin1Char('\'');
        else
            return std::nullopt;
    }
    return words.join(QLatin1Char(' '));
}
