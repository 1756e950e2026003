/*
 * Grants the turn at once when the queue is idle, and otherwise passes it to the longest waiter.
 */
#include "core/serial_queue.h"

#include <QTimer>

bool SerialQueue::Turn::await_ready() noexcept
{
    if (state->busy)
        return false;
    state->busy = true;
    return true;
}

void SerialQueue::handOver(State &state)
{
    if (state.gone || state.waiting.empty()) {
        state.busy = false;
        return;
    }
    // `busy` stays true during the hand-over, so a newcomer cannot slip in before this waiter
    // resumes.
    const std::coroutine_handle<> next = state.waiting.front();
    state.waiting.pop_front();
    QTimer::singleShot(0, &state.context, [next] { next.resume(); });
}
