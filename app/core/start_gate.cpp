#include "core/start_gate.h"

StartGate::Start::~Start()
{
    // Only its own flag: a newer start that took over keeps its own.
    if (_mark._state && _mark._state->running == _mark._generation)
        _mark._state->running = 0;
}

std::optional<StartGate::Start> StartGate::begin()
{
    if (starting())
        return std::nullopt;
    return supersede();
}

StartGate::Start StartGate::supersede()
{
    const quint64 generation = ++_state->generation;
    _state->running = generation;
    return Start(Mark(_state, generation));
}

void StartGate::stop()
{
    ++_state->generation;
    _state->running = 0;
}
