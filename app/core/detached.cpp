#include "core/detached.h"

#include "core/app_error.h"

#include <QDebug>

void logSwallowed(const char *what, std::exception_ptr failure)
{
    qWarning().noquote() << what << "failed:" << failureText(failure);
}

QCoro::Task<bool> bestEffort(QCoro::Task<void> task, const char *what)
{
    try {
        co_await std::move(task);
        co_return true;
    } catch (...) {
        logSwallowed(what);
    }
    co_return false;
}

void runDetached(QCoro::Task<void> task, const char *what)
{
    // An un-awaited QCoro task runs to completion on its own; the wrapper only catches.
    bestEffort(std::move(task), what);
}

QCoro::Task<void> doneTask()
{
    co_return;
}
