#include "core/time_limit.h"

#include <QDebug>

void timelimit::logLateFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        qWarning().noquote() << "work finished late with a failure:" << error.what();
    } catch (...) {
        qWarning().noquote() << "work finished late with a failure";
    }
}
