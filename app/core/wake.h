#pragma once

#include <coroutine>
#include <utility>

// One coroutine waiting for the next of several events. Resumes directly from the event, so a burst of
// events never reaches a waiter that is gone (Qt's queued signal awaiting can); an event with nobody
// waiting is dropped, so the waiter checks its condition before each wait.
class Wake {
public:
    struct Awaiter {
        Wake *wake;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { wake->_waiter = waiter; }
        void await_resume() const noexcept {}
    };

    Awaiter wait() { return Awaiter{this}; }

    // Resumes the waiter, if any; nothing of this object is touched afterwards, so the waiter may destroy it.
    void fire()
    {
        if (std::coroutine_handle<> waiter = std::exchange(_waiter, nullptr))
            waiter.resume();
    }

private:
    std::coroutine_handle<> _waiter;
};
