#pragma once

#include "ui/common/navigator.h"

#include <QObject>
#include <QString>

#include <optional>

// Reports a navigator's named routes and its unnamed dialogs as telemetry layers.
class TelemetryRoutes : public QObject {
    Q_OBJECT
public:
    // Lives as long as the navigator.
    explicit TelemetryRoutes(Navigator *navigator);

    // None for "-", for unnamed pages, and for anything that is neither named nor a dialog.
    static std::optional<QString> keyOf(const NavRoute &route);

private:
    static void _opened(const NavRoute &route);
    static void _closed(const NavRoute &route);
};
