#pragma once

#include "services/platform_client/http_headers.h"

#include <QString>

// Usage reporting to the platform. For now: the client and session that every platform call names.
class Telemetry {
public:
    // The time of first use in milliseconds, base 36, followed by a random 32-bit number in base 36.
    static QString session();
    // "helper/" followed by the program's version.
    static QString client();
    // Exactly "X-Trelk-Client" and "X-Trelk-Session".
    static HttpHeaders headers();
};
