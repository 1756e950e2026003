#pragma once

#include <memory>

struct RequestAbortState;

// Ends requests from outside: every request of the HTTP client sent on this thread while a `Scope` of
// it lives belongs to it, and `abort()` ends those still under way, which then fail as a time-out. A
// request sent after the abort fails at once.
class RequestAbort {
public:
    class Scope {
    public:
        explicit Scope(RequestAbort &abort);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        std::shared_ptr<RequestAbortState> _previous;
    };

    RequestAbort();
    void abort();

    // The abort that the requests sent now on this thread belong to, if any.
    static std::shared_ptr<RequestAbortState> current();

private:
    std::shared_ptr<RequestAbortState> _state;
};
