#pragma once

#include <QString>

class QObject;

// Telemetry's screen stack: the base screen, the layers over it, the committed screen that events
// refer to, and the time spent on it, idle periods apart.
class TelemetryScreens {
public:
    static void screen(const QString &name, const QString &project);
    static void screenOf(const QObject *view, const QString &name, const QString &project);
    static void open(const QString &layer);
    static void close(const QString &layer);
    static void replace(const QString &oldLayer, const QString &newLayer);
    static void commit();
    // Queues the "leave" of the committed screen with its active time.
    static void leave();
    // Input ends an idle period; the idle check starts one.
    static void markInput();
    static void idleCheck();
};
