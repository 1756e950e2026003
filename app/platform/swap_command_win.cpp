#include "platform/swap_command.h"

#include <QFile>

QString swapScriptFileName() { return QStringLiteral("swap.ps1"); }

QByteArray swapScriptBytes()
{
    QFile script(QStringLiteral(":/update/swap.ps1"));
    script.open(QIODevice::ReadOnly);
    // Windows PowerShell reads a script without a byte-order mark in the ANSI code page.
    return QByteArray("\xEF\xBB\xBF") + script.readAll();
}

SwapCommand swapCommand(const QString &scriptPath, const QStringList &scriptArguments)
{
    return {QStringLiteral("powershell.exe"),
            QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-ExecutionPolicy"),
                        QStringLiteral("Bypass"), QStringLiteral("-WindowStyle"), QStringLiteral("Hidden"),
                        QStringLiteral("-File"), scriptPath}
                + scriptArguments};
}
