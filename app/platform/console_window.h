#pragma once

#include <QString>
#include <QStringList>

// What the console-window launchers are built for on this system: the platform name ("windows",
// "mac" or another system's name) and, outside Windows, the shell line that runs the command in the
// window and leaves the window open afterwards ("" on Windows, where "cmd /k" keeps it open).
QString consolePlatform();
QString consoleScript(const QStringList &command);
