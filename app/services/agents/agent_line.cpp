/*
 * Decodes a line's JSON lazily: json() fills the cache unless the two-argument constructor already
 * did, and a line that gives nothing is cached too, so decode() runs only once.
 */
#include "services/agents/agent_line.h"

AgentLine::AgentLine(QString text) : _text(std::move(text)) {}

AgentLine::AgentLine(QString text, std::optional<Json> value) : _text(std::move(text)), _json(std::move(value)) {}

const std::optional<Json> &AgentLine::json() const
{
    if (!_json)
        _json.emplace(decode(_text));
    return *_json;
}

std::optional<Json> AgentLine::decode(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : json::parse(trimmed.toUtf8());
}
