#pragma once

#include <QString>

class CodingScreenState;

// The texts of the prompts and banners over and under the messages: the agent's permission request and
// questions, the open questions' notice and the agent error block.
class CodingScreenPrompts {
public:
    explicit CodingScreenPrompts(const CodingScreenState &state) : _state(state) {}

    QString permissionText() const;
    QString questionText() const;
    QString questionsNoticeText() const;
    QString questionsButtonText() const;
    bool stalledAll() const;
    bool questionsNoticeShown() const;

    // The agent error block.
    QString loginAgent() const;
    bool offersClaudeInstall() const;
    // "codex" or "kimi" when the status asks to connect that agent, else "".
    QString setupAgent() const;

private:
    const CodingScreenState &_state;
};
