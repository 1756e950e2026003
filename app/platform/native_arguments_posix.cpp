#include "platform/native_arguments.h"

#include <QProcess>

// No command interpreter reads a raw line here: the line is split into arguments the usual way.
void setNativeArgumentLine(QProcess &process, const QString &line) { process.setArguments(QProcess::splitCommand(line)); }
