#pragma once

#include <QString>

#include <functional>

// The background steps of start-up. Each subsystem adds its own from its code (a static registration
// in its .cpp); `order` is the step's place in the start-up sequence, lower first. The steps are
// started in order once the settings and telemetry are up; none is awaited, so each one handles
// its own failures (a throwing step is logged and the next one starts).
class StartUp {
public:
    using Step = std::function<void()>;

    // Returns true so that it can initialise a static: `static const bool added = StartUp::add(...)`.
    static bool add(int order, QString name, Step step);
    static void runAll();
    // Names in the order they would run (for checks of the order).
    static QStringList names();
};
