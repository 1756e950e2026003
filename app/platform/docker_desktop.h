#pragma once

#include <QStringList>

// The endpoints of Docker Desktop's own engine, lower-cased, as "docker context inspect" reports them:
// its named pipes on Windows, its sockets in the user's ".docker" folder elsewhere.
QStringList dockerDesktopEndpoints();
