/*
 * Gives two fixed pipe endpoints, already written in lower case.
 */
#include "platform/docker_desktop.h"

QStringList dockerDesktopEndpoints()
{
    return {QStringLiteral("npipe:////./pipe/dockerdesktoplinuxengine"),
            QStringLiteral("npipe:////./pipe/dockerdesktopwindowsengine")};
}
