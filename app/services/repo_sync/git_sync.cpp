/*
 * Defines the identity of the program's commits and the one shared Hooks object.
 */
#include "services/repo_sync/git_sync.h"

const QString GitSync::committerName = QStringLiteral("Trelk Helper");
const QString GitSync::programEmail = QStringLiteral("helper@trelk.invalid");

GitSync::Hooks &GitSync::hooks()
{
    static Hooks installed;
    return installed;
}
