#pragma once

#include <chrono>

class InterviewScreenState;
class Poller;

// "The agent is thinking" after an answer or a retry: shown until news arrives, and at most
// `thinkingLimit` after the platform last said the agent is busy.
class InterviewThinking {
public:
    static constexpr std::chrono::seconds thinkingLimit{180};

    explicit InterviewThinking(InterviewScreenState &state);

    bool thinking() const { return _thinking; }
    void _startThinking();
    void _stopThinking();

private:
    friend class InterviewScreenState;

    // The busy label changed: the waiting line repaints with it.
    void _onBusy();
    void _armThinkingTimer();

    InterviewScreenState &_state;
    bool _thinking = false;
    Poller *_thinkingTimer = nullptr;
};
