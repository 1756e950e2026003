#pragma once

#include "fake_platform.h"

// A model server's chat completion: the assistant's text, its tool calls and, when given, the usage.
inline FakeReply modelCompletion(const QString &content, const Json &calls = Json::array(), int promptTokens = 0)
{
    Json message{{"role", "assistant"}, {"content", content.toStdString()}};
    if (!calls.empty())
        message["tool_calls"] = calls;
    Json reply{{"choices", Json::array({Json{{"index", 0}, {"message", message}}})}};
    if (promptTokens > 0)
        reply["usage"] = Json{{"prompt_tokens", promptTokens}, {"completion_tokens", 10}};
    return FakeReply::json(200, reply);
}
