#pragma once

#include <QString>
#include <QStringList>

// How the self-update's swap script is started on this system: Windows PowerShell with "swap.ps1",
// elsewhere the POSIX shell with its twin "swap.sh" (same arguments, marker, failure file, exit codes).
struct SwapCommand {
    QString program;
    QStringList arguments;
};

QString swapScriptFileName();
// The script's bytes as they are written to disk.
QByteArray swapScriptBytes();
SwapCommand swapCommand(const QString &scriptPath, const QStringList &scriptArguments);
