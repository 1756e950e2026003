#pragma once

#include <QtGlobal>

#include <memory>
#include <optional>

// The one form of a start that waits (a device, a read, a bind, a connection) and a stop that may come
// while it waits. The stop advances the gate's generation; the start checks `holds()` after each wait
// and, once it no longer holds, undoes what it made and reports nothing. The flag of a start under way
// goes with its `Start`, so it is cleared on every way out.
class StartGate {
    struct State {
        quint64 generation = 0;
        quint64 running = 0; // the generation of the start under way, 0 when none
    };

public:
    // What a start checks after each wait; copies of it may go into callbacks.
    class Mark {
    public:
        Mark() = default;
        // No stop and no newer start since it was taken.
        bool holds() const { return _state && _state->generation == _generation; }

    private:
        friend class StartGate;
        Mark(std::shared_ptr<State> state, quint64 generation) : _state(std::move(state)), _generation(generation) {}
        std::shared_ptr<State> _state;
        quint64 _generation = 0;
    };

    // A start under way: `starting()` is true while it lives (and holds).
    class Start {
    public:
        Start(Start &&other) noexcept : _mark(std::move(other._mark)) { other._mark = {}; }
        Start &operator=(Start &&) = delete;
        Start(const Start &) = delete;
        ~Start();
        bool holds() const { return _mark.holds(); }
        const Mark &mark() const { return _mark; }

    private:
        friend class StartGate;
        explicit Start(Mark mark) : _mark(std::move(mark)) {}
        Mark _mark;
    };

    // A start, or none while another one is under way (a second press is refused).
    std::optional<Start> begin();
    // A start that takes over from one under way, which no longer holds (the newest open wins).
    Start supersede();
    // What is shown now; a later stop or start makes it stale.
    Mark mark() const { return Mark(_state, _state->generation); }
    // Every start under way and every mark taken before no longer holds.
    void stop();
    bool starting() const { return _state->running != 0 && _state->running == _state->generation; }

private:
    std::shared_ptr<State> _state = std::make_shared<State>();
};
