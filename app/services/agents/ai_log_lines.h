#pragma once

#include "core/json.h"
#include "services/agents/agent_line.h"

#include <QString>

// One output line of an agent program (one JSON object a line) into AI log entries. Never throws:
// a line that cannot be read is logged as it stands. Nothing is written while the log is off.
void aiLogClaudeLine(const QString &source, const QString &context, const AgentLine &line);
void aiLogCodexLine(const QString &context, const AgentLine &line);
void aiLogKimiLine(const QString &context, const AgentLine &line);

// One tool call of a Kimi Code message.
struct KimiToolCall {
    QString id;
    Json input; // an object
    QString name;
};

KimiToolCall kimiToolCall(const Json &call);
QString kimiText(const Json &content);
QString kimiThink(const Json &content);
// The text of a tool result's content: a text, or the pieces of a list one a line.
QString resultText(const Json &content);
