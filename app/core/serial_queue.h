#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <memory>

// Runs asynchronous operations one after another, in the order they were queued: each begins when the
// one before it has finished, whether that succeeded or failed, and its caller gets its own result or
// failure. Lives on one thread.
class SerialQueue {
public:
    SerialQueue() : _state(std::make_shared<State>()) {}
    ~SerialQueue() { _state->gone = true; }
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    // `operation` is a callable returning a QCoro task; it is called when its turn comes.
    template<typename Operation>
    auto run(Operation operation) -> decltype(operation())
    {
        // The operation under way may end after the queue is gone: what it hands over stays alive. The
        // awaiters hold plain pointers (g++ 12 may destroy a temporary awaiter of a co_await twice).
        const std::shared_ptr<State> state = _state;
        co_await Turn{state.get()};
        const Release release{state.get()};
        co_return co_await operation();
    }

private:
    struct State {
        // Carries the hand-over, so that a queue that is gone resumes nobody.
        QObject context;
        bool busy = false;
        bool gone = false;
        std::deque<std::coroutine_handle<>> waiting;
    };
    struct Turn {
        State *state;
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiter) { state->waiting.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    struct Release {
        State *state;
        ~Release() { handOver(*state); }
    };

    // The turn passes straight to the next waiter, resumed from the event loop so that no operation
    // runs inside the unwinding of the one before it; the finished operation's caller resumes first.
    static void handOver(State &state);

    std::shared_ptr<State> _state;
};
