#pragma once

// What telemetry keeps between calls, shared by its parts (sender, screens, clicks). Internal.

#include "core/json.h"
#include "core/notifier.h"
#include "services/platform_client/telemetry.h"

#include <QHash>
#include <QPointer>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QTimer;

// One send, awaited by its flush and by the shut-down.
struct TelemetrySend {
    Notifier finished;
    bool done = false;
};

// The last pointer press, for the automatic click after its release.
struct TelemetryPress {
    int pointerId = 0;
    QPointF position;
    Telemetry::TimePoint time;
    std::optional<Telemetry::Hit> hit;
    QString screen;
    QString project;
    bool reported = false;
};

// One per program, on the UI thread.
struct TelemetryState {
    QString client = QStringLiteral("helper/" TRELK_VERSION);
    QString version;
    std::deque<Json> queue;
    std::shared_ptr<TelemetrySend> inFlight;
    QPointer<QObject> context;
    QTimer *flushTimer = nullptr;
    QStringList layers;
    QString baseScreen;
    QString baseProject;
    QString committedScreen;
    QString committedProject;
    bool commitQueued = false;
    std::optional<Telemetry::TimePoint> since;
    std::chrono::microseconds idleSpent{0};
    std::optional<Telemetry::TimePoint> lastInput;
    std::optional<Telemetry::TimePoint> idleStart;
    bool watching = false;
    bool shutDown = false;
    std::shared_ptr<TelemetryPress> lastPress;
    std::optional<Telemetry::TimePoint> lastWrapperClick;
    QHash<const QObject *, QString> wizardSteps;
    int generation = 0; // a send from before resetForTests() puts nothing back

    static TelemetryState &get();
    // Owner of the timers and queued calls; it goes with the application object.
    static QObject *owner();
    // Runs Telemetry::commit before any later event, when it is still queued then.
    static void postCommit();
    // The start of the committed screen and the last input; the first read is now.
    static Telemetry::TimePoint screenStart();
    static Telemetry::TimePoint inputAt();
    // Queues one event; the screen and project default to the committed ones.
    static void push(const QString &type, const QString &name, std::optional<QString> screen = std::nullopt,
                     const QString &project = {}, std::optional<std::chrono::microseconds> duration = std::nullopt,
                     const Json &props = Json::object());
};
