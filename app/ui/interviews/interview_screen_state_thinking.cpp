// The interview tab's "agent is thinking" line and the timer that ends it.
#include "ui/interviews/interview_screen_state_thinking.h"

#include "core/detached.h"
#include "core/poller.h"
#include "services/projects/wizard_busy.h"
#include "ui/interviews/interview_screen_state.h"

InterviewThinking::InterviewThinking(InterviewScreenState &state) : _state(state)
{
    // The timer is a child of the state. It stops itself on each firing, so one arming gives one
    // check. While the busy label is not empty it arms again: with a label at 180 s and none at
    // 360 s, the line ends at 360 s.
    _thinkingTimer = new Poller(thinkingLimit, [this] {
        _thinkingTimer->stop();
        if (!_state.modelLabel().isEmpty()) {
            _armThinkingTimer();
            return;
        }
        if (_thinking) {
            _thinking = false;
            _state.notifyChanged();
        }
    }, &_state);
}

void InterviewThinking::_onBusy()
{
    if (_thinking)
        _state.notifyChanged();
}

void InterviewThinking::_startThinking()
{
    _thinking = true;
    _state.notifyChanged();
    runDetached(_state._services.busy->refresh(_state._project.id), "interview busy refresh");
    _armThinkingTimer();
}

// Stopping first restarts the full limit, so a new answer does not inherit the time already spent
// on the previous one.
void InterviewThinking::_armThinkingTimer()
{
    _thinkingTimer->stop();
    _thinkingTimer->start();
}

void InterviewThinking::_stopThinking()
{
    _thinkingTimer->stop();
    if (_thinking) {
        _thinking = false;
        _state.notifyChanged();
    }
}
