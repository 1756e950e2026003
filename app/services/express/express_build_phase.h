#pragma once

#include <QtGlobal>

// What the express build is doing on top of running: one phase at a time, every move checked against
// one table. A queued change draws its new plan inside its own application, so "planning a change" is
// a phase of its own: the planning turn may end first (back to applying the change) or the change may
// end first while its planning turn goes on (on to planning).
enum class ExpressPhase : quint8 {
    resting,
    planning,
    approving,
    applyingChange,
    changePlanning,
};

// Whether `to` may follow `from`.
constexpr bool expressPhaseMay(ExpressPhase from, ExpressPhase to)
{
    using P = ExpressPhase;
    switch (from) {
    case P::resting:
        return to == P::planning || to == P::approving || to == P::applyingChange;
    case P::planning:
    case P::approving:
        return to == P::resting;
    case P::applyingChange:
        return to == P::changePlanning || to == P::resting;
    case P::changePlanning:
        return to == P::applyingChange || to == P::planning;
    }
    return false;
}

// The build's phase. A start is refused (false, nothing changes) unless the table allows it; an end
// leaves a phase that is not its own alone, so every way out of a piece of work may call its end.
class ExpressBuildPhase {
public:
    ExpressPhase now() const { return _now; }
    bool planning() const { return _now == ExpressPhase::planning || _now == ExpressPhase::changePlanning; }
    bool approving() const { return _now == ExpressPhase::approving; }
    bool applyingChange() const { return _now == ExpressPhase::applyingChange || _now == ExpressPhase::changePlanning; }

    bool move(ExpressPhase to)
    {
        if (!expressPhaseMay(_now, to))
            return false;
        _now = to;
        return true;
    }
    // A planning turn starts on its own or inside a change.
    bool startPlanning() { return move(_now == ExpressPhase::applyingChange ? ExpressPhase::changePlanning : ExpressPhase::planning); }
    bool startApproving() { return move(ExpressPhase::approving); }
    bool startChange() { return move(ExpressPhase::applyingChange); }
    // True when a phase was left.
    bool endPlanning()
    {
        if (_now == ExpressPhase::changePlanning)
            return move(ExpressPhase::applyingChange);
        return _now == ExpressPhase::planning && move(ExpressPhase::resting);
    }
    bool endApproving() { return _now == ExpressPhase::approving && move(ExpressPhase::resting); }
    bool endChange()
    {
        if (_now == ExpressPhase::changePlanning)
            return move(ExpressPhase::planning);
        return _now == ExpressPhase::applyingChange && move(ExpressPhase::resting);
    }

private:
    ExpressPhase _now = ExpressPhase::resting;
};
