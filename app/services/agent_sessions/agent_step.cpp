/*
 * Turns one line of an agent program's output into the steps it reports, so that readers deal with
 * a single tool vocabulary whichever program ran. Each of the three parsers gets its JSON object
 * through agentJsonLine, picks out the message or event kinds it knows and builds steps with
 * toolStep and textStep; a line of another kind yields an empty list, not an error. command() and
 * path() later look up Claude's input keys, which is why the Codex parser builds its inputs under
 * those same keys.
 */
#include "services/agent_sessions/agent_step.h"

#include "core/json.h"
#include "services/agent_sessions/kimi_cli.h"
#include "services/agents/ai_log_lines.h"


namespace {

// Leaves text empty, as textStep leaves name empty: that is how a reader tells the two kinds of
// step apart.
AgentStep toolStep(const QString &name, Json input) { return AgentStep{name, std::move(input), {}}; }

AgentStep textStep(const QString &text) { return AgentStep{{}, Json::object(), text}; }

Json oneField(const char *key, const QString &value)
{
    Json input = Json::object();
    input[key] = json::str(value);
    return input;
}

} // namespace

const Json *agentJsonLine(const AgentLine &line)
{
    // Bound by reference so that the returned pointer aims at the value held in the line, not at a
    // local copy gone on return.
    const std::optional<Json> &value = line.json();
    return value && value->is_object() ? &*value : nullptr;
}

QString AgentStep::command() const
{
    if (name != QLatin1String("Bash"))
        return {};
    return json::text(input, "command").trimmed();
}

QString AgentStep::path() const
{
    // The key's presence decides, not its content: an empty "file_path" does not fall through to
    // the notebook's.
    if (json::field(input, "file_path"))
        return json::text(input, "file_path");
    return json::text(input, "notebook_path");
}

QList<AgentStep> claudeSteps(const AgentLine &line)
{
    const Json *object = agentJsonLine(line);
    if (!object || json::string(*object, "type") != QLatin1String("assistant"))
        return {};
    // content points into this object, so it has to stay a named local while the loop runs.
    const Json message = json::object(*object, "message");
    const Json *content = json::field(message, "content");
    if (!content || !content->is_array())
        return {};
    QList<AgentStep> steps;
    for (const Json &block : *content) {
        if (!block.is_object())
            continue;
        const QString type = json::string(block, "type");
        if (type == QLatin1String("text")) {
            const QString text = json::text(block, "text").trimmed();
            if (!text.isEmpty())
                steps << textStep(text);
        } else if (type == QLatin1String("tool_use")) {
            steps << toolStep(json::text(block, "name"), json::object(block, "input"));
        }
    }
    return steps;
}

// Reads two event shapes: item events with their data under "item", and events with it under
// "msg".
QList<AgentStep> codexSteps(const AgentLine &line)
{
    const Json *event = agentJsonLine(line);
    if (!event)
        return {};
    const QString type = json::text(*event, "type");
    QList<AgentStep> steps;
    if (type == QLatin1String("item.started") || type == QLatin1String("item.completed")) {
        const Json item = json::object(*event, "item");
        const QString kind = json::text(item, "type");
        // An item can appear both as started and as completed, so each kind is taken at one end
        // only; otherwise one command would give two Bash steps.
        const bool started = type == QLatin1String("item.started");
        if (kind == QLatin1String("command_execution") && started) {
            steps << toolStep(QStringLiteral("Bash"), oneField("command", json::text(item, "command")));
        } else if (kind == QLatin1String("file_change") && !started) {
            // One step per changed path: a change of a.cpp and b.cpp gives two Write steps.
            for (const Json &change : json::array(item, "changes"))
                if (change.is_object())
                    steps << toolStep(QStringLiteral("Write"), oneField("file_path", json::text(change, "path")));
        } else if (kind == QLatin1String("agent_message") && !started) {
            const QString text = json::text(item, "text").trimmed();
            if (!text.isEmpty())
                steps << textStep(text);
        }
        return steps;
    }
    const Json *msg = json::field(*event, "msg");
    if (!msg || !msg->is_object())
        return {};
    const QString kind = json::text(*msg, "type");
    if (kind == QLatin1String("exec_command_begin")) {
        const Json *command = json::field(*msg, "command");
        QString text;
        if (command && command->is_array()) {
            // The words ["git", "log", "-1"] become "git log -1"; no quotes are added around a
            // word that holds spaces.
            QStringList words;
            for (const Json &word : *command)
                words << json::textForm(word);
            text = words.join(QLatin1Char(' '));
        } else if (command) {
            text = json::textForm(*command);
        }
        steps << toolStep(QStringLiteral("Bash"), oneField("command", text));
    } else if (kind == QLatin1String("agent_message")) {
        const QString text = json::text(*msg, "message").trimmed();
        if (!text.isEmpty())
            steps << textStep(text);
    }
    return steps;
}

QList<AgentStep> kimiSteps(const AgentLine &line)
{
    const Json *message = agentJsonLine(line);
    if (!message || json::string(*message, "role") != QLatin1String("assistant"))
        return {};
    QList<AgentStep> steps;
    const Json *content = json::field(*message, "content");
    // A message may carry only tool calls; without content the text stays empty and the calls
    // below still give their steps.
    const QString text = content ? kimiText(*content).trimmed() : QString();
    if (!text.isEmpty())
        steps << textStep(text);
    for (const Json &call : json::array(*message, "tool_calls")) {
        const KimiToolCall tool = kimiToolCall(call);
        const auto [name, input] = kimiToolView(tool.name, tool.input);
        steps << toolStep(name, input);
    }
    return steps;
}
