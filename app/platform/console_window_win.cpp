/*
 * Opens windows through cmd's built-in "start"; for a given command, "/k" keeps the new cmd
 * running after it ends.
 */
#include "platform/console_window.h"

QList<ConsoleLauncher> consoleWindowLaunchers(const QString &title, const QStringList &command)
{
    return {{QStringLiteral("cmd"),
             QStringList{QStringLiteral("/c"), QStringLiteral("start"), title, QStringLiteral("cmd"), QStringLiteral("/k")} + command}};
}

QList<ConsoleLauncher> terminalWindowLaunchers()
{
    return {{QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("start"), QStringLiteral("cmd")}}};
}
