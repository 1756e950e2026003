/*
 * Tracks the base screen and the layers over it, and turns changes of the topmost one into "leave"
 * and "screen" events. The setters only edit the shared state and queue a commit, which compares
 * the outcome with the committed screen, so several changes before it give at most one pair of
 * events. Input and the idle check end and start idle periods, whose length is taken off the time
 * on the screen.
 */
#include "services/platform_client/telemetry_screens.h"

#include "services/platform_client/telemetry_state.h"

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

void queueCommit()
{
    TelemetryState &s = TelemetryState::get();
    if (s.commitQueued)
        return;
    s.commitQueued = true;
    TelemetryState::postCommit();
}

QString currentScreen()
{
    const TelemetryState &s = TelemetryState::get();
    return s.layers.isEmpty() ? s.baseScreen : s.layers.last();
}

} // namespace

void TelemetryScreens::screen(const QString &name, const QString &project)
{
    TelemetryState &s = TelemetryState::get();
    // Within one project, a parent of the current base is ignored: with base "wizard/step",
    // "wizard" changes nothing, but "wiz" does, as the slash is part of the test.
    if (project == s.baseProject
        && (name == s.baseScreen || s.baseScreen.startsWith(name + QLatin1Char('/'))))
        return;
    s.baseScreen = name;
    s.baseProject = project;
    queueCommit();
}

void TelemetryScreens::screenOf(const QObject *view, const QString &name, const QString &project)
{
    // A widget's "visible" is false on a covered stack page and in a hidden tab.
    if (view && view->property("visible").toBool())
        screen(name, project);
}

void TelemetryScreens::open(const QString &layer)
{
    TelemetryState::get().layers.append(layer);
    queueCommit();
}

void TelemetryScreens::close(const QString &layer)
{
    QStringList &layers = TelemetryState::get().layers;
    // Of two equal layers the upper one goes; an unknown name changes nothing.
    const qsizetype at = layers.lastIndexOf(layer);
    if (at < 0)
        return;
    layers.removeAt(at);
    queueCommit();
}

void TelemetryScreens::replace(const QString &oldLayer, const QString &newLayer)
{
    QStringList &layers = TelemetryState::get().layers;
    const qsizetype at = layers.lastIndexOf(oldLayer);
    if (at < 0) {
        open(newLayer);
        return;
    }
    layers[at] = newLayer;
    queueCommit();
}

void TelemetryScreens::commit()
{
    TelemetryState &s = TelemetryState::get();
    // Cleared before the early return, or queueCommit would never post again.
    s.commitQueued = false;
    const QString current = currentScreen();
    if (current == s.committedScreen && s.baseProject == s.committedProject)
        return;
    // Must run first: it still needs the old screen's name, start and idle time.
    leave();
    s.committedScreen = current;
    s.committedProject = s.baseProject;
    s.since = Telemetry::now();
    s.idleSpent = 0us;
    if (!s.committedScreen.isEmpty())
        TelemetryState::push(QStringLiteral("screen"), s.committedScreen);
}

void TelemetryScreens::leave()
{
    TelemetryState &s = TelemetryState::get();
    if (s.committedScreen.isEmpty())
        return;
    const Telemetry::TimePoint now = Telemetry::now();
    const Telemetry::TimePoint start = TelemetryState::screenStart();
    microseconds idle = s.idleSpent;
    // An open idle period may have begun on an earlier screen: idle since second 5 on a screen
    // entered at second 8 counts from 8.
    if (s.idleStart)
        idle += now - std::max(*s.idleStart, start);
    microseconds active = now - start - idle;
    if (active < 0us)
        active = 0us;
    TelemetryState::push(QStringLiteral("leave"), s.committedScreen, std::nullopt, {}, active);
}

void TelemetryScreens::markInput()
{
    TelemetryState &s = TelemetryState::get();
    const Telemetry::TimePoint now = Telemetry::now();
    s.lastInput = now;
    if (!s.idleStart)
        return;
    const microseconds length = now - std::max(*s.idleStart, TelemetryState::screenStart());
    s.idleStart.reset();
    s.idleSpent += length;
    TelemetryState::push(QStringLiteral("screen"), s.committedScreen, std::nullopt, {}, std::nullopt,
         Json{{"back", true}, {"idle_ms", qint64(length.count() / 1000)}});
}

void TelemetryScreens::idleCheck()
{
    TelemetryState &s = TelemetryState::get();
    if (s.idleStart || !s.watching)
        return;
    const Telemetry::TimePoint last = TelemetryState::inputAt();
    if (Telemetry::now() - last >= Telemetry::idleAfter) {
        // Dated back to the last input, so the waiting time before this check counts as idle too.
        s.idleStart = last;
        TelemetryState::push(QStringLiteral("idle"), s.committedScreen);
    }
}
