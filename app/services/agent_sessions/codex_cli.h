#pragma once

#include "core/json.h"
#include "services/agents/agent_line.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// What the installed Codex understands, read from the help of "exec".
struct CodexCaps {
    bool fullAuto = false; // the help mentions "--full-auto"
    bool sandbox = true;   // the help mentions "--sandbox"

    // Runs "<executable> exec --help" once per path and program run (until `forget`); never fails: a Codex
    // that cannot be run counts as understanding "--sandbox" and not "--full-auto".
    static QCoro::Task<CodexCaps> of(QString executable);
    static CodexCaps fromHelp(const QString &help);
    static void forget();

    bool operator==(const CodexCaps &) const = default;
};

// One chat turn: the prompt comes on standard input.
QStringList codexTurnArgs(const QString &effort, const QStringList &mcpArgs, const QString &model,
                          const QStringList &sandboxArgs, const QString &threadId);
// A one-shot task in the folder; `prompt` points the agent to the task file.
QStringList codexTaskArgs(const CodexCaps &caps, const QString &folder, const QString &effort, const QString &model,
                          const QString &prompt);
// These three read the working copy's files: on a worker.
// Workspace-write sandbox with network access, writable git folders of the working copy.
QStringList codexSandboxArgs(const QString &folder);
// The git folders of the working copy: ".git" itself, or for a linked worktree or submodule the common
// folder and its own git folder; [] on any error.
QStringList codexGitRoots(const QString &folder);
// The URL servers of the folder's ".mcp.json"; bearer tokens stay in the environment variables that the
// file names. Servers started as commands are left out.
QStringList codexMcpArgs(const QString &folder);

// The error text of a "turn.failed" or "error" event line, or "".
QString codexError(const AgentLine &line);
// The reconnect notice of an "error" event, or "".
QString codexReconnectMessage(const Json &event);
// Whether the output line shows an expired sign-in.
bool codexLoginLine(const AgentLine &line);
bool isCodexLoginText(const QString &text);
// The user's text for a rate limit or an exhausted quota, or "".
QString codexRecoveryText(const QString &text);
// Whether a stored session id belongs to Codex or Kimi Code.
bool foreignToClaude(const QString &sessionId);
