#include "core/detached.h"

#include <QDebug>

#include <exception>

namespace {

QCoro::Task<void> guarded(QCoro::Task<void> task, const char *what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        qWarning().noquote() << what << "failed:" << error.what();
    } catch (...) {
        qWarning().noquote() << what << "failed";
    }
}

} // namespace

void runDetached(QCoro::Task<void> task, const char *what)
{
    // An un-awaited QCoro task runs to completion on its own; the wrapper only catches.
    guarded(std::move(task), what);
}
