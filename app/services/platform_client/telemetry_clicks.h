#pragma once

#include "services/platform_client/telemetry.h"

#include <QPointF>
#include <QString>

#include <optional>

// Telemetry's clicks: those of wrapped controls, and the automatic ones after a short press and
// release on a control that no wrapper reported.
class TelemetryClicks {
public:
    static void tap(const QString &action, const QString &label);
    static void pointerPressed(int pointerId, QPointF position, std::optional<Telemetry::Hit> hit);
    static void pointerReleased(int pointerId, QPointF position);
    static QString safeLabel(const QString &text);
};
