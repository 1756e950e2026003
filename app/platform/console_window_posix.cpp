/*
 * Lists command lines for four terminal programs in order of preference, starting none of them
 * itself.
 */
#include "platform/console_window.h"

QList<ConsoleLauncher> consoleWindowLaunchers(const QString &title, const QStringList &command)
{
    // The command comes last, since what follows "-e" or "--" is the program with its own
    // arguments. "-hold" keeps xterm's window after the command ends.
    return {
        {QStringLiteral("x-terminal-emulator"), QStringList{QStringLiteral("-T"), title, QStringLiteral("-e")} + command},
        {QStringLiteral("gnome-terminal"), QStringList{QStringLiteral("--title"), title, QStringLiteral("--")} + command},
        {QStringLiteral("konsole"), QStringList{QStringLiteral("-p"), QStringLiteral("tabtitle=") + title, QStringLiteral("-e")} + command},
        {QStringLiteral("xterm"), QStringList{QStringLiteral("-T"), title, QStringLiteral("-hold"), QStringLiteral("-e")} + command},
    };
}

QList<ConsoleLauncher> terminalWindowLaunchers()
{
    return {{QStringLiteral("x-terminal-emulator"), {}}, {QStringLiteral("gnome-terminal"), {}}, {QStringLiteral("konsole"), {}},
            {QStringLiteral("xterm"), {}}};
}
