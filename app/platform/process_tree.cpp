/*
 * Stores the process id in a dynamic property of the QProcess each time it starts, and falls back
 * to that copy when the live id is 0.
 */
#include "platform/process_tree.h"

#include <QProcess>
#include <QVariant>

namespace {

const char *const startedIdProperty = "trelkStartedProcessId";

} // namespace

void keepStartedProcessId(QProcess &process)
{
    QObject::connect(&process, &QProcess::started, &process,
                     [started = &process] { started->setProperty(startedIdProperty, started->processId()); });
}

qint64 startedProcessId(const QProcess &process)
{
    const qint64 live = process.processId();
    // A property that was never set converts to 0, the answer before the first start.
    return live > 0 ? live : process.property(startedIdProperty).toLongLong();
}
