#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Visible console windows for installers and sign-ins, opened by the platform's console launchers
// (the same ones that the relogin of an expired agent uses). What runs in them is the user's: nothing
// watches the window, the setup notices the effect on disk or by asking the agent.
class ConsoleWindows {
public:
    // Tries the launchers in order, each started on its own with the merged PATH; true once one starts.
    static QCoro::Task<bool> open(QStringList command, QString title);
    // An empty PowerShell window; true when it starts.
    static bool openTerminal();
    // A console window with the system's shell in the folder (the program's own when empty), started
    // with the merged PATH; true once one of the launchers starts.
    static QCoro::Task<bool> openShellIn(QString folder);
    // The command as the user would type it: a part with a space in double quotes.
    static QString typed(const QStringList &command);
};
