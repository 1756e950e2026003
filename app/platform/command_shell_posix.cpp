/*
 * Hands the line to sh as one argument after "-c", so only sh parses it.
 */
#include "platform/command_shell.h"

#include <QProcess>
#include <QString>

QString commandShell()
{
    return QStringLiteral("/bin/sh");
}

void setShellLine(QProcess &process, const QString &line)
{
    process.setArguments({QStringLiteral("-c"), line});
}
