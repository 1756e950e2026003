/*
 * Maps a navigator's push, pop and replace signals to telemetry open and close calls. Both
 * directions derive the key through the same function, so an unchanged route closes under the key
 * it was opened with.
 */
#include "ui/common/telemetry_routes.h"

#include "services/platform_client/telemetry.h"

TelemetryRoutes::TelemetryRoutes(Navigator *navigator)
    : QObject(navigator)
{
    connect(navigator, &Navigator::routePushed, this, &TelemetryRoutes::_opened);
    connect(navigator, &Navigator::routePopped, this, &TelemetryRoutes::_closed);
    connect(navigator, &Navigator::routeReplaced, this, [](const NavRoute &route, const NavRoute &previous) {
        // A replace can come without a previous page; otherwise its close goes out before the new
        // open.
        if (previous.widget)
            _closed(previous);
        _opened(route);
    });
    // A route removed without a pop (below a replaceAll) is not reported.
}

std::optional<QString> TelemetryRoutes::keyOf(const NavRoute &route)
{
    if (route.name == QLatin1String("-"))
        return std::nullopt;
    if (!route.name.isEmpty() && route.name != QLatin1String("/"))
        return route.name;
    // Dialogs that are unnamed or named "/" share this one key.
    if (route.isDialog)
        return QStringLiteral("dialog/other");
    return std::nullopt;
}

void TelemetryRoutes::_opened(const NavRoute &route)
{
    if (const auto key = keyOf(route))
        Telemetry::open(*key);
}

void TelemetryRoutes::_closed(const NavRoute &route)
{
    if (const auto key = keyOf(route))
        Telemetry::close(*key);
}
