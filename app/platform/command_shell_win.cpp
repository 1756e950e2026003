#include "platform/command_shell.h"

#include "platform/native_arguments.h"

#include <QProcess>
#include <QString>

QString commandShell()
{
    // The system's own cmd.exe, never one that a folder of the PATH happens to hold.
    return qEnvironmentVariable("SystemRoot", QStringLiteral("C:\\Windows")) + QStringLiteral("\\System32\\cmd.exe");
}

void setShellLine(QProcess &process, const QString &line)
{
    // "/s" makes cmd.exe take exactly what lies between the outer quotes; "/d" skips AutoRun commands.
    setNativeArgumentLine(process, QStringLiteral("/d /s /c \"") + line + QLatin1Char('"'));
}
