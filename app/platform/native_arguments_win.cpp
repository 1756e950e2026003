/*
 * Clears the argument list before setting the raw line, because QProcess joins both into one
 * command line.
 */
#include "platform/native_arguments.h"

#include <QProcess>

void setNativeArgumentLine(QProcess &process, const QString &line)
{
    process.setArguments({});
    process.setNativeArguments(line);
}
