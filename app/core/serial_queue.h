#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>

// Runs asynchronous operations one after another, in the order they were queued: each begins when the
// one before it has finished, whether that succeeded or failed, and its caller gets its own result or
// failure. Lives on one thread.
class SerialQueue {
public:
    // `operation` is a callable returning a QCoro task; it is called when its turn comes.
    template<typename Operation>
    auto run(Operation operation) -> decltype(operation())
    {
        co_await Turn{this};
        const Release release{this};
        co_return co_await operation();
    }

private:
    struct Turn {
        SerialQueue *queue;
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiter) { queue->_waiting.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    struct Release {
        SerialQueue *queue;
        ~Release() { queue->handOver(); }
    };

    // The turn passes straight to the next waiter, resumed from the event loop so that no operation
    // runs inside the unwinding of the one before it; the finished operation's caller resumes first.
    void handOver();

    // Carries the hand-over, so that a queue that is gone resumes nobody.
    QObject _context;
    bool _busy = false;
    std::deque<std::coroutine_handle<>> _waiting;
};
