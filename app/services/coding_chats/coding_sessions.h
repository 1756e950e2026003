#pragma once

#include "services/agents/remote_conn.h"
#include "services/agents/agent_tune.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class TerminalAgentSession;

// The kinds of live session a coding chat can hold; the tune's agent picks one.
enum class SessionKind { claude, codex, kimi, cli, api };

// Everything a session kind may need when a coding chat starts its agent.
struct SessionRequest {
    SessionKind kind = SessionKind::claude;
    AgentTune tune;
    QString folder;
    QMap<QString, QString> env;
    // Checked against the session-id form; empty starts a new conversation.
    QString sessionId;
    // The program and its arguments, element by element (Claude Code's live command, the custom command).
    QStringList arguments;
    QString program; // the Codex or Kimi Code executable
    RemoteConn connection; // the API agent's model
    bool approveCommands = false; // the API agent runs terminal commands without asking
    QString projectId;
};

// A started session and what the coding service reads of its kind beyond the common contract; a
// reader a kind does not have stays empty.
struct CodingSession {
    SessionKind kind = SessionKind::claude;
    std::unique_ptr<TerminalAgentSession> session;
    std::function<QString()> lastError;  // Codex: the last error text
    std::function<QString(int)> exitText; // Kimi Code: the user's text for an exit code, "" for 0
    std::function<QString()> threadId;   // Codex: the thread the next turn continues
    std::function<void(const QString &)> setTickId; // Codex: logs its command phases under it
    // The subagents a usage limit interrupted, as {"description", "agentId"} maps.
    std::function<QList<QMap<QString, QString>>()> interruptedSubagents;
    std::optional<RemoteConn> connection; // API agent
};

// Where each engine's session is made. Claude Code's is built in; each other engine's session class
// installs its maker when it lands, and tests install fakes.
class CodingSessions {
public:
    using Maker = std::function<CodingSession(const SessionRequest &)>;

    static SessionKind kindFor(const QString &agent);
    static QString kindName(SessionKind kind);
    static void install(SessionKind kind, Maker maker);
    // Back to the built-in makers.
    static void reset();
    static bool installed(SessionKind kind);
    // Throws AppError when the kind has no maker.
    static CodingSession create(const SessionRequest &request);

    // The stored forms: a Claude Code id, or "codex:"/"kimi:" and the engine's own id, letters, digits,
    // ".", "_" and "-" only, at most 200 characters. Anything else is never handed to an agent.
    static bool validSessionId(const QString &id);
    // The command-line text whose words are exactly `arguments`: words with blanks or quotes are
    // quoted so that the session's splitting gives them back whole. Nothing for a word that no quoting
    // keeps whole (one with both quote marks).
    static std::optional<QString> joinCommand(const QStringList &arguments);
};
