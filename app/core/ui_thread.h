#pragma once

#include <source_location>

// Work that may block (a file, a wait on a process) never runs on the UI thread. In test runs (and
// with TRELK_UI_THREAD_CHECKS=1 in any build) such a call there stops the program at once, naming
// the call site; elsewhere the check costs one comparison.

// Stops the program when called on the UI thread outside an allowance. `what` names the call.
void requireOffUiThread(const char *what, std::source_location where = std::source_location::current());

// Lets blocking calls through on the UI thread while it lives, for the few that must stay there.
// `reason` says why. The program holds none; only the guard's own test does.
class UiThreadAllowance {
public:
    explicit UiThreadAllowance(const char *reason);
    ~UiThreadAllowance();
    UiThreadAllowance(const UiThreadAllowance &) = delete;
    UiThreadAllowance &operator=(const UiThreadAllowance &) = delete;
};

// Whether the checks stop the program (read once from the environment).
bool uiThreadChecksOn();
