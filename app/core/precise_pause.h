#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>

// Waits at least `length`: a coarse timer may fire a little early, and a pause before a retry is a
// promise to the server.
QCoro::Task<void> precisePause(std::chrono::milliseconds length);
