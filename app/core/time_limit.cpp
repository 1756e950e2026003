#include "core/time_limit.h"

#include "core/app_error.h"

#include <QDebug>

void timelimit::logLateFailure(std::exception_ptr failure)
{
    qWarning().noquote() << "work finished late with a failure:" << failureText(failure);
}
