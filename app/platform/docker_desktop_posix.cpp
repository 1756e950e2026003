/*
 * Builds two socket endpoints under the home folder; toLower covers the home path too, not just
 * the fixed parts.
 */
#include "platform/docker_desktop.h"

#include <QDir>

QStringList dockerDesktopEndpoints()
{
    const QString home = QDir::homePath();
    return {(QStringLiteral("unix://") + home + QStringLiteral("/.docker/desktop/docker.sock")).toLower(),
            (QStringLiteral("unix://") + home + QStringLiteral("/.docker/run/docker.sock")).toLower()};
}
