#include "core/serial_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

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
    QMetaObject::invokeMethod(QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}
