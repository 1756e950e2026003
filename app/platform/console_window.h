#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A program that opens a console window of its own running a command.
struct ConsoleLauncher {
    QString program;
    QStringList arguments;
};

// The ways this system opens a console window titled `title` that runs `command` and stays open, best
// first: on Windows "cmd /c start" with a new "cmd /k"; elsewhere the desktop's terminal programs.
QList<ConsoleLauncher> consoleWindowLaunchers(const QString &title, const QStringList &command);
// The ways this system opens an interactive console window with its shell, best first: on Windows
// "cmd /c start cmd"; elsewhere the desktop's terminal programs.
QList<ConsoleLauncher> terminalWindowLaunchers();
