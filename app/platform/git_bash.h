#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

using Environment = QList<QPair<QString, QString>>;

// Git for Windows' bash.exe: first in the installation that `gitPath` (git.exe in its "cmd", "bin" or
// "mingw32/64\bin" folder) belongs to, then under each "ProgramFiles" and "ProgramFiles(x86)" variable of
// `environment`, in its order; "" when `exists` finds none.
QString windowsGitBash(const QString &gitPath, const Environment &environment,
                       const std::function<bool(const QString &)> &exists);

// The Bash that run plans use on this system, given where git was found: Git for Windows' Bash, never
// another one from the PATH (a WSL bash.exe would run the script in another system). Elsewhere the
// system's own /bin/bash stands in. "" when there is none.
QString runPlanBash(const QString &gitPath);
