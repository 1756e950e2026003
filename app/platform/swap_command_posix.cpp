#include "platform/swap_command.h"

#include <QFile>

QString swapScriptFileName() { return QStringLiteral("swap.sh"); }

QByteArray swapScriptBytes()
{
    QFile script(QStringLiteral(":/update/swap.sh"));
    script.open(QIODevice::ReadOnly);
    return script.readAll();
}

SwapCommand swapCommand(const QString &scriptPath, const QStringList &scriptArguments)
{
    return {QStringLiteral("/bin/sh"), QStringList{scriptPath} + scriptArguments};
}
