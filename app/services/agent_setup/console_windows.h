#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Visible console windows for installers and sign-ins. What runs in them is the user's: nothing
// watches the window, the setup notices the effect on disk or by asking the agent.
class ConsoleWindows {
public:
    // The command lines that open a window titled `title` running `command`, best first: one for
    // "windows", one for "mac" (running `script`), four terminal emulators elsewhere.
    static QList<QStringList> launchers(const QString &platform, const QStringList &command, const QString &title,
                                        const QString &script);
    // The launchers of this system.
    static QList<QStringList> launchers(const QStringList &command, const QString &title);
    // Tries the launchers of this system in order, each started on its own with the merged PATH;
    // true once one starts.
    static QCoro::Task<bool> open(QStringList command, QString title);
    // An empty PowerShell window; true when it starts.
    static bool openTerminal();
    // The command as the user would type it: a part with a space in double quotes.
    static QString typed(const QStringList &command);
};
