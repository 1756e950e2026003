#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

struct AgentPermissionRequest;

// A rule in the agent's settings notation, as a permission request suggests it.
struct PermissionRule {
    QString toolName;
    std::optional<QString> ruleContent;

    // "Bash(npm test)", or "Bash" alone without content.
    QString rule() const;
    // Whether the rule lets this shell command run as the shell gets it. "Bash(prefix:*)" covers the prefix
    // alone and the prefix followed by a blank and more, "Bash(text)" exactly that text, "Bash" every command;
    // a command with a line break or anything that chains, pipes, redirects or substitutes is never covered
    // by a rule with content.
    bool coversCommand(const QString &command) const;
    // Whether the rule covers the call itself: a Bash call by its command, another tool's call only by a
    // rule of that tool without content. The rules the agent suggests play no part.
    bool covers(const AgentPermissionRequest &request) const;
    bool operator==(const PermissionRule &) const = default;
};

// One line of status: a non-JSON output line, a standard-error line, an engine's error, the MCP list.
struct AgentStatus {
    QString text;
};
// One complete, trimmed, non-empty block of the answer.
struct AgentText {
    QString text;
};
// A streamed piece of the answer being built.
struct AgentTextDelta {
    QString text;
};
// A tool call, named in Claude Code's vocabulary where the engine's tool has a counterpart; "?" unnamed.
struct AgentToolUse {
    QString name;
    Json input = Json::object();
};
// The turn that the last message started is over.
struct AgentTurnDone {
};
// The engine's conversation id, in its stored form ("codex:…", "kimi:…", or Claude Code's as it is).
struct AgentSessionId {
    QString sessionId;
};
struct AgentModelName {
    QString model;
};
// Input tokens of the main agent's latest request: the context in use.
struct AgentUsage {
    qint64 tokens = 0;
};
// The engine's sign-in ran out; `agent` is "claude" or "codex", `text` the line that showed it.
struct AgentLoginExpired {
    QString text;
    QString agent;
};
// The session's process ended and the session is over.
struct AgentExited {
    int exitCode = 0;
};
// The agent asks whether it may call a tool.
struct AgentPermissionRequest {
    QString requestId;
    QString toolName = QStringLiteral("?");
    QString description;
    Json input = Json::object();
    QList<PermissionRule> suggestions;
};
// The agent withdrew a request; no id withdraws every pending one.
struct AgentPermissionCancelled {
    std::optional<QString> requestId;
};

using AgentEvent = std::variant<AgentStatus, AgentText, AgentTextDelta, AgentToolUse, AgentTurnDone, AgentSessionId,
                                AgentModelName, AgentUsage, AgentLoginExpired, AgentExited, AgentPermissionRequest,
                                AgentPermissionCancelled>;
