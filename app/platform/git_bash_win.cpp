/*
 * Copies the process environment into a list of name and value pairs and lets windowsGitBash
 * choose the path, with a check that accepts files but not folders.
 */
#include "platform/git_bash.h"

#include <QFileInfo>
#include <QProcessEnvironment>

QString runPlanBash(const QString &gitPath)
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    Environment environment;
    for (const QString &name : system.keys())
        environment.append({name, system.value(name)});
    return windowsGitBash(gitPath, environment, [](const QString &path) { return QFileInfo(path).isFile(); });
}
