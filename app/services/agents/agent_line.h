#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

// One output line of an agent program: its text and the JSON value that the trimmed line holds, decoded
// once for every reader of the line. Stands in for its text where a text is asked for.
class AgentLine {
public:
    AgentLine() = default;
    AgentLine(QString text);
    AgentLine(QString text, std::optional<Json> value);

    const QString &text() const { return _text; }
    operator const QString &() const { return _text; }
    // Nothing when the trimmed line is not JSON; decoded at the first ask unless it came decoded.
    const std::optional<Json> &json() const;

    // What `json()` gives for a text, for a line decoded on a worker thread.
    static std::optional<Json> decode(const QString &text);

private:
    QString _text;
    mutable std::optional<std::optional<Json>> _json;
};
