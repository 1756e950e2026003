/*
 * Offers /bin/bash if it is executable, otherwise an empty string; the argument plays no part.
 */
#include "platform/git_bash.h"

#include <QFileInfo>

QString runPlanBash(const QString &)
{
    const QString bash = QStringLiteral("/bin/bash");
    return QFileInfo(bash).isExecutable() ? bash : QString();
}
