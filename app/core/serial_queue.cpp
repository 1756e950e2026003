#include "core/serial_queue.h"

#include <QTimer>

bool SerialQueue::Turn::await_ready() noexcept
{
    if (queue->_busy)
        return false;
    queue->_busy = true;
    return true;
}

void SerialQueue::handOver()
{
    if (_waiting.empty()) {
        _busy = false;
        return;
    }
    const std::coroutine_handle<> next = _waiting.front();
    _waiting.pop_front();
    QTimer::singleShot(0, &_context, [next] { next.resume(); });
}
