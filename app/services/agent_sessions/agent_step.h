#pragma once

#include "core/json.h"
#include "services/agents/agent_line.h"

#include <QList>
#include <QString>

#include <optional>

// One thing an agent did, in Claude Code's tool vocabulary: a tool step (name and input) or a text
// step (the agent's message, trimmed and not empty).
struct AgentStep {
    QString name;
    Json input = Json::object();
    QString text;

    // The command of a "Bash" step, trimmed; "" for any other step.
    QString command() const;
    // The input's "file_path", else its "notebook_path"; "" when neither is there.
    QString path() const;
    bool reads() const { return name == QLatin1String("Read"); }
};

// One output line as a JSON object, decoded once for every reader of the line (a big line on a worker,
// as it was read); null when the line is not an object. It points into the line, so the line must be
// one that outlives the call.
const Json *agentJsonLine(const AgentLine &line);
const Json *agentJsonLine(const QString &) = delete;
const Json *agentJsonLine(AgentLine &&) = delete;

// The steps of one output line of Claude Code (also a custom command line), of "codex exec --json" and
// of Kimi Code, in order; a line that is not a JSON object, or holds no step, gives none. Never throws.
QList<AgentStep> claudeSteps(const AgentLine &line);
QList<AgentStep> codexSteps(const AgentLine &line);
QList<AgentStep> kimiSteps(const AgentLine &line);
