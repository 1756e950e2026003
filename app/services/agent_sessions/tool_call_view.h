#pragma once

#include "core/json.h"

#include <QString>

// A tool call of an agent as a chat shows it: one line, and what an expanded line adds.
struct ToolCallView {
    // "🔧 " and the tool's name, with the essence of the call.
    QString title;
    // The whole command, the full path, the size of a write, the texts of an edit; "" when the title
    // says everything.
    QString detail;

    bool operator==(const ToolCallView &) const = default;
};

// The summary of one call in Claude Code's tool vocabulary; `input` is the call's input object (empty
// when unreadable), `root` the chat's working folder that paths are shown relative to (may be "").
// Reads only its arguments: it runs every time a chat message is drawn.
ToolCallView describeToolCall(const QString &tool, const Json &input, const QString &root);
