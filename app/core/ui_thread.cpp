/*
 * Reports a blocking call made on the UI thread and, in mode 1, aborts the program.
 */
#include "core/ui_thread.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

// Counted per thread, so a guard covers only its own thread, and nested guards hold until the
// outermost one ends.
thread_local int allowances = 0;

// 1: a call stops the program; 2: it is only reported (for taking stock of the call sites).
int checkMode()
{
    // Unset or non-numeric text reads as 0, which turns the checks off.
    static const int mode = qEnvironmentVariableIntValue("TRELK_UI_THREAD_CHECKS");
    return mode;
}

} // namespace

bool uiThreadChecksOn() { return checkMode() != 0; }

void requireOffUiThread(const char *what, std::source_location where)
{
    if (allowances > 0 || !uiThreadChecksOn())
        return;
    const QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no UI thread to compare with.
    if (!app || QThread::currentThread() != app->thread())
        return;
    std::fprintf(stderr, "%s:%u: %s on the UI thread (in %s): run it through onWorker\n", where.file_name(),
                 unsigned(where.line()), what, where.function_name());
    std::fflush(stderr);
    if (checkMode() == 1)
        std::abort();
}

UiThreadAllowance::UiThreadAllowance(const char *reason)
{
    (void)reason;
    ++allowances;
}

UiThreadAllowance::~UiThreadAllowance() { --allowances; }
