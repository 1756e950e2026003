#pragma once

#include "services/platform_client/http_headers.h"

#include <QSet>
#include <QStringList>

// Who does each piece of AI work: the platform's model or this computer. Reads the settings at every call.
class AiRouting {
public:
    // The works the platform does with its own model, in table order.
    static const QStringList &platformKeys();
    // The platform works that this computer takes over.
    static QSet<QString> local();
    // Nothing while no platform work runs here; else "X-Trelk-AI", "X-Trelk-Device" and, when only some
    // platform works run here, "X-Trelk-AI-Local" with their keys sorted and joined by ",".
    static HttpHeaders headers(const QString &deviceId);
};
